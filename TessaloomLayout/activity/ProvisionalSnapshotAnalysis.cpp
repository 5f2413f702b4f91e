// The provisional analysis of an imported snapshot: one source's gained-focus records,
// taken as the usage of a substitute phone whose identity is marked as unverified, run
// through the ordinary usage analysis.
#include <string>
#include <utility>

#include "TessaloomLayout/activity/PhoneActivitySnapshot.h"
#include "TessaloomLayout/activity/UsageActivityAnalysis.h"
#include "TessaloomLayout/activity/UsageLedgerRecords.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::activity {

UsageActivityAnalysis PhoneActivitySnapshot::provisionalAnalysis(std::string_view sourceID, double analysisDate) const {
  using SnapshotCode = ValidationError::Case;
  validate();
  if (!isValidDate(analysisDate)) throw ValidationError(SnapshotCode::invalidAnalysisDate);

  const Source* source = nullptr;
  for (const Source& candidate : sources) {
    if (text::canonicallyEqual(candidate.id, sourceID)) {
      source = &candidate;
      break;
    }
  }
  if (!source) throw ValidationError(SnapshotCode::sourceNotFound);
  if (source->completeness == Completeness::missing) throw ValidationError(SnapshotCode::sourceUnavailable);
  if (source->completeness == Completeness::incomplete) throw ValidationError(SnapshotCode::sourceIncomplete);

  // The source's own id names the device and the events, so they agree with each other
  // whatever form of it the caller passed.
  const std::string deviceID = std::string(kProvisionalDeviceIDPrefix) + source->id;
  UsageLedgerSnapshot ledger;
  ledger.devices.push_back({deviceID, UsageDeviceIdentity::Kind::iPhone, std::string(kProvisionalDeviceProvenance)});
  for (const Record& record : source->records) {
    if (record.eventKind != EventKind::gainedFocus) continue;
    ledger.events.push_back({source->id, record.eventID, deviceID, record.bundleIdentifier, record.timestamp, {}});
  }
  if (ledger.events.size() < 2) throw ValidationError(SnapshotCode::insufficientActivity);

  UsageActivityAnalysis analysis = UsageActivityAnalysis::analyze(ledger, deviceID, source->id, analysisDate);
  if (analysis.transitionCount <= 0) throw ValidationError(SnapshotCode::insufficientActivity);
  return analysis;
}

}  // namespace tessaloom::activity
