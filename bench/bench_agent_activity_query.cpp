// The activity event query an AI client pages through: one 1,000-row page from the middle
// of a 200,000-record snapshot in eight sources, bounded by time, as the reply is built
// (with the snapshot's validation, as the builder runs by default, and without it, as a
// caller that has already seen the snapshot validate may ask), and as the socket writes it.
#include <benchmark/benchmark.h>

#include <string>

#include "TessaloomApp/agent/projections/AgentActivityProjections.h"
#include "test-support/ActivityFixtures.h"

namespace {

using namespace tessaloom;
using agent::ActivitySnapshotValidation;

const activity::PhoneActivitySnapshot& largeSnapshot() {
  static const activity::PhoneActivitySnapshot snapshot = [] {
    std::vector<activity::PhoneActivitySnapshot::Source> sources;
    for (int i = 0; i < 8; ++i)
      sources.push_back(testing::generatedActivitySource("source" + std::to_string(i), 25'000));
    return testing::activitySnapshot(std::move(sources));
  }();
  return snapshot;
}

// Every record lies in the 25,000 minutes before the import: the lower bound is checked on
// every record and keeps them all.
const agent::JSONValue& pageArguments() {
  static const agent::JSONValue arguments =
      agent::JSONValue::parse(R"({"fromInclusive":"2024-01-01T00:00:00Z","offset":100000,"limit":1000})");
  return arguments;
}

void runQuery(benchmark::State& state, ActivitySnapshotValidation validation, bool encode) {
  const activity::PhoneActivitySnapshot& snapshot = largeSnapshot();
  const agent::JSONValue first = agent::activityEventsQueryJSON(&snapshot, pageArguments(), validation);
  if (first.member("returnedEventCount") != agent::JSONValue(1000)) {
    state.SkipWithError("the page is not 1,000 rows");
    return;
  }
  for (auto _ : state) {
    agent::JSONValue reply = agent::activityEventsQueryJSON(&snapshot, pageArguments(), validation);
    if (encode) {
      benchmark::DoNotOptimize(reply.encode(agent::JSONWriteOptions::agentSocket()));
    } else {
      benchmark::DoNotOptimize(reply);
    }
  }
  state.counters["matched"] = *first.member("matchedEventCount").numberValue();
}

void BM_ActivityQueryPageValidating(benchmark::State& state) {
  runQuery(state, ActivitySnapshotValidation::validate, false);
}
BENCHMARK(BM_ActivityQueryPageValidating)->Unit(benchmark::kMillisecond);

void BM_ActivityQueryPageAlreadyValidated(benchmark::State& state) {
  runQuery(state, ActivitySnapshotValidation::alreadyValidated, false);
}
BENCHMARK(BM_ActivityQueryPageAlreadyValidated)->Unit(benchmark::kMillisecond);

void BM_ActivityQueryPageAlreadyValidatedEncoded(benchmark::State& state) {
  runQuery(state, ActivitySnapshotValidation::alreadyValidated, true);
}
BENCHMARK(BM_ActivityQueryPageAlreadyValidatedEncoded)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
