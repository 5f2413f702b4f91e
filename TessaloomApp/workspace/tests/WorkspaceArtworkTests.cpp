/*
 * Checks how a layout's apps and their captured icon bytes become decoded images keyed by app id,
 * and how widget labels are prepared beside them. Small builders make the apps, layouts and icon
 * results, the headless decoder turns the bytes into images, and the outcome is reduced to widths
 * and heights that can be compared by value. Icons in one case have different sizes, so a size
 * also tells which app's bytes an image came from.
 */
#include "TessaloomApp/workspace/WorkspaceArtwork.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/plist/PlistCodec.h"
#include "test-support/PngFixtures.h"

namespace tessaloom::workspace {
namespace {

using model::App;
using model::AppIcon;
using model::AppIconResult;
using model::AppIconResults;
using model::IconUnavailableReason;

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

AppIconResult png(uint32_t width, uint32_t height) {
  return AppIconResult::available(
      AppIcon{model::Bytes(testing::makePng({.width = width, .height = height})), width, height});
}

// The icon is marked available with a declared size of 1 x 1 whatever the text holds, so leaving
// it out is up to the decoding step.
AppIconResult bytes(const std::string& text) {
  return AppIconResult::available(AppIcon{model::Bytes::fromString(text), 1, 1});
}

App app(const std::string& id, std::optional<std::string> bundleIdentifier) {
  return App{id, std::move(bundleIdentifier), std::nullopt, {}};
}

model::Layout layoutOf(std::vector<App> apps, std::vector<model::PreservedItem> widgets = {}) {
  return model::Layout(model::Grid{4, 6}, 4, std::move(apps), {}, std::move(widgets), {}, {}, {}, {}, {}, std::nullopt);
}

// An app without an image gets no entry, so a wrongly kept or wrongly dropped icon shows up as a
// difference in the keys.
std::map<std::string, Size> sizesOf(const ArtworkImages& images) {
  std::map<std::string, Size> sizes;
  for (const auto& [appID, image] : images) sizes[appID] = Size{image->width(), image->height()};
  return sizes;
}

TEST(WorkspaceArtwork, DecodesEveryAppsIconOnceAndLeavesOutWhatIsNoImage) {
  struct Case {
    const char* name;
    std::vector<App> apps;
    AppIconResults icons;
    std::map<std::string, Size> expected;
    // App ids that must share one decoded image.
    std::vector<std::pair<std::string, std::string>> shared = {};
  };
  const std::vector<uint8_t> whole = testing::makePng({.width = 4, .height = 4});
  // Cut off inside the image data chunk while the icon still declares 4 x 4, so it starts like a
  // real PNG and fails only on its contents.
  const AppIconResult truncated =
      AppIconResult::available(AppIcon{model::Bytes(testing::truncatedInsideChunk(whole, "IDAT")), 4, 4});
  // In the last case "x" decodes 2 x 2 for com.x and the first "a" decodes its own 6 x 6 for
  // com.y. The second "a" carries com.x, so it takes over x's image and "a" ends at 2 x 2.
  const std::vector<Case> cases = {
      {"no icons", {app("a", "com.a"), app("b", "com.b")}, {}, {}},
      {"bytes that are no image are left out, the others kept",
       {app("a", "com.a"), app("b", "com.b"), app("c", "com.c")},
       {{"a", png(2, 3)}, {"b", bytes("not a png")}, {"c", truncated}},
       {{"a", {2, 3}}}},
      {"unavailable and missing icons are skipped",
       {app("a", "com.a"), app("b", "com.b"), app("c", "com.c")},
       {{"a", AppIconResult::unavailable(IconUnavailableReason::notReturned)}, {"b", png(5, 5)}},
       {{"b", {5, 5}}}},
      {"a shared bundle identifier reuses the first image",
       {app("a", "com.shared"), app("b", "com.shared")},
       {{"a", png(2, 2)}, {"b", png(7, 7)}},
       {{"a", {2, 2}}, {"b", {2, 2}}},
       {{"a", "b"}}},
      {"a shared bundle identifier whose first icon is unavailable decodes the second's own",
       {app("a", "com.shared"), app("b", "com.shared")},
       {{"a", AppIconResult::unavailable(IconUnavailableReason::invalidImage)}, {"b", png(7, 7)}},
       {{"b", {7, 7}}}},
      {"apps without a bundle identifier decode their own icons",
       {app("a", std::nullopt), app("b", std::nullopt)},
       {{"a", png(2, 2)}, {"b", png(3, 3)}},
       {{"a", {2, 2}}, {"b", {3, 3}}}},
      {"an app id met twice keeps its last occurrence's image",
       {app("x", "com.x"), app("a", "com.y"), app("a", "com.x")},
       {{"x", png(2, 2)}, {"a", png(6, 6)}},
       {{"x", {2, 2}}, {"a", {2, 2}}},
       {{"x", "a"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ArtworkImages images = decodeArtwork(layoutOf(c.apps), c.icons, *headlessIconImageDecoding());
    EXPECT_EQ(sizesOf(images), c.expected);
    // Equal sizes would not prove reuse, so the stored image handles themselves are compared.
    for (const auto& [first, second] : c.shared) EXPECT_EQ(images.at(first), images.at(second));
  }
}

TEST(WorkspaceArtwork, HeadlessDecoderAcceptsOnlyWhatTheCaptureImportTakesForAnIcon) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::optional<Size> expected;
  };
  // acTL is the animation control chunk of an animated PNG. Here it announces two frames, and that
  // alone makes an otherwise ordinary 2 x 2 image unacceptable.
  std::vector<uint8_t> animated = testing::makePng({.width = 2, .height = 2, .extraChunks = {testing::acTLChunk(2)}});
  const std::vector<Case> cases = {
      {"RGBA", testing::makePng({.width = 3, .height = 5}), Size{3, 5}},
      {"largest side", testing::makePng({.width = 1024, .height = 1, .colorType = 0}), Size{1024, 1}},
      {"too wide", testing::makePng({.width = 1025, .height = 1, .colorType = 0}), std::nullopt},
      {"several frames", animated, std::nullopt},
      {"empty", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = headlessIconImageDecoding()->decode(c.bytes);
    // Must be fatal: past this point a non-null image guarantees an expected size, so both can be
    // dereferenced below.
    ASSERT_EQ(image != nullptr, c.expected.has_value());
    if (image) {
      EXPECT_EQ((Size{image->width(), image->height()}), *c.expected);
    }
  }
}

TEST(WorkspaceArtwork, PreparesImagesAndWidgetLabelsOfTheCapture) {
  // The record names its app only by bundle identifier. The label "Weather" is the display name of
  // the app with that same identifier, so the two strings have to match.
  const plist::Dictionary widgetRecord{
      {"iconType", "custom"}, {"elementType", "widget"}, {"containerBundleIdentifier", "com.example.weather"}};
  const model::PreservedItem widget{"widget.weather", "small",
                                    model::Bytes(plist::writeBinary(plist::Value(widgetRecord)))};
  App weather = app("weather", "com.example.weather");
  weather.displayName = "Weather";

  model::ImportedCustomization capture;
  capture.layout = layoutOf({weather}, {widget});
  const PreparedArtwork withoutIcons = prepareArtwork(capture, *headlessIconImageDecoding());
  // The capture has no icons yet, so labels must not depend on images. Adding the icon afterwards
  // fills the images and leaves the labels equal.
  EXPECT_TRUE(withoutIcons.images.empty());
  const std::map<std::string, model::WidgetAppLabel> labels = {{"widget.weather", {"Weather", false}}};
  EXPECT_EQ(withoutIcons.widgetLabels, labels);

  capture.icons = {{"weather", png(8, 8)}};
  const PreparedArtwork withIcons = prepareArtwork(capture, *headlessIconImageDecoding());
  EXPECT_EQ(sizesOf(withIcons.images), (std::map<std::string, Size>{{"weather", {8, 8}}}));
  EXPECT_EQ(withIcons.widgetLabels, labels);
}

}  // namespace
}  // namespace tessaloom::workspace
