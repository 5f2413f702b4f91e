// Carrying out a group move on the draft. The plan is made again here, on the layout the
// group was picked up from, so a stale pick-up or plan never lands on a newer draft.
#include "TessaloomLayout/editor/LayoutEditor.h"

namespace tessaloom::editor {

using namespace model;

void LayoutEditor::applyGroupMove(const ItemGroupMoveSession& session, const ItemGroupDestination& destination,
                                  const std::optional<Layout>& capturedLayout) {
  if (!(current_ == session.original())) throw EditError(EditError::Case::staleItemPickup);
  // None both when a widget would land off its anchors and when the group does not fit.
  const auto plan = session.plan(destination, capturedLayout);
  if (!plan) throw EditError(EditError::Case::invalidGroupDestination);
  applyGroupMovePlan(*plan);
}

void LayoutEditor::applyGroupMovePlan(const ItemGroupMovePlan& plan) {
  if (!(current_ == plan.original)) throw EditError(EditError::Case::staleItemPickup);
  commit(plan.layout, plan.editsFolder);
}

}  // namespace tessaloom::editor
