/*
 * Looks up and decompresses embedded assets. Find binary-searches the sorted entries, Lookup pairs
 * Find with Decompress, and Decompress streams one Brotli value out of the shared blob into a
 * buffer of the entry's known size. Nothing is kept between calls, and each decode gets its own
 * decoder instance.
 */
#include "shell/assets/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace kelvra::assets {
namespace {

constexpr size_t kStep = 4096;

struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

}  // namespace

const AssetEntry* AssetTable::Find(std::string_view key) const {
  // lower_bound needs the entries sorted in the same bytewise string_view order used here. It
  // lands on the first key not less than `key`, and that key must then equal it exactly.
  auto it = std::lower_bound(entries.begin(), entries.end(), key,
                             [](const AssetEntry& e, std::string_view k) { return e.key < k; });
  if (it == entries.end() || it->key != key) return nullptr;
  return &*it;
}

std::optional<std::string> AssetTable::Lookup(std::string_view key) const {
  const AssetEntry* entry = Find(key);
  if (entry == nullptr) return std::nullopt;
  return Decompress(*entry);
}

std::optional<std::string> AssetTable::Decompress(const AssetEntry& entry) const {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  // The decompressed size is known, so the buffer is sized once and filled step by step.
  std::string out(entry.size, '\0');
  const uint8_t* next_in = blob + entry.offset;
  size_t avail_in = entry.stored_size;
  size_t produced = 0;
  for (;;) {
    // One spare byte past the known size lets a corrupt stream that runs long be detected.
    size_t room = std::min(kStep, entry.size - produced);
    uint8_t spare;
    uint8_t* next_out = room ? reinterpret_cast<uint8_t*>(out.data()) + produced : &spare;
    size_t avail_out = room ? room : 1;
    const size_t offered = avail_out;
    BrotliDecoderResult r = BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in,
                                                          &avail_out, &next_out, nullptr);
    const size_t wrote = offered - avail_out;
    if (room == 0 && wrote > 0) return std::nullopt;
    produced += wrote;
    if (r == BROTLI_DECODER_RESULT_SUCCESS) break;
    if (r != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return std::nullopt;
  }
  // A stream that reports success before filling the buffer leaves produced short of size and is
  // rejected.
  if (produced != entry.size) return std::nullopt;
  return out;
}

}  // namespace kelvra::assets
