/*
 * Turns a layout, or one of its parts, into JSON and back, using the same key names in both
 * directions. The encoders are templates over the JSON type, so one body yields either sorted keys
 * or keys in the order they are assigned. Decoding goes through Reader, which checks the shape of
 * each object and carries the path walked so far; the first mismatch ends the whole decode with a
 * LayoutDecodeError naming that place. Only shape is checked here: ids may repeat or refer to
 * nothing, and cells may lie outside the grid.
 */
#include "TessaloomLayout/model/LayoutJson.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "platform/crypto/Base64.h"

namespace tessaloom::model {

// The message has to be built before the key is moved away. Members initialise in the order they
// are declared, so description_ must be declared ahead of key_.
LayoutDecodeError::LayoutDecodeError(std::string key)
    : description_("The layout could not be read at \"" + key + "\"."), key_(std::move(key)) {}

namespace {

using ordered = nlohmann::ordered_json;
using sorted = nlohmann::json;

// ---- encoding ----

template <class J>
J bytesJson(const Bytes& b) {
  // JSON has no byte type, so bytes travel as Base64 text and bytesOf reverses it. Apart from the
  // optional inventory, byte fields are written even when empty, because the decoder requires
  // their keys.
  return J(base64::encode(b.span()));
}

template <class J>
void putOptional(J& j, const char* key, const std::optional<std::string>& v) {
  // Leaves the key out instead of writing null. An empty string is still written, so it stays
  // distinct from absent text after a round trip.
  if (v) j[key] = *v;
}

template <class J>
J gridJson(const Grid& g) {
  J j = J::object();
  j["columns"] = g.columns;
  j["rows"] = g.rows;
  return j;
}

template <class J>
J cellsJson(const CellRect& c) {
  J j = J::object();
  j["column"] = c.column;
  j["row"] = c.row;
  j["width"] = c.width;
  j["height"] = c.height;
  return j;
}

template <class J>
J itemsJson(const std::vector<Item>& items) {
  J a = J::array();
  for (const auto& i : items) a.push_back(toJson<J>(i));
  return a;
}

template <class J>
J appJson(const App& app) {
  J j = J::object();
  j["id"] = app.id;
  putOptional(j, "bundleIdentifier", app.bundleIdentifier);
  putOptional(j, "displayName", app.displayName);
  j["opaqueState"] = bytesJson<J>(app.opaqueState);
  return j;
}

template <class J>
J folderJson(const Folder& f) {
  J j = J::object();
  j["id"] = f.id;
  putOptional(j, "displayName", f.displayName);
  J pages = J::array();
  for (const auto& page : f.pages) {
    J slots = J::array();
    // An empty slot becomes null so that later slots keep their positions: app a, a gap, app b is
    // written as ["a", null, "b"].
    for (const auto& slot : page) slots.push_back(slot ? J(*slot) : J(nullptr));
    pages.push_back(std::move(slots));
  }
  j["pages"] = std::move(pages);
  j["opaqueState"] = bytesJson<J>(f.opaqueState);
  return j;
}

template <class J>
J preservedJson(const PreservedItem& p) {
  J j = J::object();
  j["id"] = p.id;
  putOptional(j, "reportedSize", p.reportedSize);
  j["opaqueState"] = bytesJson<J>(p.opaqueState);
  return j;
}

template <class J>
J pageJson(const Page& p) {
  J j = J::object();
  j["id"] = p.id;
  putOptional(j, "customName", p.customName);
  j["visibility"] = rawValue(p.visibility);
  J placements = J::array();
  for (const auto& pl : p.placements) placements.push_back(toJson<J>(pl));
  j["placements"] = std::move(placements);
  j["unresolvedItems"] = itemsJson<J>(p.unresolvedItems);
  j["opaqueState"] = bytesJson<J>(p.opaqueState);
  return j;
}

// Takes the list type as a parameter so that the same loop serves plain vectors and the folders'
// shared list.
template <class J, class List, class F>
J arrayJson(const List& values, F each) {
  J a = J::array();
  for (const auto& v : values) a.push_back(each(v));
  return a;
}

// ---- decoding ----

template <class J>
class Reader {
 public:
  // Keeps a reference to the JSON value, so a Reader must not outlive the tree it reads. Anything
  // but an object is refused here, which lets the lookups below call find without checking again.
  Reader(const J& j, std::string path) : j_(j), path_(std::move(path)) {
    if (!j_.is_object()) throw LayoutDecodeError(path_);
  }

