// Helpers for the tests of folder edits, folder intake and folder page compaction.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/editor/EditError.h"
#include "TessaloomLayout/model/Layout.h"
#include "test-support/EditorFixtures.h"

namespace tessaloom::testing {

using FolderPages = std::vector<std::vector<std::optional<std::string>>>;

// An empty folder slot, written where a reader expects a gap.
inline constexpr std::nullopt_t gap = std::nullopt;

// The pages of the first folder with `id`; fails the test when there is none.
inline FolderPages folderPages(const model::Layout& layout, const std::string& id) {
  for (const auto& folder : layout.folders) {
    if (folder.id == id) return folder.pages;
  }
  ADD_FAILURE() << "no folder " << id;
  return {};
}

inline bool hasFolder(const model::Layout& layout, const std::string& id) {
  for (const auto& folder : layout.folders) {
    if (folder.id == id) return true;
  }
  return false;
}

}  // namespace tessaloom::testing
