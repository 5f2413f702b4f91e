// The private half of WorkspaceDraft, included only by its own sources and the model's
// construction: the draft analytics history, the carried widget's resolved name, the static
// helpers of the folder edits and the task that decodes a resumed draft's artwork.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomLayout/model/AppIcons.h"
#include "platform/exec/Task.h"

namespace tessaloom::workspace {

struct WorkspaceDraft::Private {
  std::vector<DraftAnalyticsProvenance> draftAnalyticsHistory_;
  bool manualDraftEditTracked_ = false;
  // The name the label resolver found for a carried widget that the session's labels do not
  // name, kept for the carry it was found in: resolving reads every app of the layout.
  struct ResolvedWidgetName {
    crypto::Uuid carryID;
    std::string widgetID;
    std::string name;
  };
  std::optional<ResolvedWidgetName> resolvedWidgetName_;

  // Decodes the artwork of a resumed draft on the pool and installs it while `generation`
  // is still the artwork generation.
  static exec::Task<void> resumedArtwork(std::weak_ptr<WorkspaceModel> weakModel, crypto::Uuid generation,
                                         model::Layout layout, model::AppIconResults icons);
  // "iPhone folders can have at most {limit} pages."
  static std::string folderPageLimitSentence(int64_t limit);
  // Collects `app` into the new folder of `session` at held position `position` (folder
  // page position / 9, slot position % 9); the refusal sentence when it cannot, and then
  // the session is unchanged.
  static std::optional<std::string> collectIntoNewFolder(editor::FolderCreationSession& session, const model::Item& app,
                                                         int64_t position);
  // The first folder or Home page of `layout` with that identifier; null when none.
  static const model::Folder* layoutFolder(const model::Layout& layout, const std::string& folderID);
  static const model::Page* layoutPage(const model::Layout& layout, const std::string& pageID);
};

}  // namespace tessaloom::workspace
