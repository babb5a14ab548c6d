// Serving from the embedded table: the largest file through the request handler against a
// plain one-shot Brotli decode of the same stored bytes (what `brotli -d` does), and the cost
// of a key lookup. Prints the ratio the handler is held to (target: at most 1.15).
#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <iostream>
#include <map>
#include <sstream>

#include "shell/assets/app_request.h"
#include "shell/assets/asset_table.h"

namespace {

using kelvra::assets::AssetEntry;
using kelvra::assets::EmbeddedAssetTable;

// Picks the entry with the greatest decompressed size; on ties the earlier entry wins because the
// comparison is strict. It reads entries[0] before looping, so the table must hold at least one
// entry.
const AssetEntry& Largest() {
  const AssetEntry* largest = &EmbeddedAssetTable().entries[0];
  for (const AssetEntry& e : EmbeddedAssetTable().entries) {
    if (e.size > largest->size) largest = &e;
  }
  return *largest;
}

void BM_ServeLargestThroughHandler(benchmark::State& state) {
  const AssetEntry& e = Largest();
  const std::string address = "kelvra://localhost" + std::string(e.key);
  std::ostringstream sink;
  for (auto _ : state) {
    auto r = kelvra::assets::HandleAppRequest(address, EmbeddedAssetTable(),
                                              {"kelvra://localhost", "kelvra://localhost"}, sink);
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel(std::string(e.key));
  // Bytes are counted as decompressed bytes, the same measure the decode benchmark uses, so the
  // two throughputs compare directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * e.size);
}

void BM_BrotliDecodeLargest(benchmark::State& state) {
  const AssetEntry& e = Largest();
  for (auto _ : state) {
    // The output string is allocated inside the loop, so each iteration pays for a fresh buffer,
    // as AssetTable::Decompress does.
    std::string out(e.size, '\0');
    size_t size = out.size();
    BrotliDecoderDecompress(e.stored_size, EmbeddedAssetTable().blob + e.offset, &size,
                            reinterpret_cast<uint8_t*>(out.data()));
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * e.size);
}

void BM_FindEveryKey(benchmark::State& state) {
  const auto& table = EmbeddedAssetTable();
  for (auto _ : state) {
    for (const AssetEntry& e : table.entries) benchmark::DoNotOptimize(table.Find(e.key));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * table.entries.size());
  // The entry count per iteration is turned into a rate and then inverted, so the counter reports
  // the time of a single lookup.
  state.counters["ns_per_lookup"] = benchmark::Counter(
      static_cast<double>(table.entries.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// MinTime(2.0) adds "/min_time:2.000" to the run name, and main looks those names up verbatim, so
// changing the time means changing them there too.
BENCHMARK(BM_ServeLargestThroughHandler)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BrotliDecodeLargest)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FindEveryKey)->Unit(benchmark::kMicrosecond);

// Collects the mean real time per benchmark so the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // Times are keyed by full run name, and a later run with the same name overwrites the earlier
    // one. Both timed benchmarks report in milliseconds, so dividing their times gives a unit-free
    // ratio.
    for (const Run& r : runs) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
  double Time(const std::string& name) const {
    auto it = times_.find(name);
    return it == times_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double handler = reporter.Time("BM_ServeLargestThroughHandler/min_time:2.000");
  const double brotli = reporter.Time("BM_BrotliDecodeLargest/min_time:2.000");
  const auto& table = EmbeddedAssetTable();
  if (brotli > 0) {
    // For example, 1.10 ms through the handler against 1.00 ms for the decode prints 1.1, within
    // the target. The ratio is only printed, never enforced, and the exit status stays 0.
    std::cout << "ratio serve-largest handler/brotli-decode: " << handler / brotli
              << " (target <= 1.15; " << Largest().key << ", " << Largest().size << " bytes)\n";
  }
  std::cout << "asset table: " << table.entries.size() << " keys\n";
  return 0;
}
