/*
 * Builds a complete apply request as nested property-list values, and its binary file form. App
 * records from one shared table make up the baseline and expected icon states, where list 0 is the
 * Dock and the later lists are pages. modernFormOf() rewrites such a state into the compact form,
 * makeModernPayload() adds page identifiers and pinned cells, and makeApplyRequest() puts the
 * serialised parts beside the device. The states, pins and metrics are separate literals that have
 * to agree, so a change to one usually needs a change to the others.
 */
#include "test-support/ApplyRequestFixtures.h"

#include <cstdio>

#include "platform/plist/PlistCodec.h"
#include "test-support/InventoryFixtures.h"
#include "test-support/ReadEnvelopeFixtures.h"

namespace tessaloom::testing {

namespace {

using plist::Array;
using plist::Dictionary;
using plist::Value;

const std::vector<std::pair<std::string, std::string>>& applyApps() {
  static const std::vector<std::pair<std::string, std::string>> apps = {
      {"com.example.phone", "Phone"},     {"com.example.mail", "Mail"},     {"com.example.messages", "Messages"},
      {"com.example.browser", "Browser"}, {"com.example.notes", "Notes"},   {"com.example.maps", "Maps"},
      {"com.example.calc", "Calc"},       {"com.example.clock", "Clock"},   {"com.example.photos", "Photos"},
      {"com.example.music", "Music"},     {"com.example.camera", "Camera"}, {"com.example.weather", "Weather"}};
  return apps;
}

// An ID that is not in applyApps() still gets a record, named "Example". Add a new app to that
// table as well, or the inventory will not list it.
Value app(const std::string& id) {
  for (const auto& [known, name] : applyApps()) {
    if (known == id) return applyAppRecord(id, name);
  }
  return applyAppRecord(id, "Example");
}

Value toolsFolder() {
  return Value(
      Dictionary{{"listType", Value("folder")},
                 {"displayName", Value("Tools")},
                 {"iconLists", Value(Array{Value(Array{app("com.example.calc"), app("com.example.clock")})})}});
}

Value dock() {
  return Value(Array{app("com.example.phone"), app("com.example.mail"), app("com.example.messages"),
                     app("com.example.browser")});
}

// An `iconType` of any value rules a record out, as does a `listType`, and the identifier must be
// a string. modernNode() relies on that last check when it dereferences the string.
bool isPlainApp(const Dictionary& record) {
  const Value* iconType = record.find("iconType");
  const Value* identifier = record.find("displayIdentifier");
  return !iconType && !record.contains("listType") && identifier && identifier->asString();
}

Value modernNode(const Value& value) {
  const Dictionary* record = value.asDictionary();
  // Values that are not dictionaries pass through unchanged, which keeps the `false` entries of
  // the states in their slots.
  if (!record) return value;
  // Folders are handled before the plain-app test, which would reject them and return them
  // unconverted. Their other keys are copied as they are, and only `iconLists` is rebuilt, calling
  // this function again for each child. A folder page that is not an array becomes an empty one,
  // so the page count stays the same.
  if (const Value* listType = record->find("listType");
      listType && listType->asString() && *listType->asString() == "folder") {
    Dictionary folder;
    for (const auto& [key, entry] : *record) {
      if (key != "iconLists" || !entry.asArray()) {
        folder.set(key, entry);
        continue;
      }
      Array pages;
      for (const Value& page : *entry.asArray()) {
        Array children;
        if (page.asArray()) {
          for (const Value& child : *page.asArray()) children.push_back(modernNode(child));
        }
        pages.push_back(Value(std::move(children)));
      }
      folder.set(key, Value(std::move(pages)));
    }
    return Value(std::move(folder));
  }
  if (!isPlainApp(*record)) return value;
  const std::string& identity = *record->find("displayIdentifier")->asString();
  const Value* bundle = record->find("bundleIdentifier");
  // An app whose bundle is absent or equal to its identity shrinks to a bare string: the Mail
  // record becomes "com.example.mail", without its version and name. If the two differ, both are
  // needed, so a small dictionary keeps them.
  if (!bundle || (bundle->asString() && *bundle->asString() == identity)) return Value(identity);
  return Value(
      Dictionary{{"iconType", Value("app")}, {"displayIdentifier", Value(identity)}, {"bundleIdentifier", *bundle}});
}

Value modernList(const Value& list) {
  Array converted;
  if (list.asArray()) {
    for (const Value& entry : *list.asArray()) converted.push_back(modernNode(entry));
  }
  return Value(std::move(converted));
}

}  // namespace

ApplyRequestDevice simulatedPhoneDevice() { return {"00008110-000A1B2C3D4E5F60", "iPhone15,2", "27.0.1", "24A100"}; }

ApplyRequestDevice emulatorDevice() { return {"00008150-000A1B2C3D4E5F60", "iPhone18,1", "27.0.1", "25A101"}; }

Dictionary applyDeviceDictionary(const ApplyRequestDevice& device) {
  return Dictionary{{"identifier", Value(device.identifier)},
                    {"model", Value(device.model)},
                    {"osVersion", Value(device.osVersion)},
                    {"osBuild", Value(device.osBuild)}};
}

// Both identifiers get the same ID, so modernNode() reduces such a record to a string.
Value applyAppRecord(const std::string& id, const std::string& name) {
  return Value(Dictionary{{"displayIdentifier", Value(id)},
                          {"bundleIdentifier", Value(id)},
                          {"bundleVersion", Value("1.0")},
                          {"displayName", Value(name)}});
}

Value applyBaselineState() {
  return Value(Array{
      dock(),
      Value(Array{app("com.example.notes"), app("com.example.maps"), toolsFolder(), Value(false),
                  app("com.example.photos")}),
      Value(Array{app("com.example.music"), app("com.example.camera"), Value(false), app("com.example.weather")}),
  });
}

// Differs from the baseline by a rotation of three apps: Music goes from page 1 to the first slot
// of page 0, Notes from there to the last slot of page 0, and Photos from that slot to the start
// of page 1. Everything else, the empty slots included, stays in place.
Value applyExpectedState() {
  return Value(Array{
      dock(),
      Value(Array{app("com.example.music"), app("com.example.maps"), toolsFolder(), Value(false),
                  app("com.example.notes")}),
      Value(Array{app("com.example.photos"), app("com.example.camera"), Value(false), app("com.example.weather")}),
  });
}

// Rows and columns must match the grid written beside the pins in makeModernPayload(), and the
// Dock limit of 4 is just filled by dock().
Value applyMetrics() {
  return Value(Dictionary{{"homeScreenIconMaxPages", Value::integer(15)},
                          {"homeScreenIconRows", Value::integer(6)},
                          {"homeScreenIconColumns", Value::integer(4)},
                          {"homeScreenIconDockMaxCount", Value::integer(4)}});
}

Value applyInventory() {
  Array records;
  for (const auto& [id, name] : applyApps()) records.push_back(Value(makeInventoryRecord(id, name)));
  return Value(std::move(records));
}

std::string applyPageUUID(size_t page) {
  // Page numbers stay far below 2^48, so the last group keeps its twelve digits.
  char text[48];
  // The page number is raised by one and written in hexadecimal: page 0 ends in 000000000001 and
  // page 14 in 00000000000f. The same page gives the same text each time, which lets identifiers
  // and metadata refer to each other.
  std::snprintf(text, sizeof text, "6f1c2d3e-4a5b-4c6d-8e7f-%012zx", page + 1);
  return text;
}

Dictionary modernFormOf(const Value& state) {
  Array pages;
  const Array* lists = state.asArray();
  if (lists) {
    // Starts at 1 because list 0 is the Dock and goes to `buttonBar`; the baseline's three lists
    // give two pages. A state that is empty or not an array gives an empty Dock and no pages.
    for (size_t index = 1; index < lists->size(); ++index) pages.push_back(modernList((*lists)[index]));
  }
  return Dictionary{{"buttonBar", lists && !lists->empty() ? modernList(lists->front()) : Value(Array{})},
                    {"iconLists", Value(std::move(pages))}};
}

std::vector<ApplyPagePins> defaultApplyPins() {
  // These are the first two slots of page 0 in applyExpectedState(), where Music has index 0 and
  // Maps index 1.
  return {ApplyPagePins{0, {{"com.example.music", 0}, {"com.example.maps", 1}}}};
}

Dictionary makeModernPayload(const Value& expected, const std::vector<ApplyPagePins>& pins) {
  Dictionary payload = modernFormOf(expected);
  Array identifiers;
  const size_t pages = payload.find("iconLists")->asArray()->size();
  for (size_t page = 0; page < pages; ++page) identifiers.push_back(Value(applyPageUUID(page)));
  Dictionary metadata;
  // Only pages with pins get metadata, while each page gets an identifier. With the default pins
  // and the expected state there are two identifiers and one metadata entry, for page 0. The page
  // index is not checked against the page count, so a pin entry past the end gets a key that is
  // not among the identifiers.
  for (const ApplyPagePins& page : pins) {
    Dictionary locations;
    for (const auto& [key, cell] : page.pins) locations.set(key, Value::integer(cell));
    metadata.set(applyPageUUID(page.page), Value(Dictionary{{"fixedLocations", Value(std::move(locations))},
                                                            {"fixedLocationsGridRows", Value::integer(6)},
                                                            {"fixedLocationsGridColumns", Value::integer(4)}}));
  }
  payload.set("listUniqueIdentifiers", Value(std::move(identifiers)));
  payload.set("listMetadata", Value(std::move(metadata)));
  return payload;
}

Dictionary makeApplyRequest(const ApplyRequestParts& parts) {
  // The parts are written as given and not compared with each other. A caller that changes
  // `expected` has to rebuild `modern` from it if the two are to agree, and can leave it alone to
  // get a mismatch.
  return Dictionary{{"schemaVersion", Value::integer(1)},
                    {"action", Value("apply")},
                    {"confirmWrite", Value(true)},
                    {"acceptRecoveryLimitations", Value(true)},
                    {"device", Value(applyDeviceDictionary(parts.device))},
                    {"baselineIconState", serialised(parts.baseline)},
                    {"metrics", serialised(parts.metrics)},
                    {"installedApps", serialised(parts.inventory)},
                    {"modernIconState", serialised(parts.modern)},
                    {"expectedReturnedOrder", serialised(parts.expected)}};
}

std::vector<uint8_t> makeApplyRequestFile(const ApplyRequestParts& parts) {
  return plist::writeBinary(Value(makeApplyRequest(parts)));
}

}  // namespace tessaloom::testing
