// libFuzzer target: any address must be answered from the table without a crash or an
// out-of-bounds read (run under AddressSanitizer).
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "shell/assets/app_request.h"

namespace kelvra::assets {
const AssetTable& FixtureAssetTable();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvra::assets;
  std::string address = "kelvra://localhost/";
  address.append(reinterpret_cast<const char*>(data), size);
  std::ostringstream diagnostics;
  auto answer = HandleAppRequest(address, FixtureAssetTable(),
                                 {"kelvra://localhost", "kelvra://localhost"}, diagnostics);
  if (!answer.ok()) __builtin_trap();  // the fixture has a start document
  return 0;
}
