#include "TessaloomApp/ui/window/LeftWorkspaceColumn.h"

#include <algorithm>
#include <utility>

namespace tessaloom::ui::window {

std::shared_ptr<LeftWorkspaceColumn> LeftWorkspaceColumn::make(std::shared_ptr<workspace::WorkspaceModel> model,
                                                               exec::MainExecutor& executor) {
  return std::shared_ptr<LeftWorkspaceColumn>(new LeftWorkspaceColumn(std::move(model), executor));
}

LeftWorkspaceColumn::LeftWorkspaceColumn(std::shared_ptr<workspace::WorkspaceModel> model, exec::MainExecutor& executor)
    : model_(std::move(model)), executor_(executor) {}

void LeftWorkspaceColumn::setInputs(LeftWorkspaceColumnInputs inputs) {
  const bool visibleCountChanged = inputs.visiblePageCount != inputs_.visiblePageCount;
  // A new width or scale (the window resized or zoomed) shows the row at once where it now
  // stands: only moves between pages and changes of the pages glide.
  const bool rowResized = inputs.width != inputs_.width || inputs.layoutScale != inputs_.layoutScale;
  inputs_ = std::move(inputs);
  if (rowResized) rowMotion_.reset();
  if (visibleCountChanged && seen_.appeared) {
    syncViewport();
  }
  animateRow();
  if (rowResized && seen_.appeared) notifyViewStateChanged();
}

namespace {

std::optional<std::string> captureIDOf(const workspace::WorkspaceModel& model) {
  const auto& capture = model.capture.get();
  if (!capture || !capture->layout.acquisition) return std::nullopt;
  return capture->layout.acquisition->captureID;
}

}  // namespace

void LeftWorkspaceColumn::appear() {
  seen_.appeared = true;
  seen_.captureID = captureIDOf(*model_);
  seen_.pageCount = pageCount();
  seen_.editingGeneration = model_->editingGeneration.get();
  seen_.pageRenameID = model_->pageRenameID().get();
  seen_.openFolder = model_->openFolder.get();
  seen_.practiceCarrySeatRequest = model_->practiceCarrySeatRequest.get();
  syncViewport();
  rowMotion_.reset();
  animateRow();
}

void LeftWorkspaceColumn::disappear() {
  seen_.appeared = false;
  cancelPageHandoff();
  rowMotion_.reset();
}

void LeftWorkspaceColumn::modelChanged() {
  if (!seen_.appeared) return;
  const workspace::WorkspaceModel& model = *model_;

  const crypto::Uuid generation = model.editingGeneration.get();
  if (seen_.editingGeneration != generation) {
    seen_.editingGeneration = generation;
    cancelPageHandoff();
    pickupViewport_.reset();
    hoveredInsertionIndex_.reset();
    notifyViewStateChanged();
  }

  const std::optional<std::string> renameID = model.pageRenameID().get();
  if (seen_.pageRenameID != renameID) {
    seen_.pageRenameID = renameID;
    if (hoveredInsertionIndex_) {
      hoveredInsertionIndex_.reset();
      notifyViewStateChanged();
    }
  }

  // Any change of the open folder (another folder, a page turn, closing) drops the hover.
  if (seen_.openFolder != model.openFolder.get()) {
    seen_.openFolder = model.openFolder.get();
    if (hoveredInsertionIndex_) {
      hoveredInsertionIndex_.reset();
      notifyViewStateChanged();
    }
  }

  const int64_t count = pageCount();
  if (seen_.pageCount != count) {
    seen_.pageCount = count;
    syncViewport();
  }

  const std::optional<std::string> captureID = captureIDOf(model);
  if (seen_.captureID != captureID) {
    seen_.captureID = captureID;
    const int64_t total = pageCount();
    setViewport(editor::PageViewport(total, shownPageCount(total), 0));
  }

  const std::optional<crypto::Uuid> seatRequest = model.practiceCarrySeatRequest.get();
  if (seen_.practiceCarrySeatRequest != seatRequest) {
    seen_.practiceCarrySeatRequest = seatRequest;
    if (seatRequest) {
      if (const std::optional<Rect> frame = practiceCarrySeatFrame()) {
        model_->consumePracticeCarrySeatRequest(Point{frame->midX(), frame->midY()});
      }
    }
  }
  animateRow();
}

void LeftWorkspaceColumn::setViewport(const editor::PageViewport& viewport) {
  if (viewport == viewport_) return;
  viewport_ = viewport;
  animateRow();
  schedulePageHandoffCompletion();
  notifyViewStateChanged();
}

void LeftWorkspaceColumn::animateRow() {
  const workspace::WorkspaceModel& model = *model_;
  const bool hasRow = model.folderCreation().get() || model.editor().get() || model.capture.get();
  if (!seen_.appeared || !hasRow) {
    rowMotion_.reset();
    return;
  }
  const WorkspaceCanvasRowTarget target = rowTarget();
  if (rowMotion_) {
    rowMotion_->setTarget(target);
    return;
  }
  rowMotion_ = std::make_unique<WorkspaceCanvasRowMotion>(executor_, rowPresentation_, target);
  rowMotion_->setFrameHandler([weak = weak_from_this()] {
    const std::shared_ptr<LeftWorkspaceColumn> self = weak.lock();
    if (self && self->rowFrameChanged_) self->rowFrameChanged_();
  });
}

std::optional<WorkspaceCanvasRowFrame> LeftWorkspaceColumn::presentedRowFrame() const {
  if (!rowMotion_) return std::nullopt;
  return rowMotion_->presentedFrame();
}

void LeftWorkspaceColumn::notifyViewStateChanged() const {
  if (viewStateChanged_) viewStateChanged_();
}

model::PhoneContentGeometry LeftWorkspaceColumn::phoneGeometry(const model::Layout& layout,
                                                               const model::Page& page) const {
  return model::PhoneContentGeometry(layout, !page.unresolvedItems.empty());
}

}  // namespace tessaloom::ui::window
