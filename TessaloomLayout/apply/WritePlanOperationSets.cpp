// The fixed sets of change kinds the write plans admit, the choice of the richer payload,
// and the canonical record lists by which two layouts are found to hold the same apps,
// widgets, unknown items and folders. Pure computations on values.
#include <algorithm>
#include <span>

#include "TessaloomLayout/apply/ApplyRecoveryCoordinator.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/projections/ModernStructuralApplyProjection.h"
#include "platform/plist/PlistCodec.h"

namespace tessaloom::apply {

using reading::ReturnedOrderDraftOperation;
using reading::ReturnedOrderDraftOperationSet;

namespace {

namespace Structural = projections::ModernStructuralApplyProjection;

// Compares byte by byte as unsigned values, and a list that is a prefix of another sorts first:
// {1, 2} comes before {1, 2, 0}. The order has no meaning of its own; it gives equal collections
// one common sequence.
bool bytesLess(const model::Bytes& a, const model::Bytes& b) {
  const std::span<const uint8_t> x = a.span();
  const std::span<const uint8_t> y = b.span();
  return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

// Duplicates stay in the list, so two collections compare equal only if each record occurs equally
// often in both. {A, A, B} and {A, B, B} therefore differ.
std::vector<model::Bytes> sortedByBytes(std::vector<model::Bytes> records) {
  std::stable_sort(records.begin(), records.end(), bytesLess);
  return records;
}

// Two encodings of the same property list give the same bytes here, so the record lists built
// below can be compared with plain equality.
model::Bytes canonicalForm(const model::Bytes& data) { return model::Bytes(model::canonicalizePropertyListData(data)); }

// The folder record without its "displayName", in canonical form.
model::Bytes canonicalFolderShell(const model::Folder& folder) {
  // The folder's stored state is decoded, not its model fields, so any key the record carries
  // takes part in the comparison, including keys the model does not interpret.
  const plist::Value value = plist::read(folder.opaqueState.span());
  const plist::Dictionary* record = value.asDictionary();
  // A record whose root is not a dictionary is refused. Treating it as an empty shell would make
  // two malformed folders look equal.
  if (!record) throw model::ApplyRecoveryError::invalidState();
  plist::Dictionary shell;
  shell.reserve(record->size());
  for (const auto& [key, entry] : *record) {
    // Drops the key at the top level only; a "displayName" inside a nested value stays and still
    // counts as a difference. A record without the key passes through whole.
    if (key != "displayName") shell.set(key, entry);
  }
  return model::Bytes(model::encodeCanonicalPropertyList(plist::Value(std::move(shell))));
}

// Holds one inner list per page in layout order, and a page without apps adds an empty list.
// Adding, dropping or reordering pages can therefore make two results unequal even when no app
// changed its cell.
std::vector<std::vector<PageAppPosition>> everyPageAppPosition(const model::Layout& layout) {
  std::vector<std::vector<PageAppPosition>> pages;
  pages.reserve(layout.pages.size());
  for (const model::Page& page : layout.pages)
    pages.push_back(ApplyRecoveryCoordinator::pageAppPositions(page, layout));
  return pages;
}

}  // namespace

// The ceiling for a returned-order write: planReturnedOrderWrite and validateReturnedOrderScope
// refuse any draft with a kind outside it. richerDraftOperations starts from this set, so a kind
// added here is admitted there too. The set is built on first call and the reference stays valid
// afterwards.
const ReturnedOrderDraftOperationSet& ApplyRecoveryCoordinator::returnedDraftOperations() {
  using enum ReturnedOrderDraftOperation;
  static const ReturnedOrderDraftOperationSet kinds{withinPageAppOrder, crossPageAppMove,        dockOrder,
                                                    dockMembership,     existingFolderPlacement, folderName,
                                                    folderChildOrder,   folderMembership,        inventoryAppAddition};
  return kinds;
}

const ReturnedOrderDraftOperationSet& ApplyRecoveryCoordinator::richerDraftOperations() {
  static const ReturnedOrderDraftOperationSet kinds = [] {
    // Works on a copy, so the inserts below leave the shared returned-order set as it is.
    ReturnedOrderDraftOperationSet set = returnedDraftOperations();
    set.insert({ReturnedOrderDraftOperation::appPlacement, ReturnedOrderDraftOperation::pageTopology,
                ReturnedOrderDraftOperation::widgetPlacement});
    return set;
  }();
  return kinds;
}

const ReturnedOrderDraftOperationSet& ApplyRecoveryCoordinator::nonInventoryOperations() {
  static const ReturnedOrderDraftOperationSet kinds = [] {
    ReturnedOrderDraftOperationSet set = Structural::structuralOperations();
    // Begin and end come from two separate calls, which is sound only while appOrderOperations
    // returns a reference to one lasting set.
    set.insert(Structural::appOrderOperations().begin(), Structural::appOrderOperations().end());
    return set;
  }();
  return kinds;
}

// `authored` decides first; with it set, `generalRemoval` has no effect.
ReturnedOrderDraftOperationSet ApplyRecoveryCoordinator::admittedRicherOperations(bool authored, bool generalRemoval) {
  if (authored) return nonInventoryOperations();
  ReturnedOrderDraftOperationSet admitted = richerDraftOperations();
  if (generalRemoval) {
    // folderMembership is already in the set through returnedDraftOperations, so what this adds in
    // effect is folderCreationOrRemoval.
    admitted.insert(
        {ReturnedOrderDraftOperation::folderCreationOrRemoval, ReturnedOrderDraftOperation::folderMembership});
  }
  return admitted;
}

bool ApplyRecoveryCoordinator::prefersRicherPayload(const model::Layout& baseline, const model::Layout& draft,
                                                    bool folderBindingsCoverDraft, bool installedAppRecordsAvailable) {
  using enum ReturnedOrderDraftOperation;
  const ReturnedOrderDraftOperationSet kinds = reading::ReturnedOrderDraftOperations::classify(baseline, draft);
  // One kind outside the non-inventory set rules out the richer payload before any other test,
  // whatever else the draft changes.
  if (!reading::isSuperset(nonInventoryOperations(), kinds)) return false;
  // Compares page, row, column and index of each app, so a move from row 0 to row 1 of the same
  // page is enough. Without installed-app records such a move does not decide here, and the kinds
  // below must.
  if (installedAppRecordsAvailable && everyPageAppPosition(baseline) != everyPageAppPosition(draft)) return true;

  const auto has = [&](ReturnedOrderDraftOperation kind) { return kinds.contains(kind); };
  if (has(dockOrder) || has(dockMembership)) return true;
  // Folder edits count here only when the bindings cover the draft. Without them, a membership
  // change can still decide in the last line, together with a created or removed folder.
  if (folderBindingsCoverDraft && (has(folderMembership) || has(folderChildOrder) || has(folderName))) return true;
  if (has(appLibraryMembership) || has(pageTopology) || has(widgetPlacement) || has(existingFolderPlacement)) {
    return true;
  }
  // A created or removed folder counts only along with a membership change. A draft with no kinds
  // of change and equal app positions also ends here, with false.
  return has(folderCreationOrRemoval) && has(folderMembership);
}

std::vector<PageAppPosition> ApplyRecoveryCoordinator::pageAppPositions(const model::Page& page,
                                                                        const model::Layout& layout) {
  std::vector<PageAppPosition> positions;
  for (const model::Placement& placement : page.placements) {
    // Folders and widgets are passed over, so apps inside a folder do not appear in the result.
    if (placement.item.kind != model::Item::Kind::app) continue;
    const model::CellRect& cells = placement.cells;
    // The last value is the cell's row-major index: on a grid of 4 columns, row 2 and column 1
    // give 2 * 4 + 1 = 9. Entries keep the order of the placements and are not sorted by this
    // index.
    positions.push_back(
        {placement.item.id, page.id, cells.row, cells.column, cells.row * layout.grid.columns + cells.column});
  }
  return positions;
}

std::vector<model::Bytes> ApplyRecoveryCoordinator::canonicalRecordsOrderedByKey(const std::vector<model::App>& apps) {
  std::vector<const model::App*> ordered;
  ordered.reserve(apps.size());
  for (const model::App& app : apps) ordered.push_back(&app);
  // Sorts pointers, so no app record is copied. Apps with the same ID keep their incoming order,
  // which then decides their place in the result.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const model::App* a, const model::App* b) { return a->id < b->id; });
  std::vector<model::Bytes> records;
  records.reserve(ordered.size());
  for (const model::App* app : ordered) records.push_back(canonicalForm(app->opaqueState));
  return records;
}

std::vector<model::Bytes> ApplyRecoveryCoordinator::canonicalRecordsOrderedByBytes(
    const std::vector<model::PreservedItem>& items) {
  std::vector<model::Bytes> records;
  records.reserve(items.size());
  // Canonical form comes before the sort. Sorting the stored bytes could put equal records in
  // different places when their encodings differ.
  for (const model::PreservedItem& item : items) records.push_back(canonicalForm(item.opaqueState));
  return sortedByBytes(std::move(records));
}

std::vector<model::Bytes> ApplyRecoveryCoordinator::canonicalRecordsIgnoringDisplayName(
    const model::SharedList<model::Folder>& folders) {
  std::vector<model::Bytes> records;
  records.reserve(folders.size());
  // The name is removed before sorting as well as before comparing. Otherwise renaming "Work" to
  // "Atlas" could move that record to another place and make the lists differ.
  for (const model::Folder& folder : folders) records.push_back(canonicalFolderShell(folder));
  return sortedByBytes(std::move(records));
}

}  // namespace tessaloom::apply
