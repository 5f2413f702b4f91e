/*
 * Answers what long work is running, and who asked to cancel it, from the live workspace model and
 * from remembered requests. The model decides which operations run, while
 * AgentCancellationRequests supplies the reports for analysis, activity sync and reads; a layout
 * write takes its report from the apply model instead. Reports are kept as JSON, so recorded and
 * promptCenterCancellation both turn them back through reportFromJSON. Entries are matched by
 * identifier text, so a request must be recorded under the same text that the model's Uuid gives.
 */
#include "TessaloomApp/agent/AgentOperationStatus.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "TessaloomApp/agent/AgentNativePrompts.h"
#include "TessaloomApp/agent/AgentPromptCenter.h"
#include "TessaloomApp/workspace/WorkspaceAgentBridge.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"

namespace tessaloom::agent {

namespace {

// A default JSONValue stands for no request, so the cancellationRequest key is present in every
// entry.
JSONValue reportJSON(const std::optional<AgentCancellationReport>& report) {
  return report ? report->json() : JSONValue();
}

JSONValue operationEntry(const crypto::Uuid& operationID, const char* kind, JSONValue cancellationRequest) {
  return JSONValue(JSONObject{
      {"operationID", JSONValue(operationID.text())},
      {"kind", JSONValue(kind)},
      {"cancellationRequest", std::move(cancellationRequest)},
  });
}

// A report as the prompt centre or the request memory keeps it, read back: the source
// "unknown" when it is not text, none when it is text naming no source.
std::optional<AgentCancellationReport> reportFromJSON(const JSONValue& cancellation) {
  const std::string* sourceText = cancellation.member("source").stringValue();
  const std::optional<AgentCancellationReport::Source> source =
      agentCancellationSource(sourceText ? std::string_view(*sourceText) : std::string_view("unknown"));
  if (!source) return std::nullopt;
  const std::string* reason = cancellation.member("reason").stringValue();
  return AgentCancellationReport{*source, reason ? *reason : "Cancellation source or reason is unknown."};
}

}  // namespace

void AgentCancellationRequests::record(AgentCancellationReport::Source source, std::string reason,
                                       std::string operationID) {
  const JSONValue identifier(operationID);
  // A repeated request moves its operation to the newest end instead of keeping its old place, so
  // it is also dropped later.
  std::erase_if(entries_, [&](const JSONValue& entry) { return entry.member("operationID") == identifier; });
  const size_t countBefore = entries_.size();
  entries_.push_back(JSONValue(JSONObject{
      {"operationID", identifier},
      {"cancellation", AgentCancellationReport{source, std::move(reason)}.json()},
  }));
  // With 8 other operations held, 8 > 7 holds and the front goes, leaving 8 of the 9. When the
  // operation was already among the 8, the erase above left 7, so nothing more is dropped.
  if (countBefore > limit - 1) entries_.erase(entries_.begin());
}

std::optional<AgentCancellationReport> AgentCancellationRequests::recorded(std::string_view operationID) const {
  for (const JSONValue& entry : entries_) {
    const std::string* identifier = entry.member("operationID").stringValue();
    if (identifier == nullptr || *identifier != operationID) continue;
    // An entry that supplied a text operationID is an object, so fields is not null here.
    const JSONObject* fields = entry.objectValue();
    const auto cancellation = fields->find("cancellation");
    // The first match decides: an entry without a cancellation ends the search instead of trying
    // later ones.
    if (cancellation == fields->end()) return std::nullopt;
    return reportFromJSON(cancellation->second);
  }
  return std::nullopt;
}

// Each test reads the model at the time of the call, and several can hold at once or none at all.
// An operation whose cancellation was requested stays listed for as long as the model still
// reports it as running.
JSONArray activeOperations(const workspace::WorkspaceModel& model, const AgentCancellationRequests& requests) {
  JSONArray operations;
  const auto recorded = [&](const crypto::Uuid& operationID) {
    return reportJSON(requests.recorded(operationID.text()));
  };
  if (model.apply().isApplying.get()) {
    operations.push_back(operationEntry(model.agentBridge().agentWriteOperationID, "layoutWrite",
                                        reportJSON(model.apply().agentWriteCancellationRequest)));
  }
  if (model.analysis().analyzing.get()) {
    operations.push_back(operationEntry(model.analysis().analysisGeneration(), "analysis",
                                        recorded(model.analysis().analysisGeneration())));
  }
  const workspace::PhoneSyncPhase phase = model.analysis().phoneSyncPhase.get();
  // These three phases count as a running sync; in every other phase no activitySync entry is
  // made.
  if (phase == workspace::PhoneSyncPhase::discovering || phase == workspace::PhoneSyncPhase::choosingSource ||
      phase == workspace::PhoneSyncPhase::loading) {
    operations.push_back(operationEntry(model.analysis().activityImportGeneration(), "activitySync",
                                        recorded(model.analysis().activityImportGeneration())));
  }
  const bool liveReading = model.coordinator() != nullptr && model.coordinator()->isReading().get();
  // Either a read task or a coordinator that is reading is enough. A practice session lists no
  // read, even while its coordinator reports one.
  if (!model.isPracticeSession() && (model.readSession().hasCustomerReadTask() || liveReading)) {
    operations.push_back(
        operationEntry(model.readSession().readOperationID(), "read", recorded(model.readSession().readOperationID())));
  }
  return operations;
}

std::optional<AgentCancellationReport> promptCenterCancellation(
    const workspace::WorkspaceModel& model, const std::optional<workspace::AgentPromptOperation>& operation) {
  if (!operation || model.agentBridge().agentIntegration() == nullptr) return std::nullopt;
  // The integration hands out its centre through an interface, while cancellationJSON is called on
  // the concrete class. Another implementation makes the cast null, which answers none.
  const auto* center = dynamic_cast<const AgentPromptCenter*>(&model.agentBridge().agentIntegration()->promptCenter());
  if (center == nullptr) return std::nullopt;
  const std::optional<JSONValue> cancellation = center->cancellationJSON(operation->id);
  if (!cancellation) return std::nullopt;
  return reportFromJSON(*cancellation);
}

// The outcome fields are fixed and nothing is checked here, so call this only once it is certain
// that no write began.
JSONValue writeNotStartedReply(const AgentCancellationReport& cancellation, std::string_view reviewTool) {
  return JSONValue(JSONObject{
      {"started", JSONValue(false)},
      {"status", JSONValue("notStarted")},
      {"deviceWriteStarted", JSONValue(false)},
      {"mutationOutcome", JSONValue("none")},
      {"cancellation", cancellation.json()},
      {"nextAction", JSONValue("No device write started. Review " + std::string(reviewTool) +
                               " and recovery state before deciding whether a newly authorized Apply is needed.")},
  });
}

bool writeOutcomeUnresolved(const workspace::WorkspaceModel& model) { return model.currentSessionWriteUnresolved(); }

}  // namespace tessaloom::agent
