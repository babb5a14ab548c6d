// The asset packer: turns a built front-end folder into C++ source for an AssetTable.
// Used by the build tool `asset_pack`; kept as a library so tests can drive it directly.
#ifndef KELVRA_SHELL_ASSETS_ASSET_PACK_H_
#define KELVRA_SHELL_ASSETS_ASSET_PACK_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"

namespace kelvra::assets {

struct PackedTable {
  struct File {
    std::string key;     // "/" + path relative to the root, "/" between folders
    size_t value_index;  // into values
  };
  struct Value {
    std::string compressed;  // one independent Brotli stream
    uint32_t size;           // decompressed bytes
  };
  std::vector<File> files;     // sorted by key
  std::vector<Value> values;   // identical files share one value
  std::vector<std::string> script_hashes;  // "'sha256-<base64>'" per ".js" key, key order
};

struct PackOptions {
  int quality = 11;        // Brotli quality, 0..11
  int threads = 2;         // compression workers
};

// Reads every regular file under `root`. Fails with an I/O status when the folder or a file
// cannot be read, or when a file is 4 GiB or larger.
Result<PackedTable> PackDirectory(const std::filesystem::path& root, const PackOptions& options);

// C++ source defining `const AssetTable& <function_name>()` in namespace kelvra::assets.
// REQUIRES: function_name is a C++ identifier.
std::string EmitSource(const PackedTable& table, std::string_view function_name);

}  // namespace kelvra::assets

#endif  // KELVRA_SHELL_ASSETS_ASSET_PACK_H_
