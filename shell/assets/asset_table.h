// The asset table: the front end's files, compiled into the executable as one read-only
// blob of independent Brotli streams plus a sorted key index. Built by the asset packer
// (asset_pack.h) at build time; nothing is set up at start-up and nothing is cached.
#ifndef KELVRA_SHELL_ASSETS_ASSET_TABLE_H_
#define KELVRA_SHELL_ASSETS_ASSET_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelvra::assets {

// One file. Several entries may share a value (same offset and size) when their files are
// identical.
struct AssetEntry {
  std::string_view key;   // "/index.html", "/assets/Kelvra for her-1.png": exact, case-sensitive
  uint32_t offset;        // of the compressed value in the blob
  uint32_t stored_size;   // compressed bytes
  uint32_t size;          // decompressed bytes
};

struct AssetTable {
  std::span<const AssetEntry> entries;  // sorted by key, bytewise
  const unsigned char* blob;
  // "'sha256-<base64>'" of every ".js" file, in key order: a content-security-policy source
  // list, consulted only when a policy is configured (none is).
  std::span<const std::string_view> script_hashes;

  // The entry whose key is exactly `key`, or nullptr. Thread-safe.
  const AssetEntry* Find(std::string_view key) const;

  // The decompressed bytes of `key` in a fresh buffer, or nullopt when there is no such key.
  // Decompresses in 4,096-byte steps. Thread-safe.
  std::optional<std::string> Lookup(std::string_view key) const;

  // Decompresses one entry's value. nullopt only for a corrupt stream, which a correct build
  // never produces.
  std::optional<std::string> Decompress(const AssetEntry& entry) const;
};

// The front end compiled into this executable (generated source).
const AssetTable& EmbeddedAssetTable();

}  // namespace kelvra::assets

#endif  // KELVRA_SHELL_ASSETS_ASSET_TABLE_H_
