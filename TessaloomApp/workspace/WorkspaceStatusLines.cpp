/*
 * Turns the state of reads, writes and the draft into the short texts a user sees, and settles
 * where a carried item sits under the pointer. Both texts are chosen by the first condition that
 * holds, so the order of the checks is their priority. The draft's edit message takes part in
 * both: it hides a write summary in one and is the last resort of the other.
 */
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspacePractice.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"

namespace tessaloom::workspace {

std::string WorkspaceReadSession::readStatusText() const {
  const bool hasFailure = readFailure().has_value();
  const bool busy = model_.isDeviceBusy();
  // A write's summary shows only while no busy device, failed read or edit message competes with
  // it.
  if (!busy && !hasFailure && !model_.draft().editMessage.get()) {
    if (const std::optional<std::string>& summary = model_.apply().writeResultSummary.get()) return *summary;
  }
  if (model_.apply().confirmingWrite.get()) return "Review iPhone change…";
  if (isReading()) return "Reading layout…";
  const bool hasCapture = capture.get().has_value();
  if (hasFailure) {
    if (hasCapture) return "Refresh failed · Previous layout kept";
    const bool noReader = !model_.coordinator_ && !model_.customerProvisioning_;
    return noReader || busy ? "Read unavailable" : "Read failed";
  }
  if (readCancelled.get()) return hasCapture ? "Read cancelled · Layout kept" : "Read cancelled";
  return hasCapture ? "Layout loaded" : "No layout loaded";
}

std::optional<std::string> WorkspaceModel::canvasFeedbackMessage() const {
  if (const std::optional<std::string>& message = writeMessage_.get()) return message;
  if (draft().blockedWidgetTarget.get()) return std::nullopt;
  return draft().editMessage.get();
}

void WorkspacePractice::consumePracticeCarrySeatRequest(model::Point point) {
  if (!practiceCarrySeatRequest.get()) return;
  // Checked before the request is cleared, so a call with nothing carried leaves it for later.
  if (!model_.draft().carriedItem() && !model_.draft().groupPickup.get()) return;
  practiceCarrySeatRequest.set(std::nullopt);
  model_.draft().itemGripFraction = {0.5, 0.5};
  model_.draft().carriedPointerMotion.setPoint(point);
}

}  // namespace tessaloom::workspace
