// The refusals of the editor's operations. Callers word their own messages for them.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "TessaloomLayout/editor/LayoutIssue.h"

namespace tessaloom::editor {

// An edit refused by the operation's own rules. `id` carries the page or folder id of
// the not-found and duplicate cases, `maximum` the limit of nameTooLong and
// folderPageLimitExceeded.
struct EditError : std::exception {
  enum class Code {
    pageNotFound,
    duplicatePageIdentifier,
    folderNotFound,
    nameTooLong,
    duplicateFolderIdentifier,
    folderPageLimitExceeded,
    itemNotMovable,
    itemNotInWorkspace,
    invalidPageOrder,
    noPagesToInsertBetween,
    invalidPageInsertionIndex,
    invalidPageIdentifier,
    invalidFolderName,
    invalidFolderIdentifier,
    invalidFolderDestination,
    invalidDockDestination,
    staleItemPickup,
    invalidGroupDestination,
  };

  Code code = Code::itemNotMovable;
  std::string id;
  int64_t maximum = 0;

  EditError() = default;
  explicit EditError(Code code) : code(code) {}
  EditError(Code code, std::string id) : code(code), id(std::move(id)) {}
  EditError(Code code, int64_t maximum) : code(code), maximum(maximum) {}

  static EditError pageNotFound(std::string id) { return {Code::pageNotFound, std::move(id)}; }
  static EditError duplicatePageIdentifier(std::string id) { return {Code::duplicatePageIdentifier, std::move(id)}; }
  static EditError folderNotFound(std::string id) { return {Code::folderNotFound, std::move(id)}; }
  static EditError nameTooLong(int64_t maximum) { return {Code::nameTooLong, maximum}; }
  static EditError duplicateFolderIdentifier(std::string id) {
    return {Code::duplicateFolderIdentifier, std::move(id)};
  }
  static EditError folderPageLimitExceeded(int64_t maximum) { return {Code::folderPageLimitExceeded, maximum}; }

  const char* what() const noexcept override;
  bool operator==(const EditError& o) const {
    return code == o.code && model::sameText(id, o.id) && maximum == o.maximum;
  }
};

// The case name ("pageNotFound", ...).
const char* caseName(EditError::Code code);

// A change refused by the validator; `issues` is never empty and keeps the validator's
// order.
struct LayoutValidationError : std::exception {
  LayoutIssues issues;

  LayoutValidationError() = default;
  explicit LayoutValidationError(LayoutIssues issues) : issues(std::move(issues)) {}

  const char* what() const noexcept override { return "The layout did not pass validation."; }
  bool operator==(const LayoutValidationError& o) const { return issues == o.issues; }
};

}  // namespace tessaloom::editor
