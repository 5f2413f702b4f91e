/*
 * Keeps a layout draft together with its original and a history of earlier drafts. Page operations
 * edit a copy of the draft and hand it to the commit step, which validates it against the current
 * draft and, if it differs, pushes the old one onto the history, from where undo takes it back.
 * Since the copy is installed last, a refused operation leaves the editor as it was. Restoring a
 * draft is checked against the original instead.
 */
#include "TessaloomLayout/editor/LayoutEditor.h"

#include <type_traits>
#include <unordered_set>

#include "TessaloomLayout/editor/LayoutValidator.h"
#include "TessaloomLayout/model/GivenNames.h"
#include "platform/crypto/Uuid.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::editor {

using namespace model;

namespace {

// The index of the first page with this id, or none.
std::optional<size_t> pageIndex(const Layout& layout, const std::string& pageID) {
  const auto& pages = layout.pages.get();
  for (size_t i = 0; i < pages.size(); ++i)
    if (sameText(pages[i].id, pageID)) return i;
  return std::nullopt;
}

[[noreturn]] void throwIssues(LayoutIssues issues) { throw LayoutValidationError(std::move(issues)); }

}  // namespace

// --- Creation ---

LayoutEditor::LayoutEditor(Layout layout) : LayoutEditor(std::move(layout), ValidationStage::editing) {}

LayoutEditor::LayoutEditor(Layout layout, ValidationStage stage) {
  auto issues = LayoutValidator::validateStructure(layout, stage);
  if (!issues.empty()) throwIssues(std::move(issues));
  // The copy has to come before the move on the next line, which empties the parameter.
  original_ = layout;
  current_ = std::move(layout);
  // Valid at either stage means valid at `editing`, which checks a subset.
  validated_ = true;
}

LayoutEditor LayoutEditor::initCompleteProposal(Layout layout) {
  return LayoutEditor(std::move(layout), ValidationStage::completeProposal);
}

LayoutEditor LayoutEditor::scratch(Layout layout) {
  LayoutEditor editor;
  editor.original_ = layout;
  editor.current_ = std::move(layout);
  return editor;
}

// The caller vouches that the layout is valid at `editing`; nothing is checked here. The flag
// makes later commits use the edit check instead of the full validation.
LayoutEditor LayoutEditor::scratchOfValidLayout(Layout layout) {
  LayoutEditor editor = scratch(std::move(layout));
  editor.validated_ = true;
  return editor;
}

// `validated_` is left out because it affects how checks are run, not which layouts the editor
// holds.
bool LayoutEditor::operator==(const LayoutEditor& other) const {
  return original_ == other.original_ && current_ == other.current_ && history_ == other.history_;
}

LayoutIssues LayoutEditor::validateAgainst(const Layout& candidate, const Layout& baseline,
                                           bool allowsFolderDefinitionChanges) const {
  // The shorter check relies on a valid baseline. That stays true from one edit to the next
  // because a candidate with issues is never installed by commit or restoreDraft.
  if (validated_) return LayoutValidator::validateEdit(candidate, baseline, allowsFolderDefinitionChanges);
  return LayoutValidator::validate(candidate, baseline, LayoutOperation::manual(), ValidationStage::editing,
                                   ValidationStage::editing, allowsFolderDefinitionChanges, {});
}

// --- Whole-layout operations ---

void LayoutEditor::commit(const Layout& candidate, bool allowsFolderDefinitionChanges) {
  auto issues = validateAgainst(candidate, current_, allowsFolderDefinitionChanges);
  if (!issues.empty()) throwIssues(std::move(issues));
  // An unchanged candidate adds no history entry, so an undo is not spent on a step that did
  // nothing.
  if (candidate == current_) return;
  advance(candidate);
}

void LayoutEditor::advance(Layout next) {
  // Layout moves cannot throw, so a failed push_back leaves `current_` in place.
  static_assert(std::is_nothrow_move_constructible_v<Layout>);
  history_.push_back(std::move(current_));
  current_ = std::move(next);
}

void LayoutEditor::restoreDraft(const Layout& draft) {
  // The baseline is the original, not the current draft, and folder definitions may differ from
  // it. Restoring is itself a step that undo can take back.
  auto issues = validateAgainst(draft, original_, true);
  if (!issues.empty()) throwIssues(std::move(issues));
  if (draft == current_) return;
  advance(draft);
}

void LayoutEditor::resetToOriginal() {
  if (current_ == original_) return;
  // The history is kept, so undo brings back the draft that the reset replaced.
  advance(original_);
}

// The draft being left is not stored anywhere, so an undone step cannot be redone from here. False
// means there was nothing to undo.
bool LayoutEditor::undo() {
  if (history_.empty()) return false;
  current_ = std::move(history_.back());
  history_.pop_back();
  return true;
}

