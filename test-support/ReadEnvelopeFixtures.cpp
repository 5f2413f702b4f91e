/*
 * Assembles a read envelope, along with a sample state, metrics and inventory to put in it. Those
 * three are nested as binary property lists, while the metadata and icons stay plain dictionaries.
 * withMetadata and withoutKey derive an altered dictionary and leave their argument unchanged, so
 * a test can vary one thing at a time.
 */
#include "test-support/ReadEnvelopeFixtures.h"

#include "platform/plist/PlistCodec.h"

namespace tessaloom::testing {

namespace {

using plist::Array;
using plist::Dictionary;
using plist::Value;

// The id serves as both display and bundle identifier, so an app and its inventory record can be
// matched by the same string.
Value app(const std::string& id, const std::string& name) {
  return Value(Dictionary{{"displayIdentifier", Value(id)},
                          {"displayName", Value(name)},
                          {"bundleIdentifier", Value(id)},
                          {"bundleVersion", Value("1.0")},
                          {"iconModDate", Value::date(786'000'000.25)}});
}

Value inventoryRecord(const std::string& id, const std::string& name) {
  return Value(Dictionary{{"CFBundleIdentifier", Value(id)},
                          {"CFBundleDisplayName", Value(name)},
                          {"CFBundleShortVersionString", Value("1.0")},
                          {"ApplicationType", Value("User")}});
}

}  // namespace

// The second list mixes the kinds of entry: apps, a folder, a widget and `false`. Calc and Notes
// appear only inside the folder, so a reader has to open it to find all seven apps.
Value sampleReadHomeState() {
  const Value folder(Dictionary{
      {"listType", Value("folder")},
      {"displayName", Value("Tools")},
      {"iconLists", Value(Array{Value(Array{app("com.example.calc", "Calc"), app("com.example.notes", "Notes")})})}});
  const Value widget(Dictionary{{"iconType", Value("custom")},
                                {"elementIdentifier", Value("com.example.weather.widget")},
                                {"gridSize", Value("small")},
                                {"userSelectedElementIdentifier", Value("city-1")}});
  return Value(Array{
      Value(Array{app("com.example.phone", "Phone"), app("com.example.mail", "Mail")}),
      Value(Array{app("com.example.maps", "Maps"), folder, widget, Value(false), app("com.example.photos", "Photos")}),
      Value(Array{app("com.example.music", "Music")}),
  });
}

// Columns and rows are integers while width and height are reals, and the binary form keeps the
// two kinds apart.
Value sampleReadMetrics() {
  return Value(Dictionary{{"homeScreenIconColumns", Value::integer(4)},
                          {"homeScreenIconRows", Value::integer(6)},
                          {"homeScreenWidth", Value::real(393.0)},
                          {"homeScreenHeight", Value::real(852.0)}});
}

Value sampleReadInventory() {
  Array records;
  // Only the first entry spells out std::pair: the element type is deduced from it, and the bare
  // braces after it depend on that. Seven records match the apps of the sample state; Weather is
  // the extra one, with no app entry there.
  for (const auto& [id, name] : {std::pair{"com.example.phone", "Phone"},
                                 {"com.example.mail", "Mail"},
                                 {"com.example.maps", "Maps"},
                                 {"com.example.calc", "Calc"},
                                 {"com.example.notes", "Notes"},
                                 {"com.example.photos", "Photos"},
                                 {"com.example.music", "Music"},
                                 {"com.example.weather", "Weather"}}) {
    records.push_back(inventoryRecord(id, name));
  }
  return Value(std::move(records));
}

// The result holds the bytes and not the tree, so an inner key cannot be changed in a finished
// envelope; change the part before building it.
Value serialised(const Value& value) { return Value(plist::writeBinary(value)); }

Dictionary makeReadEnvelope(const ReadEnvelopeParts& parts) {
  // The icon counts are 0 to agree with the empty "icons" dictionary below.
  const Dictionary metadata{
      {"UniqueDeviceID", Value(parts.udid)},         {"ProductType", Value(parts.model)},
      {"ProductVersion", Value(parts.osVersion)},    {"BuildVersion", Value(parts.osBuild)},
      {"iconSampleLimit", Value::integer(0)},        {"eligibleIconCount", Value::integer(0)},
      {"selectedIconCount", Value::integer(0)},      {"installedInventorySource", Value("installation-proxy-browse")},
      {"installedInventoryRepeatEqual", Value(true)}};
  return Dictionary{{"schemaVersion", Value::integer(1)},
                    {"iconState", serialised(parts.homeState)},
                    {"metrics", serialised(parts.metrics)},
                    {"metadata", Value(metadata)},
                    {"icons", Value(Dictionary{})},
                    {"unavailableBundleIdentifiers", Value(parts.unavailable)},
                    {"installedApps", serialised(parts.inventory)}};
}

// The inner dictionary is edited as a copy, so it has to be set back. The envelope must already
// hold a "metadata" dictionary, as the lookup is not checked.
Dictionary withMetadata(const Dictionary& envelope, const std::string& key, const Value& value) {
  Dictionary copy = envelope;
  Dictionary metadata = *envelope.find("metadata")->asDictionary();
  metadata.set(key, value);
  copy.set("metadata", Value(metadata));
  return copy;
}

// Works on the top level only: asking for an envelope without "BuildVersion" changes nothing, as
// that key sits inside "metadata". An absent key gives a full copy.
Dictionary withoutKey(const Dictionary& dictionary, std::string_view key) {
  Dictionary copy;
  for (const auto& [name, value] : dictionary) {
    if (name != key) copy.set(name, value);
  }
  return copy;
}

}  // namespace tessaloom::testing