  // The root has an empty path, so its keys stand alone, as in "grid"; below it they are joined,
  // as in "pages[2].visibility".
  std::string keyPath(const char* key) const { return path_.empty() ? key : path_ + "." + key; }

  // Present and not null, or throws.
  const J& required(const char* key) const {
    auto it = j_.find(key);
    if (it == j_.end() || it->is_null()) throw LayoutDecodeError(keyPath(key));
    return *it;
  }
  // Null counts as absent. The value's type is left to the caller, so an optional key holding the
  // wrong type still throws rather than passing as missing.
  const J* optional(const char* key) const {
    auto it = j_.find(key);
    if (it == j_.end() || it->is_null()) return nullptr;
    return &*it;
  }

  std::string text(const char* key) const { return textOf(required(key), keyPath(key)); }
  std::optional<std::string> optionalText(const char* key) const {
    const J* v = optional(key);
    if (!v) return std::nullopt;
    return textOf(*v, keyPath(key));
  }
  int64_t integer(const char* key) const { return integerOf(required(key), keyPath(key)); }
  Bytes bytes(const char* key) const { return bytesOf(required(key), keyPath(key)); }
  const J& array(const char* key) const {
    const J& v = required(key);
    if (!v.is_array()) throw LayoutDecodeError(keyPath(key));
    return v;
  }
  Reader object(const char* key) const { return Reader(required(key), keyPath(key)); }
  const J& raw(const char* key) const { return required(key); }

  static std::string textOf(const J& v, const std::string& path) {
    if (!v.is_string()) throw LayoutDecodeError(path);
    return v.template get<std::string>();
  }
  static int64_t integerOf(const J& v, const std::string& path) {
    // The parser stores a non-negative whole number as unsigned and a negative one as signed, and
    // is_number_integer is true for both. So -3 returns here, while 6 goes on to the range check
    // below.
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.template get<int64_t>();
    if (v.is_number_unsigned()) {
      uint64_t u = v.template get<uint64_t>();
      // 9223372036854775807 is the largest value accepted; one more would turn negative in the
      // cast, so it throws. A number written as 4.0 is floating point, passes neither branch and
      // throws too.
      if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<int64_t>(u);
    }
    throw LayoutDecodeError(path);
  }
  static double numberOf(const J& v, const std::string& path) {
    // Unlike integerOf, this takes whole numbers as well, so 5 reads as 5.0.
    if (!v.is_number()) throw LayoutDecodeError(path);
    return v.template get<double>();
  }
  static Bytes bytesOf(const J& v, const std::string& path) {
    if (!v.is_string()) throw LayoutDecodeError(path);
    auto decoded = base64::decodeStrict(v.template get_ref<const std::string&>());
    if (!decoded) throw LayoutDecodeError(path);
    return Bytes(std::move(*decoded));
  }

