/*
 * Builds a fixed phone layout and packs it into a change profile. One table of apps supplies the
 * names for the icon records and the installed-app inventory, and small helpers assemble those
 * records into pages. The baseline state is the root: the proposed and hydrated states are that
 * baseline plus one page, so they differ from it only there. The states, metrics and inventory are
 * then encoded separately as binary payloads, placed in the profile dictionary beside the device
 * identity, and written out as XML. Nothing is kept between calls, so repeated calls give equal
 * values.
 */
#include "DeviceBridge/gridscribe/tools/pinned_phone.h"

#include <string_view>
#include <utility>

#include "DeviceBridge/common/plistlib.h"
#include "platform/crypto/Sha256.h"

namespace tessaloom::gridscribe::tools {

namespace {

using plist::Array;
using plist::Dictionary;
using plist::Value;

// Must not appear in SHOWN_APPS: name_of() finds its name by falling through the table, and
// pinned_inventory() appends it after the table's records, so an entry there would list it twice.
constexpr std::string_view ADDED_APP = "com.google.photos";
constexpr std::string_view ADDED_APP_NAME = "Google Photos";

struct App {
  const char* identifier;
  const char* name;
};

// Every app the baseline shows, in Home order (Dock first, folder children in place).
constexpr App SHOWN_APPS[] = {
    {"com.example.phone", "Phone"},        {"com.example.mail", "Mail"},     {"com.example.messages", "Messages"},
    {"com.example.browser", "Browser"},    {"com.example.notes", "Notes"},   {"com.example.maps", "Maps"},
    {"com.example.calc", "Calc"},          {"com.example.clock", "Clock"},   {"com.example.weather", "Weather"},
    {"com.example.music", "Music"},        {"com.example.camera", "Camera"}, {"com.example.podcasts", "Podcasts"},
    {"com.example.books", "Books"},        {"com.example.news", "News"},     {"com.example.files", "Files"},
    {"com.example.translate", "Translate"}};

// An identifier outside the table gets the added app's name and no error, so a new baseline app
// has to be entered in SHOWN_APPS first. The returned view points to a string literal and stays
// valid.
std::string_view name_of(std::string_view identifier) {
  for (const App& app : SHOWN_APPS) {
    if (identifier == app.identifier) return app.name;
  }
  return ADDED_APP_NAME;
}

// An app record as SpringBoard reports it.
Value app(std::string_view identifier) {
  return Value(Dictionary{{"displayName", Value(std::string(name_of(identifier)))},
                          {"displayIdentifier", Value(std::string(identifier))},
                          {"bundleIdentifier", Value(std::string(identifier))},
                          {"bundleVersion", Value("1.0")}});
}

// Keeps the order given, which is the order of the icons on the page, in the Dock or in the
// folder.
Value apps(std::initializer_list<std::string_view> identifiers) {
  Array list;
  for (std::string_view identifier : identifiers) list.push_back(app(identifier));
  return Value(std::move(list));
}

// iconLists is a list of pages and each page is a list of records, hence the extra Array around
// the single page of two apps.
Value tools_folder() {
  return Value(Dictionary{{"listType", Value("folder")},
                          {"displayName", Value("Tools")},
                          {"iconLists", Value(Array{apps({"com.example.calc", "com.example.clock"})})}});
}

// The baseline with one more Home page holding `added` alone.
Value with_added_page(Value added) {
  // The outer array starts with the Dock, so the baseline has five entries and the new page
  // becomes entry 5, which is Home page index 4, the targetPageIndex of the profile. The baseline
  // is built afresh here, so changing it in place affects no other caller.
  Value state = pinned_baseline_state();
  state.asArray()->push_back(Value(Array{std::move(added)}));
  return state;
}

Value inventory_record(std::string_view identifier) {
  return Value(Dictionary{{"CFBundleIdentifier", Value(std::string(identifier))},
                          {"CFBundleDisplayName", Value(std::string(name_of(identifier)))},
                          {"CFBundleShortVersionString", Value("1.0")},
                          {"ApplicationType", Value("User")}});
}

}  // namespace

// The values are matched by position: identifier, model, osVersion, osBuild. All four are strings,
// so a swapped pair would still compile.
PinnedDevice pinned_device() { return {"00008150-000A1B2C3D4E5F60", "iPhone18,1", "27.0.1", "25A101"}; }

Value pinned_baseline_state() {
  // Copies the array out of the temporary Value, which is gone at the end of this statement; a
  // reference to it would dangle.
  Array page_one = *apps({"com.example.notes", "com.example.maps"}).asArray();
  page_one.push_back(tools_folder());
  // Takes a position on the page without being a record, so the weather app is the fifth entry and
  // code that walks a page meets a value that is no dictionary.
  page_one.push_back(Value(false));
  page_one.push_back(app("com.example.weather"));
  return Value(Array{
      apps({"com.example.phone", "com.example.mail", "com.example.messages", "com.example.browser"}),
      Value(std::move(page_one)),
      apps({"com.example.music", "com.example.camera", "com.example.podcasts"}),
      apps({"com.example.books", "com.example.news"}),
      apps({"com.example.files", "com.example.translate"}),
  });
}

// The added record leaves out the display name and version, so it is not equal to what app()
// builds for the same identifier. That difference is what separates this state from the hydrated
// one.
Value pinned_proposed_state() {
  return with_added_page(Value(Dictionary{{"displayIdentifier", Value(std::string(ADDED_APP))},
                                          {"bundleIdentifier", Value(std::string(ADDED_APP))}}));
}

Value pinned_hydrated_state() { return with_added_page(app(ADDED_APP)); }

// Counts are integers and lengths are reals, two distinct property list types, so changing 64.0 to
// an integer would change the encoded bytes. The baseline's four Dock apps already fill the Dock
// maximum.
Value pinned_metrics() {
  return Value(Dictionary{{"homeScreenIconColumns", Value::integer(4)},
                          {"homeScreenIconRows", Value::integer(6)},
                          {"homeScreenIconDockMaxCount", Value::integer(4)},
                          {"homeScreenIconMaxPages", Value::integer(15)},
                          {"homeScreenIconFolderColumns", Value::integer(3)},
                          {"homeScreenIconFolderRows", Value::integer(3)},
                          {"homeScreenIconFolderMaxPages", Value::integer(15)},
                          {"homeScreenIconWidth", Value::real(64.0)},
                          {"homeScreenIconHeight", Value::real(64.0)},
                          {"homeScreenWidth", Value::real(402.0)},
                          {"homeScreenHeight", Value::real(874.0)}});
}

Array pinned_inventory() {
  Array records;
  // Inside the loop app is the table entry and hides the function of that name. The 16 table
  // entries and the added app make 17 records.
  for (const App& app : SHOWN_APPS) records.push_back(inventory_record(app.identifier));
  records.push_back(inventory_record(ADDED_APP));
  return records;
}

// Sorted keys make the bytes independent of the order in which a dictionary was filled. The
// evidence identifier depends on this, as it is a digest of such bytes.
std::vector<uint8_t> encoded_payload(const Value& value) {
  return common::plistlib::dumps(value, common::plistlib::Fmt::binary, true);
}

Dictionary pinned_profile_document() {
  const PinnedDevice device = pinned_device();
  // Encoded once and used for both the digest and the proposedIconState entry, so the identifier
  // matches the stored bytes.
  const std::vector<uint8_t> proposal = encoded_payload(pinned_proposed_state());
  return Dictionary{
      {"schemaVersion", Value::integer(1)},
      {"targetPageIndex", Value::integer(4)},
      {"operations", Value(Array{Value("inventoryAppAddition")})},
      {"addedBundleIdentifier", Value(std::string(ADDED_APP))},
      {"restoreValidated", Value(false)},
      {"evidenceDispatchID", Value(crypto::sha256Hex(proposal).substr(0, 32))},
      {"device", Value(Dictionary{{"identifier", Value(device.identifier)},
                                  {"model", Value(device.model)},
                                  {"osBuild", Value(device.osBuild)},
                                  {"osVersion", Value(device.osVersion)}})},
      {"baselineIconState", Value(encoded_payload(pinned_baseline_state()))},
      {"proposedIconState", Value(proposal)},
      {"hydratedIconState", Value(encoded_payload(pinned_hydrated_state()))},
      {"metrics", Value(encoded_payload(pinned_metrics()))},
      {"installedApps", Value(encoded_payload(Value(pinned_inventory())))},
  };
}

// The outer document is XML while the payloads inside it are already binary property lists, so
// they appear as base64 data elements and a reader has to decode twice.
std::vector<uint8_t> pinned_profile_file() {
  return common::plistlib::dumps(Value(pinned_profile_document()), common::plistlib::Fmt::xml, true);
}

}  // namespace tessaloom::gridscribe::tools
