// Activity snapshots for tests and benchmarks: small records, sources and snapshots
// built from their fields, generated sources of many records, and a JSON document at
// the decoding bounds.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "TessaloomLayout/activity/PhoneActivitySnapshot.h"

namespace tessaloom::testing {

// 2024-03-04T00:00:00Z, in seconds since 2001: the importedAt of the fixtures.
inline constexpr double kActivityImportedAt = 731'203'200.0;

activity::PhoneActivitySnapshot::Record activityRecord(
    std::string eventID, std::string bundleIdentifier, double timestamp,
    activity::PhoneActivitySnapshot::EventKind kind = activity::PhoneActivitySnapshot::EventKind::gainedFocus);

// A source with provenance "Fixture export" and no display name or sync date.
activity::PhoneActivitySnapshot::Source activitySource(
    std::string id, std::vector<activity::PhoneActivitySnapshot::Record> records = {},
    activity::PhoneActivitySnapshot::Completeness completeness =
        activity::PhoneActivitySnapshot::Completeness::available);

// `count` gained-focus records "<id>-<n>" of 20 apps, one a minute, the last one a
// minute before kActivityImportedAt; `eventIDPadding` characters are added to each event id.
activity::PhoneActivitySnapshot::Source generatedActivitySource(std::string id, size_t count,
                                                                size_t eventIDPadding = 0);

// Schema version 1, imported at kActivityImportedAt.
activity::PhoneActivitySnapshot activitySnapshot(std::vector<activity::PhoneActivitySnapshot::Source> sources = {});

// A valid JSON snapshot of `recordCount` records spread over `sourceCount` generated
// sources, with event ids padded so that the document is close to, and not above,
// `targetBytes`.
std::string largeActivitySnapshotJson(size_t recordCount, size_t sourceCount, size_t targetBytes);

}  // namespace tessaloom::testing

namespace tessaloom::activity {

// Test failures name the case.
inline void PrintTo(PhoneActivitySnapshot::ValidationError::Case code, std::ostream* out) { *out << caseName(code); }

}  // namespace tessaloom::activity
