/*
 * Builds snapshots from the bottom up: records go into sources, sources into a snapshot, and the
 * large document is the encoded form of such a snapshot. Generated content depends only on the
 * arguments, so equal calls give equal data. The document is built once without padding to measure
 * it and, if it is too small, again with padded event ids.
 */
#include "test-support/ActivityFixtures.h"

#include <utility>

namespace tessaloom::testing {

using Snapshot = activity::PhoneActivitySnapshot;

Snapshot::Record activityRecord(std::string eventID, std::string bundleIdentifier, double timestamp,
                                Snapshot::EventKind kind) {
  return {std::move(eventID), std::move(bundleIdentifier), timestamp, kind};
}

Snapshot::Source activitySource(std::string id, std::vector<Snapshot::Record> records,
                                Snapshot::Completeness completeness) {
  return {std::move(id), std::nullopt, std::nullopt, std::move(records), completeness, "Fixture export"};
}

Snapshot::Source generatedActivitySource(std::string id, size_t count, size_t eventIDPadding) {
  std::vector<Snapshot::Record> records;
  records.reserve(count);
  const std::string padding(eventIDPadding, 'x');
  for (size_t i = 0; i < count; ++i) {
    // Timestamps rise with the index: three records lie 180, 120 and 60 seconds before the import
    // time.
    records.push_back(activityRecord(id + "-" + std::to_string(i) + padding, "com.example.app" + std::to_string(i % 20),
                                     kActivityImportedAt - 60.0 * double(count - i)));
  }
  return activitySource(std::move(id), std::move(records));
}

Snapshot activitySnapshot(std::vector<Snapshot::Source> sources) {
  return {Snapshot::kSchemaVersion, kActivityImportedAt, std::move(sources)};
}

std::string largeActivitySnapshotJson(size_t recordCount, size_t sourceCount, size_t targetBytes) {
  auto build = [&](size_t padding) {
    std::vector<Snapshot::Source> sources;
    for (size_t s = 0; s < sourceCount; ++s) {
      // The first sources take the remainder, one record each: 10 records over 3 sources are split
      // 4, 3, 3.
      const size_t count = recordCount / sourceCount + (s < recordCount % sourceCount ? 1 : 0);
      sources.push_back(generatedActivitySource("source-" + std::to_string(s), count, padding));
    }
    const auto bytes = activitySnapshot(std::move(sources)).encode();
    return std::string(bytes.begin(), bytes.end());
  };
  const std::string unpadded = build(0);
  // Guards both the division by the record count and the unsigned subtraction below.
  if (recordCount == 0 || unpadded.size() >= targetBytes) return unpadded;
  // Rounding down keeps the document within the target: 1000 missing bytes over 300 records give 3
  // characters each, 900 in all.
  const size_t padding = (targetBytes - unpadded.size()) / recordCount;
  return build(padding);
}

}  // namespace tessaloom::testing
