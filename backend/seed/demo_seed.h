// The demo world a new local backend starts with: accounts of every kind in a four-level agent
// network, a catalogue of both product lines with pictures, orders over this and last month
// with their commissions and mails, and the counters the client needs.
#ifndef KELVRA_BACKEND_SEED_DEMO_SEED_H_
#define KELVRA_BACKEND_SEED_DEMO_SEED_H_

#include <ostream>
#include <string>

#include "backend/backend_app.h"
#include "common/status.h"

namespace kelvra::seed {

struct DemoSettings {
  // Every demo account signs in with this password (listed in the README).
  std::string password = "kelvra-demo";
  // The document of `saleNumbers` that numbers captured sales.
  std::string sale_counter_id = "current";
};

// Fills `app`'s data directory and prints each demo account's e-mail, password and role to
// `out`. FailedPrecondition when the directory already holds agents.
Status SeedDemo(backend::BackendApp& app, std::ostream& out, const DemoSettings& settings = {});

}  // namespace kelvra::seed

#endif  // KELVRA_BACKEND_SEED_DEMO_SEED_H_
