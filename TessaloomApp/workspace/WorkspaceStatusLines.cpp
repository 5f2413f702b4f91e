#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspacePractice.h"

namespace tessaloom::workspace {

std::string WorkspaceModel::readStatusText() const {
  const bool hasFailure = readFailure().has_value();
  const bool busy = isDeviceBusy();
  if (!busy && !hasFailure && !editMessage.get()) {
    if (const std::optional<std::string>& summary = apply().writeResultSummary.get()) return *summary;
  }
  if (apply().confirmingWrite.get()) return "Review iPhone change…";
  if (isReading()) return "Reading layout…";
  const bool hasCapture = capture.get().has_value();
  if (hasFailure) {
    if (hasCapture) return "Refresh failed · Previous layout kept";
    const bool noReader = !coordinator_ && !customerProvisioning_;
    return noReader || busy ? "Read unavailable" : "Read failed";
  }
  if (readCancelled.get()) return hasCapture ? "Read cancelled · Layout kept" : "Read cancelled";
  return hasCapture ? "Layout loaded" : "No layout loaded";
}

std::optional<std::string> WorkspaceModel::canvasFeedbackMessage() const {
  if (const std::optional<std::string>& message = writeMessage_.get()) return message;
  if (blockedWidgetTarget.get()) return std::nullopt;
  return editMessage.get();
}

void WorkspacePractice::consumePracticeCarrySeatRequest(model::Point point) {
  if (!practiceCarrySeatRequest.get()) return;
  if (!model_.carriedItem() && !model_.groupPickup.get()) return;
  practiceCarrySeatRequest.set(std::nullopt);
  model_.itemGripFraction = {0.5, 0.5};
  model_.carriedPointerMotion.setPoint(point);
}

}  // namespace tessaloom::workspace
