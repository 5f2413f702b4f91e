/*
 * Checks that a widget's preserved state leads to the name of the app that owns it, and that
 * doubtful input yields no label rather than an error. Small builders make property-list
 * dictionaries, widgetState serialises them, and layoutWith wraps the bytes, the apps and an
 * optional inventory into a Layout for WidgetLabelResolver. The container identifier comes from
 * the record itself or from the selected element of a stack, and is looked up among names gathered
 * from apps and inventory. The last test examines that name table directly; the other two look at
 * finished labels, keyed by widget id.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/model/WidgetLabels.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/InventoryFixtures.h"

using namespace tessaloom;
using namespace tessaloom::model;

namespace {

App named(const std::string& id, const std::string& bundleIdentifier, std::optional<std::string> name) {
  return App{id, bundleIdentifier, std::move(name), {}};
}

Bytes widgetState(const plist::Dictionary& record) { return Bytes(plist::writeBinary(plist::Value(record))); }

// A lone widget needs all three fields: in the table below, another iconType or elementType, or a
// container that nobody names, costs the label. Adding an elements key and a selection makes the
// record count as a stack, even if elements is not an array, and these direct fields are then
// ignored.
plist::Dictionary directWidget(const std::string& container) {
  return {{"iconType", "custom"}, {"elementType", "widget"}, {"containerBundleIdentifier", container}};
}

plist::Dictionary element(const std::string& uniqueIdentifier, const std::string& container,
                          const std::string& type = "widget") {
  return {{"uniqueIdentifier", uniqueIdentifier}, {"elementType", type}, {"containerBundleIdentifier", container}};
}

// The top level has no elementType or containerBundleIdentifier, so a label from this record can
// come solely through an element whose uniqueIdentifier equals selection.
plist::Dictionary stack(const std::string& selection, plist::Array elements) {
  return {{"iconType", "custom"}, {"userSelectedElementIdentifier", selection}, {"elements", std::move(elements)}};
}

Layout layoutWith(std::vector<App> apps, std::vector<PreservedItem> widgets,
                  std::optional<std::vector<uint8_t>> inventory = std::nullopt) {
  std::optional<AcquisitionProvenance> acquisition;
  // Provenance is created only when an inventory is given. That keeps two situations apart: a
  // layout without acquisition data, and one whose inventory is present but cannot be imported.
  if (inventory) {
    acquisition = AcquisitionProvenance{};
    acquisition->installedAppInventory = Bytes(*inventory);
  }
  return Layout(Grid{4, 6}, 4, std::move(apps), {}, std::move(widgets), {}, {}, {}, {}, {}, std::move(acquisition));
}

// The surrounding blanks and newline mean that a row expecting "Weather" from this app also checks
// trimming.
const std::vector<App> kWeather = {named("weather", "com.example.weather", "  Weather\n")};

}  // namespace

TEST(WidgetLabels, ResolvesTheContainerApp) {
  struct Case {
    const char* name;
    Bytes state;
    std::vector<App> apps;
    std::optional<std::vector<uint8_t>> inventory;
    // std::nullopt means that the whole label map must be empty, not that a label without a name
    // is expected.
    std::optional<WidgetAppLabel> expected;
  };
  const auto inventoryNaming = [](const std::string& bundleIdentifier, const std::string& name) {
    return tessaloom::testing::makeInventory({tessaloom::testing::makeInventoryRecord(bundleIdentifier, name)});
  };
  // The first element belongs to another container, so a resolver that took the first element
  // instead of the selected "b" would not find Weather.
  const plist::Array weatherStack = {element("a", "com.example.other"), element("b", "com.example.weather")};
  const std::string garbage = "not a property list";

  // Names for one container are trimmed and must then agree: "  Weather\n" and "Weather" from two
  // apps give Weather, while Weather and Forecast give no label, whether the second name comes
  // from an app or the inventory. Identifiers are compared untrimmed, so " com.example.weather"
  // misses and " b" does not select "b". A stack is judged as a whole: even with "b" properly
  // selected, another element that is empty, lacks an identifier, has a blank one or is not a
  // dictionary removes the label, as do two elements sharing the selected identifier.
  const std::vector<Case> cases = {
      {"direct, name trimmed", widgetState(directWidget("com.example.weather")), kWeather, std::nullopt,
       WidgetAppLabel{"Weather", false}},
      {"XML record", Bytes(plist::writeXml(plist::Value(directWidget("com.example.weather")))), kWeather, std::nullopt,
       WidgetAppLabel{"Weather", false}},
      {"two apps, two names",
       widgetState(directWidget("com.example.weather")),
       {kWeather[0], named("weather-2", "com.example.weather", "Forecast")},
       std::nullopt,
       std::nullopt},
      {"two apps, one name",
       widgetState(directWidget("com.example.weather")),
       {kWeather[0], named("weather-2", "com.example.weather", "Weather")},
       std::nullopt,
       WidgetAppLabel{"Weather", false}},
      {"app and inventory disagree", widgetState(directWidget("com.example.weather")), kWeather,
       inventoryNaming("com.example.weather", "Forecast"), std::nullopt},
      {"app and inventory agree", widgetState(directWidget("com.example.weather")), kWeather,
       inventoryNaming("com.example.weather", " Weather"), WidgetAppLabel{"Weather", false}},
      {"inventory alone",
       widgetState(directWidget("com.example.weather")),
       {},
       inventoryNaming("com.example.weather", "Weather"),
       WidgetAppLabel{"Weather", false}},
      {"unimportable inventory counts as none", widgetState(directWidget("com.example.weather")), kWeather,
       std::vector<uint8_t>(garbage.begin(), garbage.end()), WidgetAppLabel{"Weather", false}},
      {"blank app name contributes nothing",
       widgetState(directWidget("com.example.weather")),
       {named("weather", "com.example.weather", " \n")},
       std::nullopt,
       std::nullopt},
      {"app without a name",
       widgetState(directWidget("com.example.weather")),
       {named("weather", "com.example.weather", std::nullopt)},
       std::nullopt,
       std::nullopt},
      {"container nobody names", widgetState(directWidget("com.example.unknown")), kWeather, std::nullopt,
       std::nullopt},
      {"container compared as stored", widgetState(directWidget(" com.example.weather")), kWeather, std::nullopt,
       std::nullopt},
      {"blank container", widgetState(directWidget(" ")), kWeather, std::nullopt, std::nullopt},
      {"element type not widget",
       widgetState(
           {{"iconType", "custom"}, {"elementType", "app"}, {"containerBundleIdentifier", "com.example.weather"}}),
       kWeather, std::nullopt, std::nullopt},
      {"icon type not custom",
       widgetState(
           {{"iconType", "app"}, {"elementType", "widget"}, {"containerBundleIdentifier", "com.example.weather"}}),
       kWeather, std::nullopt, std::nullopt},
      {"empty state", Bytes(), kWeather, std::nullopt, std::nullopt},
      {"state not a property list", Bytes::fromString(garbage), kWeather, std::nullopt, std::nullopt},
      {"state not a dictionary", Bytes(plist::writeBinary(plist::Value(plist::Array{"custom"}))), kWeather,
       std::nullopt, std::nullopt},
      {"stack, one selected widget", widgetState(stack("b", weatherStack)), kWeather, std::nullopt,
       WidgetAppLabel{"Weather", true}},
      {"stack, two elements selected",
       widgetState(stack("b", {element("b", "com.example.weather"), element("b", "com.example.weather")})), kWeather,
       std::nullopt, std::nullopt},
      {"stack, element without identifier",
       widgetState(stack("b", {element("b", "com.example.weather"),
                               plist::Dictionary{{"elementType", "widget"}, {"containerBundleIdentifier", "x.y"}}})),
       kWeather, std::nullopt, std::nullopt},
      {"stack, blank element identifier",
       widgetState(stack("b", {element("b", "com.example.weather"), element(" ", "x.y")})), kWeather, std::nullopt,
       std::nullopt},
      {"stack, empty element", widgetState(stack("b", {element("b", "com.example.weather"), plist::Dictionary{}})),
       kWeather, std::nullopt, std::nullopt},
      {"stack, element not a dictionary", widgetState(stack("b", {element("b", "com.example.weather"), "b"})), kWeather,
       std::nullopt, std::nullopt},
      {"stack, selected element not a widget", widgetState(stack("b", {element("b", "com.example.weather", "app")})),
       kWeather, std::nullopt, std::nullopt},
      {"stack, selection compared untrimmed", widgetState(stack(" b", weatherStack)), kWeather, std::nullopt,
       std::nullopt},
      {"stack, blank selection", widgetState(stack(" ", weatherStack)), kWeather, std::nullopt, std::nullopt},
      {"stack, nothing selected", widgetState(stack("c", weatherStack)), kWeather, std::nullopt, std::nullopt},
      {"stack, elements not an array, direct fields ignored",
       widgetState(tessaloom::testing::withKey(
           tessaloom::testing::withKey(directWidget("com.example.weather"), "elements", "none"),
           "userSelectedElementIdentifier", "b")),
       kWeather, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto labels =
        WidgetLabelResolver::labels(layoutWith(c.apps, {PreservedItem{"w1", "small", c.state}}, c.inventory));
    if (c.expected) {
      // This assertion is fatal, so at() is not asked for a missing key; a failure here also ends
      // the loop before the remaining rows run.
      ASSERT_EQ(labels.size(), 1u);
      EXPECT_EQ(labels.at("w1"), *c.expected);
      EXPECT_EQ(labels.at("w1").appName, c.expected->appName);
    } else {
      EXPECT_TRUE(labels.empty());
    }
  }
}

// Duplicate ids collapse to one entry and the last widget in order wins: w1 is first a Weather and
// finally a Clock widget, so three widgets give two labels. w2 sits between them to show that
// other ids are left alone.
TEST(WidgetLabels, LaterWidgetWithTheSameIdReplacesTheEarlier) {
  const Layout layout = layoutWith({kWeather[0], named("clock", "com.example.clock", "Clock")},
                                   {PreservedItem{"w1", std::nullopt, widgetState(directWidget("com.example.weather"))},
                                    PreservedItem{"w2", std::nullopt, widgetState(directWidget("com.example.weather"))},
                                    PreservedItem{"w1", std::nullopt, widgetState(directWidget("com.example.clock"))}});
  const auto labels = WidgetLabelResolver::labels(layout);
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels.at("w1"), (WidgetAppLabel{"Clock", false}));
  EXPECT_EQ(labels.at("w2"), (WidgetAppLabel{"Weather", false}));
}

TEST(WidgetLabels, AppNamesByBundleIdentifier) {
  // Five apps and two inventory entries shrink to three keys. The two cafe apps share one, the
  // apps with a blank or absent identifier contribute nothing, and the plain string in the
  // inventory is skipped without spoiling the valid record beside it.
  const Layout layout = layoutWith(
      {named("a", " com.example.padded ", "Padded"), named("b", "com.example.cafe", "Caf\xC3\xA9"),
       named("c", "com.example.cafe", "Cafe\xCC\x81"), named("d", " ", "Blank"),
       App{"e", std::nullopt, "No Identifier", {}}},
      {},
      tessaloom::testing::makeInventory({tessaloom::testing::makeInventoryRecord("com.example.inventory", "\tListed "),
                                         plist::Value("not a record")}));
  const auto names = WidgetLabelResolver::appNamesByBundleIdentifier(layout);
  // Canonically equivalent spellings are one name; keys stay untrimmed.
  EXPECT_EQ(names.size(), 3u);
  EXPECT_EQ(names.at(" com.example.padded "), "Padded");
  // One app spells the last letter as the single code point U+00E9, the other as an e followed by
  // the combining accent U+0301. A plain byte comparison would see two different names here.
  EXPECT_EQ(names.at("com.example.cafe"), "Caf\xC3\xA9");
  EXPECT_EQ(names.at("com.example.inventory"), "Listed");
}
