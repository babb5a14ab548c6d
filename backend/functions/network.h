// The agent network's callable functions: `registerUser` creates a person's `agents` record
// under the referrer's code, `convertToAgent-convertToAgent` turns a customer into an agent.
// Both keep every ancestor's downline counts (`level1`..`level4`) and their update times.
#ifndef KELVRA_BACKEND_FUNCTIONS_NETWORK_H_
#define KELVRA_BACKEND_FUNCTIONS_NETWORK_H_

#include <string>

#include "backend/functions/registry.h"
#include "backend/store/store.h"

namespace kelvra::functions {

struct NetworkSettings {
  // An agent who gives this code as referrer sits at the top of the network.
  std::string root_referrer_code = "K0000001";
};

// REQUIRES: `store` outlives the registry's use of the functions.
void RegisterNetworkFunctions(Registry& registry, store::Store& store, NetworkSettings settings);

}  // namespace kelvra::functions

#endif  // KELVRA_BACKEND_FUNCTIONS_NETWORK_H_
