/*
 * Builds raw Home Screens and runs the structural check on a pair of them. A test edits the
 * entries of a RawHomeScreen, and StructuralCall::run turns the baseline and expected screens into
 * bytes and page IDs at the moment of the call, so edits made before it count.
 */
#include "test-support/StructuralProjectionFixtures.h"

#include <stdexcept>

#include "test-support/NativeGeometryFixtures.h"
#include "test-support/SpringBoardFixtures.h"

namespace tessaloom::testing::structural {

using plist::Array;
using plist::Dictionary;
using plist::Value;

Value app(const std::string& id) { return nativegeometry::app(id); }

Value widget(const std::string& id) { return nativegeometry::widget(id, "small"); }

Value folder(const std::string& name, const std::vector<Array>& pages,
             const std::vector<std::pair<std::string, Value>>& extra) {
  Value record = nativegeometry::folder(name, pages);
  // Written through the pointer into the record itself, after its standard keys are in place.
  for (const auto& [key, value] : extra) record.asDictionary()->set(key, value);
  return record;
}

Value RawHomeScreen::iconState() const {
  Array root{Value(dock)};
  // The page ID is dropped here, so only position links the two forms: pageIDs()[0] names root
  // element 1, as element 0 is the Dock.
  for (const auto& [id, entries] : pages) root.emplace_back(entries);
  return Value(std::move(root));
}

std::vector<std::string> RawHomeScreen::pageIDs() const {
  std::vector<std::string> ids;
  for (const auto& [id, entries] : pages) ids.push_back(id);
  return ids;
}

std::vector<uint8_t> RawHomeScreen::bytes() const { return springboard::binary(iconState()); }

// Returns the first page with this ID. The reference points into `pages`, so adding or removing
// pages can invalidate it.
Array& RawHomeScreen::page(const std::string& id) {
  for (auto& [pageID, entries] : pages) {
    if (pageID == id) return entries;
  }
  throw std::out_of_range("no page " + id);
}

RawHomeScreen structuralHomeScreen() {
  RawHomeScreen screen;
  screen.dock = {app("app.dock.a"), app("app.dock.b"), app("app.dock.c")};
  screen.pages = {
      {"page-1",
       {app("app.a1"), app("app.a2"),
        folder("Work", {{app("app.w1"), app("app.w2"), app("app.w3")}}, {{"uniqueIdentifier", Value("folder-work")}}),
        widget("widget.clock"), app("app.a3")}},
      {"page-2", {app("app.b1"), folder("Games", {{app("app.g1"), app("app.g2")}}), app("app.b2"), Value(false)}},
      {"page-3", {app("app.c1")}},
  };
  return screen;
}

void StructuralCall::run() const {
  // No error is caught here: a refusal leaves as an exception, which structuralRefusal turns into
  // its case.
  projections::ModernStructuralApplyProjection::projectExpectedState(
      baseline.bytes(), expected.bytes(), baseline.pageIDs(), expected.pageIDs(), operations, authoredTarget,
      folderRecordTargets, preservedFolderRecords, toleratesFolderPadding, matchesFoldersByMembers);
}

}  // namespace tessaloom::testing::structural