// Accepts a layout that equals the original once the acquisition is cleared on both sides, and
// refuses it otherwise. The new acquisition also goes into the draft and the history entries, so a
// later undo does not bring back the old one. No undo step is added.
void LayoutEditor::adoptAcquisition(const Layout& layout) {
  auto refuse = [] { throwIssues({LayoutIssue::of(LayoutIssue::Code::acquisitionChanged)}); };
  Layout given = layout;
  Layout held = original_;
  given.acquisition.reset();
  held.acquisition.reset();
  if (!(given == held)) refuse();
  if (!LayoutValidator::validateStructure(layout, ValidationStage::editing).empty()) refuse();

  // Build the new values aside and swap them in, so a failure leaves the editor as it was.
  auto adopt = [&](const Layout& from) {
    Layout to = from;
    to.acquisition = layout.acquisition;
    return to;
  };
  Layout original = adopt(original_);
  Layout current = adopt(current_);
  std::vector<Layout> history;
  history.reserve(history_.size());
  for (const auto& entry : history_) history.push_back(adopt(entry));
  original_ = std::move(original);
  current_ = std::move(current);
  history_ = std::move(history);
}

// --- Pages ---

void LayoutEditor::reorderPages(const std::vector<std::string>& pageIDs) {
  const auto& pages = current_.pages.get();
  if (pageIDs.size() != pages.size()) throw EditError(EditError::Case::invalidPageOrder);
  std::unordered_set<std::string, text::CanonicalHash, text::CanonicalEqual> seen;
  std::vector<Page> reordered;
  reordered.reserve(pages.size());
  for (const auto& id : pageIDs) {
    // Equal length plus known, unrepeated ids proves a complete reordering. For pages A, B and C,
    // the list A, A, B has the right length but fails at the second A.
    auto index = pageIndex(current_, id);
    if (!index || !seen.insert(id).second) throw EditError(EditError::Case::invalidPageOrder);
    reordered.push_back(pages[*index]);
  }
  Layout candidate = current_;
  candidate.pages = std::move(reordered);
  commit(candidate, false);
}

std::string LayoutEditor::insertPage(int64_t index, const std::optional<std::string>& id) {
  const auto& pages = current_.pages.get();
  // An index equal to the page count appends: with three pages, 0 to 3 are accepted.
  if (index < 0 || index > static_cast<int64_t>(pages.size()))
    throw EditError(EditError::Case::invalidPageInsertionIndex);
  std::string pageID = id ? *id : crypto::Uuid::random().text();
  if (text::isBlank(pageID)) throw EditError(EditError::Case::invalidPageIdentifier);
  if (pageIndex(current_, pageID)) throw EditError::duplicatePageIdentifier(pageID);

  Layout candidate = current_;
  auto& candidatePages = candidate.pages.edit();
  candidatePages.insert(candidatePages.begin() + index, Page(pageID, PageVisibility::visible, {}, {}));
  commit(candidate, false);
  return pageID;
}

void LayoutEditor::deletePage(const std::string& pageID) {
  auto index = pageIndex(current_, pageID);
  if (!index) throw EditError::pageNotFound(pageID);
  // Refers into `current_`, which stays unchanged while the candidate is edited, so it remains
  // usable after the page is erased from the copy.
  const Page& removed = current_.pages.get()[*index];

  Layout candidate = current_;
  auto& pages = candidate.pages.edit();
  pages.erase(pages.begin() + static_cast<std::ptrdiff_t>(*index));
  // Nothing on the page is lost: placed items go to the end of the App Bank in placement order,
  // followed by the unresolved ones.
  if (!removed.placements.empty() || !removed.unresolvedItems.empty()) {
    auto& bank = candidate.bank.edit();
    for (const auto& placement : removed.placements) bank.push_back(placement.item);
    bank.insert(bank.end(), removed.unresolvedItems.begin(), removed.unresolvedItems.end());
  }
  // ItemMoveSession::make refuses a banked widget without remembered cells, so the placement is
  // saved here, replacing an older entry for the same id.
  for (const auto& placement : removed.placements)
    if (placement.item.kind == Item::Kind::widget)
      candidate.bankedWidgetPlacements.edit().insert_or_assign(placement.item.id, placement);
  commit(candidate, false);
}

void LayoutEditor::renamePage(const std::string& pageID, const std::string& name) {
  auto index = pageIndex(current_, pageID);
  if (!index) throw EditError::pageNotFound(pageID);
  std::string normalized = normalizedName(name, current_.pages.get()[*index].customName);

  Layout candidate = current_;
  auto& page = candidate.pages.edit()[*index];
  // A name of nothing but whitespace is empty after trimming and removes the custom name.
  if (normalized.empty())
    page.customName.reset();
  else
    page.customName = std::move(normalized);
  commit(candidate, false);
}

std::string LayoutEditor::normalizedName(const std::string& proposed, const std::optional<std::string>& existing) {
  std::string trimmed(text::trimWhitespaceAndNewlines(proposed));
  bool unchanged = existing && sameText(trimmed, *existing);
  // An unchanged name skips the limits below, so a page whose existing name breaks them can be
  // saved again as it is.
  if (unchanged) return trimmed;
  if (model::hasDisallowedNameCharacters(trimmed)) throw EditError::nameHasDisallowedCharacters();
  // Length is counted in Unicode scalars, not bytes: a precomposed é counts as one although it
  // takes two bytes in UTF-8.
  if (text::scalarCount(trimmed) > static_cast<size_t>(maximumNameLength))
    throw EditError::nameTooLong(maximumNameLength);
  return trimmed;
}

}  // namespace tessaloom::editor
