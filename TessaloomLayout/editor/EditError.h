// The refusals of the editor's operations. Callers word their own messages for them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TessaloomLayout/editor/LayoutIssue.h"
#include "platform/errors/DomainError.h"

namespace tessaloom::editor {

enum class EditErrorCase {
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
  nameHasDisallowedCharacters,
};

// An edit refused by the operation's own rules. `id` carries the page or folder id of
// the not-found and duplicate cases, `maximum` the limit of nameTooLong and
// folderPageLimitExceeded.
struct EditError : DomainError<EditErrorCase> {
  std::string id;
  int64_t maximum = 0;

  EditError() : DomainError(Case::itemNotMovable) {}
  explicit EditError(Case errorCase) : DomainError(errorCase) {}
  EditError(Case errorCase, std::string id) : DomainError(errorCase), id(std::move(id)) {}
  EditError(Case errorCase, int64_t maximum) : DomainError(errorCase), maximum(maximum) {}

  static EditError pageNotFound(std::string id) { return {Case::pageNotFound, std::move(id)}; }
  static EditError duplicatePageIdentifier(std::string id) { return {Case::duplicatePageIdentifier, std::move(id)}; }
  static EditError folderNotFound(std::string id) { return {Case::folderNotFound, std::move(id)}; }
  static EditError nameTooLong(int64_t maximum) { return {Case::nameTooLong, maximum}; }
  static EditError duplicateFolderIdentifier(std::string id) {
    return {Case::duplicateFolderIdentifier, std::move(id)};
  }
  static EditError folderPageLimitExceeded(int64_t maximum) { return {Case::folderPageLimitExceeded, maximum}; }
  static EditError nameHasDisallowedCharacters() { return EditError(Case::nameHasDisallowedCharacters); }

  const char* what() const noexcept override;
  bool operator==(const EditError& o) const {
    return errorCase() == o.errorCase() && model::sameText(id, o.id) && maximum == o.maximum;
  }
};

// The case name ("pageNotFound", ...).
const char* caseName(EditError::Case errorCase);

// A change refused by the validator; `issues` is never empty and keeps the validator's
// order.
struct LayoutValidationError : DomainError<> {
  LayoutIssues issues;

  LayoutValidationError() = default;
  explicit LayoutValidationError(LayoutIssues issues) : issues(std::move(issues)) {}

  const char* what() const noexcept override { return "The layout did not pass validation."; }
  bool operator==(const LayoutValidationError& o) const { return issues == o.issues; }
};

}  // namespace tessaloom::editor
