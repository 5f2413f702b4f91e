/*
 * Builds raw plist records for apps, widgets and folders and composes them into one captured Home
 * Screen with a matching witness. The folder records are made once and used both in the icon state
 * and in the anchors, and the page ids likewise serve the screen and the witness, so the two
 * descriptions agree. The cells are written by hand and have to follow any change to the page
 * lists.
 */
#include "test-support/NativeGeometryFixtures.h"

#include "platform/plist/PlistCodec.h"
#include "test-support/SpringBoardFixtures.h"

namespace tessaloom::testing::nativegeometry {

using plist::Array;
using plist::Dictionary;
using plist::Value;

Value app(const std::string& id) { return Value(springboard::app(id)); }

Value widget(const std::string& id, const std::string& gridSize) {
  return Value(Dictionary{{"iconType", "custom"}, {"gridSize", Value(gridSize)}, {"displayIdentifier", Value(id)}});
}

Value folder(const std::string& name, const std::vector<Array>& pages) {
  Array iconLists;
  for (const Array& page : pages) iconLists.push_back(Value(page));
  return Value(Dictionary{{"listType", "folder"}, {"displayName", Value(name)}, {"iconLists", Value(iconLists)}});
}

WitnessedHomeScreen witnessedHomeScreen() {
  const Value work = folder("Work", {{app("app.w1"), app("app.w2")}});
  const Value games = folder("Games", {{app("app.g1")}});
  const Array dock{app("app.dock.a"), app("app.dock.b")};
  const Array page1{app("app.a1"), app("app.a2"), work, widget("widget.weather", "small"), app("app.a3"), Value(false)};
  const Array page2{app("app.b1"), games, widget("widget.news", "medium")};

  WitnessedHomeScreen screen;
  screen.iconState = Value(Array{Value(dock), Value(page1), Value(page2)});
  screen.home = captureHomeScreen(screen.iconState);
  screen.pageIDs = {"page-1", "page-2"};
  screen.witness.sourceCaptureID = "capture-1";
  screen.witness.baselineIconState = plist::writeXml(screen.iconState);
  screen.witness.baselinePageIDs = screen.pageIDs;
  // Leaves only; the folders' cells stand in the anchors below. On page-1 the small widget covers
  // cells 4, 5, 8 and 9, so app.a3 after it takes 6.
  screen.witness.fixedLocations = {
      {{"app.a1", 0}, {"app.a2", 1}, {"widget.weather", 4}, {"app.a3", 6}},
      {{"app.b1", 0}, {"widget.news", 8}},
  };
  screen.witness.folderAnchors = {
      {"folder-work", "page-1", 2, plist::writeBinary(work), std::set<std::string>{"app.w1", "app.w2"}},
      {"folder-games", "page-2", 1, plist::writeBinary(games), std::nullopt},
  };
  return screen;
}

}  // namespace tessaloom::testing::nativegeometry
