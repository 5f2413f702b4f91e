/*
 * Builds icon states, imports them through SpringBoardImporter and returns captures with metadata
 * and optional icons. Both public functions go through importRead, which writes the state and
 * metrics as binary property lists, so that the importer is given bytes as its input. readCapture
 * lays out a small fixed screen varied by its options, while iconHeavyCapture fills as many pages
 * as it needs and makes the icons itself.
 */
#include "test-support/ReadCaptureFixtures.h"

#include <string>
#include <utility>
#include <vector>

#include "TessaloomLayout/model/SpringBoardImporter.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/PngFixtures.h"
#include "test-support/SpringBoardFixtures.h"

namespace tessaloom::testing {

using plist::Array;
using plist::Dictionary;
using plist::Value;
namespace sb = springboard;

namespace {

model::ImportedCustomization importRead(const plist::Value& iconState, const ReadCaptureOptions& options) {
  const CapturedDeviceFacts facts;
  // The same facts feed this context and the metadata below, so the two agree on model, system and
  // build.
  const model::SpringBoardImportContext context{options.captureID, 730000000.25, facts.productType,
                                                facts.productVersion, facts.buildVersion};
  model::ImportedCustomization capture;
  capture.layout = model::SpringBoardImporter::importLayout(
      plist::writeBinary(iconState), plist::writeBinary(Value(sb::metrics(options.columns, 6, 4))), context, false);
  Dictionary metadata{{"UniqueDeviceID", Value(options.uniqueDeviceID)},
                      {"ProductType", Value(facts.productType)},
                      {"ProductVersion", Value(facts.productVersion)},
                      {"BuildVersion", Value(facts.buildVersion)}};
  if (options.deviceName) metadata.set("DeviceName", Value(*options.deviceName));
  capture.layout.acquisition->captureMetadata = model::Bytes(plist::writeBinary(Value(metadata)));
  if (options.iconSize) {
    // One PNG is encoded and used for every app, so the cost does not grow with the number of
    // apps.
    const model::Bytes png(makePng({.width = *options.iconSize, .height = *options.iconSize}));
    for (const model::App& app : *capture.layout.apps)
      capture.icons.insert_or_assign(
          app.id, model::AppIconResult::available(model::AppIcon{png, *options.iconSize, *options.iconSize}));
  }
  return capture;
}

}  // namespace

model::ImportedCustomization readCapture(const ReadCaptureOptions& options) {
  Dictionary weatherWidget = sb::widget("small");
  weatherWidget.set("elementType", Value("widget"));
  weatherWidget.set("containerBundleIdentifier", Value("app.weather"));
  const Array dock{Value(sb::app("app.dock.a")), Value(sb::app("app.dock.b"))};
  Array page0{Value(sb::app("app.weather", "Weather")), Value(sb::app("app.a1"))};
  // The widget goes in before the folder, so leaving it out moves the folder one place forward in
  // the list.
  if (options.widget) page0.push_back(Value(weatherWidget));
  page0.push_back(Value(sb::folder({Array{Value(sb::app("app.w1")), Value(sb::app("app.w2"))}}, "Work")));
  Array page1{Value(sb::app("app.b1")), Value(sb::app("app.b2"))};
  for (int extra = 0; extra < options.extraApps; ++extra)
    page1.push_back(Value(sb::app("app.extra" + std::to_string(extra))));
  return importRead(sb::iconState(dock, {page0, page1}), options);
}

model::ImportedCustomization iconHeavyCapture(int apps, uint32_t iconSize) {
  std::vector<Array> pages;
  for (int app = 0; app < apps; ++app) {
    // Opens a page before the first app and then after every 24, the cells of a 4 x 6 page: 50
    // apps give pages of 24, 24 and 2. Zero apps give no pages, and back() is not reached.
    if (app % 24 == 0) pages.emplace_back();
    pages.back().push_back(Value(sb::app("app.icon" + std::to_string(app))));
  }
  ReadCaptureOptions options;
  // With the default size left in place, importRead would first give every app the shared 3-pixel
  // icon.
  options.iconSize.reset();
  model::ImportedCustomization capture = importRead(sb::iconState(Array{}, pages), options);
  // Every icon decoded on its own: no two apps share a bundle identifier or the bytes.
  for (const model::App& app : *capture.layout.apps) {
    const model::Bytes png(makePng({.width = iconSize, .height = iconSize}));
    capture.icons.insert_or_assign(app.id, model::AppIconResult::available(model::AppIcon{png, iconSize, iconSize}));
  }
  return capture;
}

}  // namespace tessaloom::testing
