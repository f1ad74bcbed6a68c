// Mapping a 12-seat "states" message into General, against a bare nlohmann DOM parse of the same text
// in the same run. The streaming reader (nlohmann's events, the one ParseGeneral falls back to) and a
// bare simdjson parse are shown beside it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <simdjson.h>
#include <string>

#include "bench/records/states_message.h"
#include "foundation/records/json_dom.h"
#include "foundation/records/json_mapping.h"
#include "foundation/records/readers.h"

namespace {

std::string StatesMessage() { return bench::StatesMessage(); }

// The text is built once, on the first call, and each later call returns the same string. main
// prints its size before the benchmarks start, so the building never falls inside a timed loop.
const std::string& Message() {
  static const std::string text = StatesMessage();
  return text;
}

// Each iteration builds a whole tree and destroys it again, so allocating and freeing the nodes is
// part of the measured time.
void BM_BareParse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(Message()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Message().size()));
}
BENCHMARK(BM_BareParse);

void BM_ParseGeneral(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Models::Response::ParseGeneral(Message()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Message().size()));
}
BENCHMARK(BM_ParseGeneral);

void BM_StreamingReader(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Models::Response::detail::ReadStreamed(Message()));
}
BENCHMARK(BM_StreamingReader);

void BM_BareSimdjsonParse(benchmark::State& state) {
  // The parser lives outside the loop so that its buffers are reused from one iteration to the
  // next. The element it yields points into the parser's own document and holds only until the
  // next parse.
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element root;
    if (parser.parse(Message()).get(root) != simdjson::SUCCESS) state.SkipWithError("not JSON");
    benchmark::DoNotOptimize(root);
  }
}
BENCHMARK(BM_BareSimdjsonParse);

// For comparison: a tree first, then the records from it.
void BM_ParseTreeThenRecords(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(nlohmann::json::parse(Message()).get<Models::Response::General>());
}
BENCHMARK(BM_ParseTreeThenRecords);

void BM_ToJson(benchmark::State& state) {
  // Mapped once, before the loop, so that only the conversion back to JSON is timed.
  Models::Response::General general = Models::Response::ParseGeneral(Message());
  for (auto _ : state) benchmark::DoNotOptimize(Models::Response::ToJson(general));
}
BENCHMARK(BM_ToJson);

// Prints the usual console table and also keeps each benchmark's time by name, so that main can
// set the results against each other once the run is over.
class Recorder : public benchmark::ConsoleReporter {
 public:
  // Colour codes go out only when stdout is a terminal, which keeps piped or saved output plain.
  Recorder() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    // Aggregate rows (mean, median and so on, which appear with repetitions) are passed over.
    // Repetitions share a name, so the last one overwrites those before it. The time is per
    // iteration, in the benchmark's time unit, which is nanoseconds by default.
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration) nanos_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  // Returns 0 for a benchmark that did not run, for example one left out by a filter; main reads 0
  // as "no result".
  double Get(const std::string& name) const {
    auto it = nanos_.find(name);
    return it == nanos_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> nanos_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("states message: %zu bytes, 12 seats\n", Message().size());
  Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);
  // Nanoseconds to microseconds: a recorded 42000 becomes 42.0. These reads must follow
  // RunSpecifiedBenchmarks, which fills the recorder.
  double bare = recorder.Get("BM_BareParse") / 1000;
  double mapped = recorder.Get("BM_ParseGeneral") / 1000;
  double streamed = recorder.Get("BM_StreamingReader") / 1000;
  double simd = recorder.Get("BM_BareSimdjsonParse") / 1000;
  double tree = recorder.Get("BM_ParseTreeThenRecords") / 1000;
  const char* kBase = "bare nlohmann DOM parse";
  // Both figures must be there, which also keeps the ratio from dividing by zero. With mapped at
  // 30 µs and bare at 40 µs the ratio prints as 0.75.
  if (bare > 0 && mapped > 0) {
    std::printf("records map states 12 seats: %.1f µs (baseline %s: %.1f µs)\n", mapped, kBase, bare);
    std::printf("records map states 12 seats, ratio to the %s: %.2f (baseline 1)\n", kBase, mapped / bare);
  }
  if (bare > 0 && streamed > 0)
    std::printf("records map states 12 seats, streaming nlohmann reader alone: %.1f µs (baseline %s: %.1f µs)\n",
                streamed, kBase, bare);
  if (bare > 0 && simd > 0)
    std::printf("records bare simdjson DOM parse of states 12 seats: %.1f µs (baseline %s: %.1f µs)\n", simd, kBase,
                bare);
  if (bare > 0 && tree > 0)
    std::printf("records nlohmann tree then records, states 12 seats: %.1f µs (baseline %s: %.1f µs)\n", tree,
                kBase, bare);
  benchmark::Shutdown();
  return 0;
}