 private:
  const J& j_;
  std::string path_;
};

// Nested lists chain their indexes, so a bad slot is reported as, say, "folders[1].pages[0][3]".
std::string indexed(const std::string& path, size_t i) { return path + "[" + std::to_string(i) + "]"; }

template <class J>
Item itemAt(const J& j, const std::string& path) {
  Reader<J> r(j, path);
  // The kind is settled before the id is read, so an item with both wrong is reported at its kind.
  auto kind = itemKindFromRaw(r.text("kind"));
  if (!kind) throw LayoutDecodeError(r.keyPath("kind"));
  return Item{*kind, r.text("id")};
}

template <class J>
std::vector<Item> itemsAt(const J& array, const std::string& path) {
  // Not every caller has been through Reader::array: the values inside observedItemsByPage arrive
  // unchecked, so the array test is needed here.
  if (!array.is_array()) throw LayoutDecodeError(path);
  std::vector<Item> items;
  items.reserve(array.size());
  for (size_t i = 0; i < array.size(); ++i) items.push_back(itemAt(array[i], indexed(path, i)));
  return items;
}

template <class J>
Grid gridAt(const J& j, const std::string& path) {
  Reader<J> r(j, path);
  Grid g;
  g.columns = r.integer("columns");
  g.rows = r.integer("rows");
  return g;
}

template <class J>
Placement placementAt(const J& j, const std::string& path) {
  Reader<J> r(j, path);
  Placement p;
  p.item = itemAt(r.raw("item"), r.keyPath("item"));
  // All four cell numbers are required. A missing width throws instead of falling back to
  // CellRect's default of 1.
  Reader<J> c = r.object("cells");
  p.cells.column = c.integer("column");
  p.cells.row = c.integer("row");
  p.cells.width = c.integer("width");
  p.cells.height = c.integer("height");
  auto origin = placementOriginFromRaw(r.text("origin"));
  if (!origin) throw LayoutDecodeError(r.keyPath("origin"));
  p.origin = *origin;
  return p;
}

// T occurs only in the return type and cannot be deduced, so callers spell out both J and T. Each
// element is handed over with its own indexed path, which is what lets an error point at one entry
// of a long list.
template <class J, class T, class F>
std::vector<T> listAt(const Reader<J>& r, const char* key, F each) {
  const J& a = r.array(key);
  std::vector<T> out;
  out.reserve(a.size());
  for (size_t i = 0; i < a.size(); ++i) out.push_back(each(a[i], indexed(r.keyPath(key), i)));
  return out;
}

template <class J>
App appAt(const J& j, const std::string& path) {
  Reader<J> r(j, path);
  App a;
  a.id = r.text("id");
  a.bundleIdentifier = r.optionalText("bundleIdentifier");
  a.displayName = r.optionalText("displayName");
  a.opaqueState = r.bytes("opaqueState");
  return a;
}

template <class J>
Folder folderAt(const J& j, const std::string& path) {
  Reader<J> r(j, path);
  Folder f;
  f.id = r.text("id");
  f.displayName = r.optionalText("displayName");
  const J& pages = r.array("pages");
  for (size_t p = 0; p < pages.size(); ++p) {
    std::string pagePath = indexed(r.keyPath("pages"), p);
    if (!pages[p].is_array()) throw LayoutDecodeError(pagePath);
    std::vector<std::optional<std::string>> slots;
    for (size_t s = 0; s < pages[p].size(); ++s) {
      const J& slot = pages[p][s];
      // Null is the only way to write an empty slot. An empty string is kept as a slot holding
      // that text, and any other type throws.
      if (slot.is_null()) {
        slots.emplace_back(std::nullopt);
      } else {
        slots.emplace_back(Reader<J>::textOf(slot, indexed(pagePath, s)));
      }
    }
    f.pages.push_back(std::move(slots));
  }
  f.opaqueState = r.bytes("opaqueState");
  return f;
}

template <class J>
PreservedItem preservedAt(const J& j, const std::string& path) {
  Reader<J> r(j, path);
  PreservedItem p;
  p.id = r.text("id");
  p.reportedSize = r.optionalText("reportedSize");
  p.opaqueState = r.bytes("opaqueState");
  return p;
}

template <class J>
Page pageAt(const J& j, const std::string& path) {
  Reader<J> r(j, path);
  Page p;
  p.id = r.text("id");
  p.customName = r.optionalText("customName");
  auto visibility = pageVisibilityFromRaw(r.text("visibility"));
  // "unknown" is itself one of the accepted names, not a fallback: unrecognised text throws rather
  // than becoming PageVisibility::unknown.
  if (!visibility) throw LayoutDecodeError(r.keyPath("visibility"));
  p.visibility = *visibility;
  p.placements = listAt<J, Placement>(r, "placements", placementAt<J>);
  p.unresolvedItems = itemsAt(r.array("unresolvedItems"), r.keyPath("unresolvedItems"));
  p.opaqueState = r.bytes("opaqueState");
  return p;
}

template <class J>
AcquisitionProvenance provenanceAt(const J& j, const std::string& path) {
  Reader<J> r(j, path);
  AcquisitionProvenance a;
  a.captureID = r.text("captureID");
  a.source = r.text("source");
  a.formatVersion = r.text("formatVersion");
  if (const J* v = r.optional("capturedAt")) a.capturedAt = Reader<J>::numberOf(*v, r.keyPath("capturedAt"));
  a.deviceModel = r.optionalText("deviceModel");
  a.osVersion = r.optionalText("osVersion");
  a.osBuild = r.optionalText("osBuild");
  a.observedPageOrder = listAt<J, std::string>(
      r, "observedPageOrder", [](const J& v, const std::string& p) { return Reader<J>::textOf(v, p); });
  const J& byPage = r.raw("observedItemsByPage");
  if (!byPage.is_object()) throw LayoutDecodeError(r.keyPath("observedItemsByPage"));
  // Filled as a plain map and moved into the shared member once, so the member is not touched
  // while entries are still being read and may throw.
  std::map<std::string, std::vector<Item>> items;
  for (auto it = byPage.begin(); it != byPage.end(); ++it) {
    // The page id becomes part of the error path, so a bad entry under page "p1" is reported below
    // "observedItemsByPage.p1".
    items[it.key()] = itemsAt(it.value(), r.keyPath("observedItemsByPage") + "." + it.key());
  }
  a.observedItemsByPage = std::move(items);
  a.observedDock = itemsAt(r.array("observedDock"), r.keyPath("observedDock"));
  // Optional only as a whole: once the grid is present, both columns and rows are required.
  if (const J* v = r.optional("reportedFolderGrid")) a.reportedFolderGrid = gridAt(*v, r.keyPath("reportedFolderGrid"));
  a.reportedMetrics = r.bytes("reportedMetrics");
  a.captureMetadata = r.bytes("captureMetadata");
  // A missing inventory leaves the field unset, which is a different state from an inventory of
  // zero bytes.
  if (const J* v = r.optional("installedAppInventory")) {
    a.installedAppInventory = Reader<J>::bytesOf(*v, r.keyPath("installedAppInventory"));
  }
  a.inventoryAppIDs = listAt<J, std::string>(r, "inventoryAppIDs",
                                             [](const J& v, const std::string& p) { return Reader<J>::textOf(v, p); });
  if (const J* v = r.optional("widgetAnchorsUnavailable")) {
    // Only a JSON true or false is accepted; 0 and 1 throw.
    if (!v->is_boolean()) throw LayoutDecodeError(r.keyPath("widgetAnchorsUnavailable"));
    a.widgetAnchorsUnavailable = v->template get<bool>();
  }
  return a;
}

template <class J>
Layout layoutAt(const J& j) {
  // Only the keys named below are looked up. Extra keys in the input are ignored, and they are
  // gone when the layout is encoded again.
  Reader<J> r(j, "");
  Layout l;
  if (const J* v = r.optional("acquisition")) l.acquisition = provenanceAt(*v, "acquisition");
  l.grid = gridAt(r.raw("grid"), "grid");
  l.dockCapacity = r.integer("dockCapacity");
  l.apps = listAt<J, App>(r, "apps", appAt<J>);
  l.folders = listAt<J, Folder>(r, "folders", folderAt<J>);
  l.widgets = listAt<J, PreservedItem>(r, "widgets", preservedAt<J>);
  l.unknownItems = listAt<J, PreservedItem>(r, "unknownItems", preservedAt<J>);
  l.pages = listAt<J, Page>(r, "pages", pageAt<J>);
  l.dock = itemsAt(r.array("dock"), "dock");
  l.bank = itemsAt(r.array("bank"), "bank");
  // Required even when no widget is banked, to match the encoder, which writes an empty object in
  // that case.
  const J& banked = r.raw("bankedWidgetPlacements");
  if (!banked.is_object()) throw LayoutDecodeError("bankedWidgetPlacements");
  std::map<std::string, Placement> placements;
  for (auto it = banked.begin(); it != banked.end(); ++it) {
    // The widget id joins the path, so a missing row for widget "w1" is reported as
    // "bankedWidgetPlacements.w1.cells.row".
    placements[it.key()] = placementAt(it.value(), "bankedWidgetPlacements." + it.key());
  }
  l.bankedWidgetPlacements = std::move(placements);
  l.opaqueState = r.bytes("opaqueState");
  return l;
}

}  // namespace

template <class J>
J toJson(const Item& item) {
  J j = J::object();
  j["kind"] = rawValue(item.kind);
  j["id"] = item.id;
  return j;
}

template <class J>
J toJson(const Placement& p) {
  J j = J::object();
  j["item"] = toJson<J>(p.item);
  j["cells"] = cellsJson<J>(p.cells);
  j["origin"] = rawValue(p.origin);
  return j;
}

template <class J>
J toJson(const AcquisitionProvenance& a) {
  J j = J::object();
  j["captureID"] = a.captureID;
  j["source"] = a.source;
  j["formatVersion"] = a.formatVersion;
  // A date that is NaN or infinite has no JSON number and is written as null, which the decoder
  // then reads as no date.
  if (a.capturedAt) j["capturedAt"] = *a.capturedAt;
  putOptional(j, "deviceModel", a.deviceModel);
  putOptional(j, "osVersion", a.osVersion);
  putOptional(j, "osBuild", a.osBuild);
  j["observedPageOrder"] = arrayJson<J>(a.observedPageOrder.get(), [](const std::string& s) { return J(s); });
  J byPage = J::object();
  for (const auto& [page, items] : *a.observedItemsByPage) byPage[page] = itemsJson<J>(items);
  j["observedItemsByPage"] = std::move(byPage);
  j["observedDock"] = itemsJson<J>(a.observedDock.get());
  if (a.reportedFolderGrid) j["reportedFolderGrid"] = gridJson<J>(*a.reportedFolderGrid);
  j["reportedMetrics"] = bytesJson<J>(a.reportedMetrics);
  j["captureMetadata"] = bytesJson<J>(a.captureMetadata);
  if (a.installedAppInventory) j["installedAppInventory"] = bytesJson<J>(*a.installedAppInventory);
  j["inventoryAppIDs"] = arrayJson<J>(a.inventoryAppIDs.get(), [](const std::string& s) { return J(s); });
  // Tests whether the flag is set at all, not its value: a stored false is written, and only an
  // unset flag is left out.
  if (a.widgetAnchorsUnavailable) j["widgetAnchorsUnavailable"] = *a.widgetAnchorsUnavailable;
  return j;
}

template <class J>
J toJson(const Layout& l) {
  J j = J::object();
  if (l.acquisition) j["acquisition"] = toJson<J>(*l.acquisition);
  j["grid"] = gridJson<J>(l.grid);
  j["dockCapacity"] = l.dockCapacity;
  j["apps"] = arrayJson<J>(l.apps.get(), appJson<J>);
  j["folders"] = arrayJson<J>(l.folders.get(), folderJson<J>);
  j["widgets"] = arrayJson<J>(l.widgets.get(), preservedJson<J>);
  j["unknownItems"] = arrayJson<J>(l.unknownItems.get(), preservedJson<J>);
  j["pages"] = arrayJson<J>(l.pages.get(), pageJson<J>);
  j["dock"] = itemsJson<J>(l.dock);
  j["bank"] = itemsJson<J>(l.bank);
  J banked = J::object();
  // The map iterates in id order, so these entries come out sorted by id even when the other keys
  // keep their assigned order.
  for (const auto& [id, placement] : *l.bankedWidgetPlacements) banked[id] = toJson<J>(placement);
  j["bankedWidgetPlacements"] = std::move(banked);
  j["opaqueState"] = bytesJson<J>(l.opaqueState);
  return j;
}

template <class J>
Layout layoutFromJson(const J& json) {
  return layoutAt(json);
}
// A part decoded by itself starts from an empty path, so its errors name keys relative to that
// part: "cells.row" for a lone placement, without the page it may belong to.
template <class J>
AcquisitionProvenance provenanceFromJson(const J& json) {
  return provenanceAt(json, "");
}
template <class J>
Item itemFromJson(const J& json) {
  return itemAt(json, "");
}
template <class J>
Placement placementFromJson(const J& json) {
  return placementAt(json, "");
}

// The template bodies live in this source file, so other files can link only against the
// instantiations made here. Supporting another JSON type, or exporting another function, needs an
// addition to this list.
#define TESSALOOM_LAYOUT_JSON(J)                                  \
  template J toJson<J>(const Layout&);                            \
  template J toJson<J>(const AcquisitionProvenance&);             \
  template J toJson<J>(const Item&);                              \
  template J toJson<J>(const Placement&);                         \
  template Layout layoutFromJson<J>(const J&);                    \
  template AcquisitionProvenance provenanceFromJson<J>(const J&); \
  template Item itemFromJson<J>(const J&);                        \
  template Placement placementFromJson<J>(const J&);
TESSALOOM_LAYOUT_JSON(sorted)
TESSALOOM_LAYOUT_JSON(ordered)
#undef TESSALOOM_LAYOUT_JSON

std::string encodeLayout(const Layout& layout, bool sortedKeys) {
  // Text in a layout is always UTF-8; replacing stray bytes keeps encoding from failing.
  constexpr auto replace = nlohmann::detail::error_handler_t::replace;
  return sortedKeys ? toJson<sorted>(layout).dump(-1, ' ', false, replace)
                    : toJson<ordered>(layout).dump(-1, ' ', false, replace);
}

Layout decodeLayout(std::string_view json) {
  // The last argument turns parser exceptions off, so broken JSON, including stray text after the
  // closing brace, yields a discarded value. The next line turns that into a LayoutDecodeError
  // with an empty key, and callers need not handle the library's own parse exceptions.
  ordered j = ordered::parse(json.begin(), json.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) throw LayoutDecodeError("");
  return layoutFromJson(j);
}

}  // namespace tessaloom::model
