/*
 * Builds an Apply request in which a baseline Home state is rearranged into a target state, with
 * folders kept, removed, restored and created. Small helpers make the app, folder and widget
 * records, and the state functions arrange them into a Dock and pages. The profile serialises
 * folders from the same record functions, so its records match those in the states. Cell numbers
 * and UUIDs appear both in the payload's pins and in the profile's folder locations and have to
 * agree.
 */
#include "test-support/AuthoredTargetFixtures.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "test-support/InventoryFixtures.h"
#include "test-support/ReadEnvelopeFixtures.h"

namespace tessaloom::testing {

namespace {

using plist::Array;
using plist::Dictionary;
using plist::Value;

// The title is the name with its first letter raised by ASCII arithmetic, so `name` must not be
// empty and must start with a lower-case letter: "notes" gives "com.example.notes" titled "Notes".
Value app(const std::string& name) {
  std::string title = name;
  title.front() = static_cast<char>(title.front() - 'a' + 'A');
  return applyAppRecord("com.example." + name, title);
}

// All children go on a single inner page, hence the array within an array under "iconLists". A
// null `uuid` leaves the "uniqueIdentifier" key out altogether.
Value folder(const std::string& name, std::vector<std::string> children, const char* uuid) {
  Array page;
  for (const std::string& child : children) page.push_back(app(child));
  Dictionary record{
      {"listType", Value("folder")}, {"displayName", Value(name)}, {"iconLists", Value(Array{Value(std::move(page))})}};
  if (uuid != nullptr) record.set("uniqueIdentifier", Value(uuid));
  return Value(std::move(record));
}

Value dock() { return Value(Array{app("phone"), app("mail"), app("messages"), app("browser")}); }

Value firstPage() {
  return Value(Array{app("notes"), app("maps"), authoredToolsFolder(), app("photos"), authoredMediumWidget()});
}

// The apps of the baseline in Home order, folder children included.
const std::vector<std::string>& baselineApps() {
  // Built once and handed out by reference. Folder children stand where their folder does: calc
  // and clock come between maps and photos, news and stocks between books and files. The widget is
  // not an app and has no entry.
  static const std::vector<std::string> apps = {"phone",    "mail",  "messages", "browser", "notes",  "maps",
                                                "calc",     "clock", "photos",   "music",   "camera", "weather",
                                                "podcasts", "books", "news",     "stocks",  "files"};
  return apps;
}

// One folder location record: where the folder stands in the target and its returned record.
Value location(const char* localId, const char* uuid, size_t page, int64_t cell, const Value& record) {
  // Row and column are derived from the cell on a grid four wide: cell 2 gives row 0, column 2.
  return Value(Dictionary{{"localFolderID", Value(localId)},
                          {"uniqueIdentifier", Value(uuid)},
                          {"pageID", Value(applyPageUUID(page))},
                          {"row", Value::integer(cell / 4)},
                          {"column", Value::integer(cell % 4)},
                          {"cellIndex", Value::integer(cell)},
                          {"expectedRawRecord", serialised(record)}});
}

Value binding(const char* localId, const Value& record) {
  return Value(Dictionary{{"localFolderID", Value(localId)}, {"rawRecord", serialised(record)}});
}

Value pageMetadata(std::vector<std::pair<std::string, int64_t>> pins) {
  Dictionary locations;
  for (const auto& [key, cell] : pins) locations.set(key, Value::integer(cell));
  return Value(Dictionary{{"fixedLocations", Value(std::move(locations))},
                          {"fixedLocationsGridRows", Value::integer(6)},
                          {"fixedLocationsGridColumns", Value::integer(4)}});
}

std::string folderPin(const char* uuid) { return std::string("folder:") + uuid; }

// The modern form of a folder of the target, with the UUID its location gives it.
void setFolderUuid(Array& page, size_t index, const char* uuid) {
  Dictionary record = *page[index].asDictionary();
  record.set("uniqueIdentifier", Value(uuid));
  page[index] = Value(std::move(record));
}

}  // namespace

Value authoredToolsFolder() { return folder("Tools", {"calc", "clock"}, AUTHORED_TOOLS_UUID); }
Value authoredOldFolder() { return folder("Old", {"news", "stocks"}, AUTHORED_OLD_UUID); }
Value authoredGamesFolder() { return folder("Games", {"weather", "podcasts"}, AUTHORED_GAMES_UUID); }
Value authoredWorkFolder() { return folder("Work", {"music", "camera"}, nullptr); }

Value authoredMediumWidget() {
  return Value(Dictionary{
      {"iconType", Value("custom")}, {"gridSize", Value("medium")}, {"displayIdentifier", Value(AUTHORED_WIDGET_ID)}});
}

Value authoredBaselineState() {
  return Value(Array{dock(), firstPage(),
                     Value(Array{app("music"), app("camera"), app("weather"), app("podcasts"), app("books"),
                                 authoredOldFolder(), app("files")})});
}

Value authoredExpectedState() {
  return Value(
      Array{dock(), firstPage(),
            Value(Array{authoredWorkFolder(), authoredGamesFolder(), app("news"), app("stocks"), app("files")})});
}

Value authoredInventory() {
  Array records;
  for (const std::string& name : baselineApps()) {
    // The title is read back from the app record, so inventory and Home state cannot disagree on
    // it.
    records.push_back(
        Value(makeInventoryRecord("com.example." + name, *app(name).asDictionary()->find("displayName")->asString())));
  }
  return Value(std::move(records));
}

Dictionary authoredModernPayload() {
  Dictionary payload = modernFormOf(authoredExpectedState());
  Array pages = *payload.find("iconLists")->asArray();
  Array second = *pages[1].asArray();
  // Only Work needs its UUID put in here, because Tools and Games already carry theirs in the
  // expected state. Work is entry 0 of the second page, so reordering that page in
  // authoredExpectedState means changing this index too.
  setFolderUuid(second, 0, AUTHORED_WORK_UUID);
  pages[1] = Value(std::move(second));
  payload.set("iconLists", Value(std::move(pages)));
  payload.set("listUniqueIdentifiers", Value(Array{Value(applyPageUUID(0)), Value(applyPageUUID(1))}));
  Dictionary metadata;
  // Pins give cells, not list positions: the widget is fifth in the page's list (index 4) but
  // pinned at cell 8, which is row 2, column 0, and row 1 has no pins.
  metadata.set(applyPageUUID(0), pageMetadata({{"com.example.notes", 0},
                                               {"com.example.maps", 1},
                                               {folderPin(AUTHORED_TOOLS_UUID), 2},
                                               {"com.example.photos", 3},
                                               {AUTHORED_WIDGET_ID, 8}}));
  metadata.set(applyPageUUID(1), pageMetadata({{folderPin(AUTHORED_WORK_UUID), 0},
                                               {folderPin(AUTHORED_GAMES_UUID), 1},
                                               {"com.example.news", 2},
                                               {"com.example.stocks", 3},
                                               {"com.example.files", 4}}));
  payload.set("listMetadata", Value(std::move(metadata)));
  payload.set("ignored", Value(Array{Value(AUTHORED_LIBRARY_APP)}));
  return payload;
}

Dictionary authoredTargetProfile() {
  const Value pageIds(Array{Value(applyPageUUID(0)), Value(applyPageUUID(1))});
  // Old has a source binding but no location, since the target no longer holds it. Games is bound
  // as captured because the baseline has no such folder, and Work is new and has no binding. Cells
  // 2, 0 and 1 repeat the folder pins of authoredModernPayload.
  return Dictionary{
      {"operations", Value(Array{Value("appLibraryMembership"), Value("appPlacement"), Value("existingFolderPlacement"),
                                 Value("folderCreationOrRemoval"), Value("folderMembership")})},
      {"baselinePageIDs", pageIds},
      {"draftPageIDs", pageIds},
      {"sourceFolderRecordBindings",
       Value(Array{binding("local-tools", authoredToolsFolder()), binding("local-old", authoredOldFolder())})},
      {"capturedSourceFolderRecordBindings", Value(Array{binding("local-games", authoredGamesFolder())})},
      {"fixedFolderLocations", Value(Array{location("local-tools", AUTHORED_TOOLS_UUID, 0, 2, authoredToolsFolder()),
                                           location("local-work", AUTHORED_WORK_UUID, 1, 0, authoredWorkFolder()),
                                           location("local-games", AUTHORED_GAMES_UUID, 1, 1, authoredGamesFolder())})},
      {"capturedHomeIconState", serialised(authoredBaselineState())},
  };
}

ApplyRequestParts authoredTargetParts() {
  // Device and metrics keep their app-only defaults; the other four parts are replaced together
  // because they describe the same apps.
  ApplyRequestParts parts;
  parts.baseline = authoredBaselineState();
  parts.expected = authoredExpectedState();
  parts.inventory = authoredInventory();
  parts.modern = Value(authoredModernPayload());
  return parts;
}

Dictionary makeAuthoredTargetRequest(const ApplyRequestParts& parts, const Value& profile) {
  // The profile goes in as a nested value, not as serialised data like the five payloads.
  Dictionary request = makeApplyRequest(parts);
  request.set("authoredTargetApply", profile);
  return request;
}

}  // namespace tessaloom::testing
