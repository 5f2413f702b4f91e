/*
 * Turns icon states written as property lists into captured Home Screens, together with the extra
 * inputs the encoders take. The icon-state builders give the raw lists, and captureHomeScreen
 * serialises one and imports it, so the raw state and the read layout come from the same bytes.
 * withInstalledApps then replaces the read layout and leaves the raw state as captured.
 * richerWitness is written against the exact items and cells of richerIconState, so a change to
 * one needs the same change in the other.
 */
#include "test-support/EncoderFixtures.h"

#include <cstdio>

#include "TessaloomLayout/model/InstalledAppInventory.h"
#include "TessaloomLayout/model/SpringBoardImporter.h"
#include "TessaloomLayout/reading/InstalledAppInventoryAugmentation.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/InventoryFixtures.h"
#include "test-support/SpringBoardFixtures.h"

namespace tessaloom::testing {

using plist::Array;
using plist::Value;
namespace sb = springboard;

CapturedHomeScreen captureHomeScreen(const plist::Value& iconState, const plist::Value& metrics,
                                     bool qualifiedWidgetAnchors) {
  const CapturedDeviceFacts facts;
  // Each list is serialised once, and the same bytes feed the importer and the state below, so an
  // encoder that compares the two finds them in agreement.
  const std::vector<uint8_t> iconBytes = plist::writeBinary(iconState);
  const std::vector<uint8_t> metricsBytes = plist::writeBinary(metrics);
  const model::SpringBoardImportContext context{"0123456789abcdef0123456789abcdef", 730000000.25, facts.productType,
                                                facts.productVersion, facts.buildVersion};
  CapturedHomeScreen home;
  home.read = model::SpringBoardImporter::importLayout(iconBytes, metricsBytes, context, qualifiedWidgetAnchors);
  // The importer is not handed the capture metadata, so it is attached to the imported layout
  // afterwards.
  home.read.acquisition->captureMetadata = model::Bytes(plist::writeBinary(makeCaptureMetadata(facts)));
  home.state.identity = {facts.uniqueDeviceID, facts.productType, facts.productVersion, facts.buildVersion};
  home.state.iconState = iconBytes;
  home.state.metrics = metricsBytes;
  // Later than the 730000000.25 given to the import context, so the state is observed after the
  // Read.
  home.state.observedAt = 730000100;
  return home;
}

CapturedHomeScreen captureHomeScreen(const plist::Value& iconState) {
  return captureHomeScreen(iconState, Value(sb::metrics(4, 6, 4)));
}

plist::Value smallIconState() {
  const Array dock{Value(sb::app("app.dock.a")), Value(sb::app("app.dock.b")), Value(sb::app("app.dock.c")),
                   sb::placeholder()};
  const Array page0{
      Value(sb::app("app.a1")),
      Value(sb::app("app.a2")),
      Value(sb::folder({Array{Value(sb::app("app.w1")), Value(sb::app("app.w2")), Value(sb::app("app.w3"))}}, "Work")),
      Value(sb::widget("small")),
      Value(sb::app("app.a3")),
      sb::placeholder()};
  const Array page1{Value(sb::app("app.b1")), Value(sb::app("app.b2")),
                    Value(sb::folder({Array{Value(sb::app("app.g1")), Value(sb::app("app.g2"))}}, "Games")),
                    Value(sb::app("app.b3"))};
  const Array page2{Value(sb::app("app.c1")), Value(sb::app("app.c2"))};
  return sb::iconState(dock, {page0, page1, page2});
}

// `pages` must be at least 1, since the widget goes on the first list and the lists are chosen
// modulo `pages`. Nothing checks that the items fit a page; the caller picks counts that do.
plist::Value generatedIconState(int pages, int apps, int folders) {
  Array dock;
  for (int d = 0; d < 4; ++d) dock.push_back(Value(sb::app("app.dock." + std::to_string(d))));
  std::vector<Array> lists(static_cast<size_t>(pages));
  lists[0].push_back(Value(sb::widget("small")));
  // Apps are dealt round the pages from page 0 again, whatever the folders did. With 3 pages, 4
  // folders and 5 apps, page 0 gets the widget, folders 0 and 3, then apps 0 and 3; page 1 gets
  // folder 1 and apps 1 and 4; page 2 gets folder 2 and app 2.
  int next = 0;
  for (int f = 0; f < folders; ++f) {
    Array children;
    // The folder number is part of each child's identifier, which keeps the children of different
    // folders distinct.
    for (int c = 0; c < 3; ++c)
      children.push_back(Value(sb::app("app.folder" + std::to_string(f) + "." + std::to_string(c))));
    lists[static_cast<size_t>(f % pages)].push_back(Value(sb::folder({children}, "Folder " + std::to_string(f))));
  }
  for (int a = 0; a < apps; ++a) {
    Array& list = lists[static_cast<size_t>(next++ % pages)];
    list.push_back(Value(sb::app("app.home" + std::to_string(a), "App " + std::to_string(a))));
  }
  return sb::iconState(dock, lists);
}

CapturedHomeScreen withInstalledApps(const CapturedHomeScreen& home, int count) {
  std::vector<plist::Value> records;
  for (int i = 0; i < count; ++i) {
    records.emplace_back(
        makeInventoryRecord("com.example.installed" + std::to_string(i), "Installed " + std::to_string(i)));
  }
  const model::Bytes inventory(makeInventory(records, InventoryFormat::binary));
  model::Layout imported = home.read;
  // The report and the augmentation both work on a copy with empty capture metadata; the saved
  // bytes are put back on the result at the end.
  const model::Bytes metadata = imported.acquisition->captureMetadata;
  imported.acquisition->captureMetadata = model::Bytes{};
  const model::InstalledAppInventoryReport report = model::InstalledAppInventory::makeReport(inventory, imported);
  // Copying `home` keeps its raw state: the added apps exist in the read layout, not in the icon
  // state.
  CapturedHomeScreen augmented = home;
  augmented.read = reading::InstalledAppInventoryReports::augmentedLayout(report, imported);
  augmented.read.acquisition->captureMetadata = metadata;
  return augmented;
}

plist::Dictionary identifiedWidget(const std::string& gridSize, const std::string& displayIdentifier) {
  plist::Dictionary record = sb::widget(gridSize);
  record.set("displayIdentifier", Value(displayIdentifier));
  return record;
}

plist::Value richerIconState() {
  const Array dock{Value(sb::app("app.dock.a")), Value(sb::app("app.dock.b")), Value(sb::app("app.dock.c")),
                   Value(sb::app("app.dock.d"))};
  const Array page0{Value(sb::app("app.a1")), Value(sb::app("app.a2")),
                    Value(identifiedWidget("small", "widget.clock")), Value(sb::app("app.a3")), sb::placeholder()};
  const Array page1{Value(sb::app("app.b1")), Value(sb::app("app.b2")),
                    Value(identifiedWidget("medium", "widget.news"))};
  const Array page2{Value(sb::app("app.c1")),
                    Value(sb::folder({Array{Value(sb::app("app.g1")), Value(sb::app("app.g2"))}}, "Games")),
                    Value(sb::app("app.c2"))};
  const Array page3{Value(sb::app("app.d1"))};
  return sb::iconState(dock, {page0, page1, page2, page3});
}

model::Layout withSuppliedOrigins(model::Layout layout) {
  for (model::Page& page : layout.pages.edit()) {
    for (model::Placement& placement : page.placements.edit()) placement.origin = model::PlacementOrigin::supplied;
  }
  return layout;
}

// `home` must be a capture of richerIconState() on four columns: the identifiers, the page at
// index 2 and the first folder are all taken as given.
projections::RicherNativeGeometryWitness richerWitness(const CapturedHomeScreen& home) {
  const model::Layout& read = home.read;
  projections::RicherNativeGeometryWitness witness;
  witness.sourceCaptureID = read.acquisition->captureID;
  witness.baselineIconState = home.state.iconState.vector();
  for (const model::Page& page : read.pages) witness.baselinePageIDs.push_back(page.id);
  // One map per page, in page order, from identifier to cell, where cell = row * 4 + column.
  // "widget.clock" at (2,0) is cell 2, while "app.a3" and "widget.news", both at (0,1), are cell 4
  // of their pages.
  witness.fixedLocations = {
      {{"app.a1", 0}, {"app.a2", 1}, {"widget.clock", 2}, {"app.a3", 4}},
      {{"app.b1", 0}, {"app.b2", 1}, {"widget.news", 4}},
      {{"app.c1", 0}, {"app.c2", 2}},
      {{"app.d1", 0}},
  };
  const model::Folder& games = read.folders[0];
  // The folder sits at (1,0), which is cell 1, the cell the pins of page 2 leave free between
  // "app.c1" at 0 and "app.c2" at 2.
  witness.folderAnchors = {{games.id, read.pages[2].id, 1, games.opaqueState.vector(), std::nullopt}};
  return witness;
}

std::map<std::string, std::string> trialPageBindings(const std::vector<const model::Layout*>& layouts) {
  std::map<std::string, std::string> bindings;
  for (const model::Layout* layout : layouts) {
    for (const model::Page& page : layout->pages) {
      // A page that several layouts share keeps its first UUID, so a read layout and its draft
      // agree on it.
      if (bindings.contains(page.id)) continue;
      char text[40];
      // The number is the count of bindings so far plus one, in decimal, so skipped repeats leave
      // no holes. The text is 36 characters and fits the buffer with its terminator.
      std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012zu", bindings.size() + 1);
      bindings.emplace(page.id, text);
    }
  }
  return bindings;
}

}  // namespace tessaloom::testing
