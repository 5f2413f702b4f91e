/*
 * Carries out one device read as a single conversation. The entry point settles what needs no
 * device (identifier, limit, library paths), then runs `read_with` on handles that outlive it, so
 * a throw at any step leaves them reachable for release. `read_with` opens device, lockdown,
 * session, service and SpringBoard client in that order, because later steps use the earlier
 * handles, and gathers the data between two readings of identity and Home state. The envelope is
 * built after both pairs agree, so a caller gets a whole result or an exception.
 */
#include "DeviceBridge/transport/customization_read.h"

#include <exception>
#include <set>
#include <utility>

#include "DeviceBridge/common/typed_equal.h"
#include "DeviceBridge/evidence/inventory_read.h"
#include "DeviceBridge/transport/bounded_decode.h"
#include "DeviceBridge/transport/checked.h"
#include "DeviceBridge/transport/held_handles.h"
#include "DeviceBridge/transport/library_path_validation.h"
#include "DeviceBridge/transport/limits.h"
#include "DeviceBridge/transport/transport_error.h"
#include "platform/plist/PlistCodec.h"

namespace tessaloom::transport {

namespace {

using detail::DEVICE_STAGE;
using detail::VoidCell;

// These texts travel in TransportError as its stage. An inventory failure brings a stage of its
// own instead.
constexpr const char* LOCKDOWN_STAGE = "lockdown connection";
constexpr const char* SESSION_STAGE = "existing trusted session";
constexpr const char* SERVICE_STAGE = "SpringBoard service start";
constexpr const char* SPRINGBOARD_STAGE = "SpringBoard connection";
constexpr const char* ICON_STATE_STAGE = "icon-state read";
constexpr const char* METRICS_STAGE = "metrics response receive";
constexpr const char* ICON_STAGE = "icon PNG read";
constexpr const char* LAYOUT_STAGE = "layout consistency";
constexpr const char* IDENTITY_STAGE = "device identity";
constexpr const char* METADATA_STAGE = "device metadata consistency";
constexpr const char* SERIALIZATION_STAGE = "plist serialization";

// The phone's identity as one read saw it.
struct Identity {
  std::string udid;
  std::string productType;
  std::string productVersion;
  std::string buildVersion;
  // Compares all four fields, so a field added here joins the before-and-after check by itself.
  bool operator==(const Identity&) const = default;
};

// Null covers three cases: `dictionary` is no dictionary, the key is absent, or its value is not
// text. The result points into `dictionary`, which must outlive it.
const std::string* text_member(const plist::Value& dictionary, std::string_view key) {
  const plist::Dictionary* fields = dictionary.asDictionary();
  const plist::Value* value = fields ? fields->find(key) : nullptr;
  return value ? value->asString() : nullptr;
}

Identity read_identity(NativeBridge& native, void* lockdown, const std::string& udid) {
  Identity identity;
  identity.udid = native.unique_device_id(lockdown);
  // The match is exact, so the same identifier in another letter case is refused.
  if (identity.udid != udid) throw TransportError("The connected device is not the requested one.", IDENTITY_STAGE);
  std::optional<plist::Value> metadata = native.metadata(lockdown);
  const std::string* productType = metadata ? text_member(*metadata, "ProductType") : nullptr;
  const std::string* productVersion = metadata ? text_member(*metadata, "ProductVersion") : nullptr;
  const std::string* buildVersion = metadata ? text_member(*metadata, "BuildVersion") : nullptr;
  // Only a missing or non-text member fails here; an empty string passes.
  if (!productType || !productVersion || !buildVersion) {
    throw TransportError("The connected device did not report its model and software.", IDENTITY_STAGE);
  }
  identity.productType = *productType;
  identity.productVersion = *productVersion;
  identity.buildVersion = *buildVersion;
  return identity;
}

plist::Value decoded_state(const plist::Data& bytes) {
  try {
    return detail::decode_bounded_plist(bytes);
  } catch (const TransportError&) {
    // Replaces the decoder's general stage, so callers see that the Home state was the payload
    // that failed.
    throw TransportError("The Home state could not be read.", ICON_STATE_STAGE);
  }
}

plist::Data encoded(const plist::Value& value) {
  plist::Data bytes;
  try {
    bytes = plist::writeBinary(value);
  } catch (const std::exception&) {
    throw TransportError("A device value could not be serialised.", SERIALIZATION_STAGE);
  }
  // The size is known only once the value is serialised; exactly MAX_PAYLOAD_BYTES still passes.
  if (bytes.size() > static_cast<uint64_t>(MAX_PAYLOAD_BYTES)) {
    throw TransportError("A device value is over the payload limit.", SERIALIZATION_STAGE);
  }
  return bytes;
}

// Whether `identifier` is a bundle identifier the envelope's readers accept: at most 255
// bytes, two or more dot-separated components, each of ASCII letters, digits and hyphens.
// Apps under any other identifier (web clips, say) are not sampled and not listed.
bool listable_bundle_identifier(const std::string& identifier) {
  if (identifier.size() > 255) return false;
  size_t components = 0;
  size_t length = 0;
  // The added dot closes the last component through the same branch as the others. "com.app"
  // counts 2 and passes, "com" counts 1 and fails, and "com..app" or an empty string meets a dot
  // at length 0 and fails.
  for (char c : identifier + ".") {
    if (c == '.') {
      if (length == 0) return false;
      ++components;
      length = 0;
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') {
      ++length;
    } else {
      return false;
    }
  }
  return components >= 2;
}

// The identifier of an app record, or null for any other entry.
const std::string* app_identifier(const plist::Value& entry) {
  const plist::Dictionary* record = entry.asDictionary();
  // A record with a "listType" of any value is not an app; `collect_apps` then looks for its
  // pages.
  if (record == nullptr || record->contains("listType")) return nullptr;
  // A missing "iconType" is accepted, but one that is present must be the text "app".
  if (const plist::Value* type = record->find("iconType")) {
    if (type->asString() == nullptr || *type->asString() != "app") return nullptr;
  }
  // "bundleIdentifier" wins; "displayIdentifier" serves when the first is absent, empty or not
  // text.
  for (const char* key : {"bundleIdentifier", "displayIdentifier"}) {
    const plist::Value* value = record->find(key);
    if (value && value->asString() && !value->asString()->empty()) return value->asString();
  }
  return nullptr;
}

// The apps of a Home state whose icons may be sampled, each once, in the order they
// stand: the Dock, then the pages, folders' children where their folder stands.
void collect_apps(const plist::Value& entries, size_t depth, std::vector<std::string>& apps,
                  std::set<std::string>& seen) {
  const plist::Array* list = entries.asArray();
  // Anything but a list, or a list nested too deep, adds nothing and raises no error. With the
  // Home state at depth 0, a page is at 1, a folder's "iconLists" at 2 and a folder page at 3.
  if (list == nullptr || depth > MAX_DECODED_DEPTH) return;
  for (const plist::Value& entry : *list) {
    if (entry.isArray()) {
      collect_apps(entry, depth + 1, apps, seen);
    } else if (const std::string* identifier = app_identifier(entry)) {
      // A repeated identifier keeps its first position. An app whose identifier is not listable
      // also ends here and is dropped without a look for pages inside it.
      if (listable_bundle_identifier(*identifier) && seen.insert(*identifier).second) apps.push_back(*identifier);
    } else if (const plist::Dictionary* record = entry.asDictionary()) {
      if (const plist::Value* pages = record->find("iconLists")) collect_apps(*pages, depth + 1, apps, seen);
    }
  }
}

// The handles of one read, released in a fixed order whatever happened.
struct ReadHandles {
  VoidCell device;
  VoidCell lockdown;
  VoidCell service;
  VoidCell springboard;
  VoidCell session;

  // Releases every held handle, the SpringBoard client first and the session identifier
  // last, and flushes; false when any release failed (the others still run).
  bool release(NativeBridge& native) noexcept {
    // Clients go before what they were made from: the SpringBoard client before its service, and
    // both before lockdown and the device.
    return detail::release_handles(native, {{&springboard, &NativeBridge::free_sb},
                                            {&service, &NativeBridge::free_service},
                                            {&lockdown, &NativeBridge::free_lockdown},
                                            {&device, &NativeBridge::free_device},
                                            {&session, &NativeBridge::free}});
  }
};

// A native call can report 0 and still leave its cell empty, which `checked` does not notice; this
// stops the read before such a handle is used.
void require_held(const VoidCell& cell, const char* message, const char* stage) {
  if (!cell.held()) throw TransportError(message, stage);
}

plist::Dictionary read_with(NativeBridge& native, ReadHandles& handles, const std::string& udid, int64_t icon_limit,
                            bool include_installed_apps) {
  // Runs before any handle is obtained, so a failure here leaves nothing to release.
  std::string hostId = native.existing_host_id(udid);
  detail::checked(native.new_device(handles.device, udid, IDEVICE_LOOKUP_USBMUX), DEVICE_STAGE);
  require_held(handles.device, "USB device selection returned no handle.", DEVICE_STAGE);
  detail::checked(native.new_lockdown(handles.device.value, handles.lockdown, READ_CLIENT_LABEL), LOCKDOWN_STAGE);
  require_held(handles.lockdown, "Lockdown connection returned no handle.", LOCKDOWN_STAGE);
  // Stands before the session start, so a device refused here gets no session from this read.
  native.require_iphone(handles.lockdown.value);
  detail::IntCell ssl;
  detail::checked(native.start_session(handles.lockdown.value, hostId, handles.session, ssl), SESSION_STAGE);
  Identity before = read_identity(native, handles.lockdown.value, udid);

  detail::checked(native.start_service(handles.lockdown.value, SPRINGBOARD_SERVICE, handles.service), SERVICE_STAGE);
  require_held(handles.service, "SpringBoard service returned no descriptor.", SERVICE_STAGE);
  detail::checked(native.new_sb(handles.device.value, handles.service.value, handles.springboard), SPRINGBOARD_STAGE);
  require_held(handles.springboard, "SpringBoard connection returned no handle.", SPRINGBOARD_STAGE);

  // These bytes go into the envelope as received. The decoded form serves to pick the apps and to
  // compare with the second reading.
  plist::Data stateBytes = native.icon_state(handles.springboard.value);
  plist::Value state = decoded_state(stateBytes);

  plist::Value metrics = native.home_screen_metrics(handles.device.value, handles.lockdown.value);
  if (!metrics.isDictionary()) throw TransportError("SpringBoard metrics have an unsupported shape.", METRICS_STAGE);
  plist::Data metricsBytes = encoded(metrics);

  const std::vector<std::string> eligible = home_screen_bundle_identifiers(state);
  plist::Dictionary icons;
  plist::Array unavailable;
  // `icon_limit` must not be negative here: cast to unsigned, -1 would select all the apps. With 5
  // eligible apps, a limit of 3 selects 3 and a limit of 10 selects 5.
  size_t selected = std::min<uint64_t>(static_cast<uint64_t>(icon_limit), eligible.size());
  // Runs over all eligible apps, not just the selected ones, so that each ends up in exactly one
  // of `icons` and `unavailable`. With 5 apps and a limit of 3, the last two are listed as
  // unavailable without asking the phone.
  for (size_t i = 0; i < eligible.size(); ++i) {
    std::optional<plist::Data> png;
    if (i < selected) png = native.icon_png(handles.springboard.value, eligible[i]);
    if (png && png->size() > static_cast<uint64_t>(MAX_PAYLOAD_BYTES)) {
      throw TransportError("An app icon is over the payload limit.", ICON_STAGE);
    }
    // A missing or empty image is no failure: the app moves to the unavailable list, so `icons`
    // can hold fewer entries than `selected`.
    if (png && !png->empty()) {
      icons.set(eligible[i], plist::Value(std::move(*png)));
    } else {
      unavailable.push_back(plist::Value(eligible[i]));
    }
  }

  plist::Data inventoryBytes;
  // Stays false when no inventory is read; "installedInventorySource" then says "not-read", which
  // gives the false its meaning.
  bool repeatEqual = false;
  if (include_installed_apps) {
    try {
      evidence::InventoryEvidence inventory = evidence::read_installed_inventory(
          [&] { return native.browse_installed_apps(handles.device.value, handles.lockdown.value); },
          MAX_INSTALLED_APP_RECORDS);
      inventoryBytes = std::move(inventory.encoded);
      repeatEqual = inventory.repeat_equal;
    } catch (const evidence::InventoryError& e) {
      // Keeps the inventory's own message and stage, so callers have one exception type to handle
      // for both.
      throw TransportError(e.what(), e.stage());
    }
    // The inventory arrives already serialised and does not pass through `encoded`, so the limit
    // is applied again here.
    if (inventoryBytes.size() > static_cast<uint64_t>(MAX_PAYLOAD_BYTES)) {
      throw TransportError("The installed-app inventory is over the payload limit.", SERIALIZATION_STAGE);
    }
  } else {
    // An inventory that was not read is still a serialised empty list, so "installedApps" holds
    // property list bytes in either case.
    inventoryBytes = encoded(plist::Value(plist::Array{}));
  }

  // Comes after icons and inventory so that the two readings enclose them. Values are compared,
  // not bytes; a change undone before this point goes unnoticed.
  plist::Value stateAfter = decoded_state(native.icon_state(handles.springboard.value));
  if (!common::typed_equal(state, stateAfter)) {
    throw TransportError("The Home Screen changed during the read.", LAYOUT_STAGE);
  }
  Identity after = read_identity(native, handles.lockdown.value, udid);
  // `read_identity` has already refused a different identifier, so a mismatch here means the
  // model, version or build differs.
  if (!(after == before)) throw TransportError("The device metadata changed during the read.", METADATA_STAGE);

  plist::Dictionary metadata;
  metadata.set("UniqueDeviceID", plist::Value(before.udid));
  metadata.set("ProductType", plist::Value(before.productType));
  metadata.set("ProductVersion", plist::Value(before.productVersion));
  metadata.set("BuildVersion", plist::Value(before.buildVersion));
  // Records the limit as requested, not as applied: a limit of 10 with 5 eligible apps gives 10
  // here and 5 as the selected count.
  metadata.set("iconSampleLimit", plist::Value::integer(icon_limit));
  metadata.set("eligibleIconCount", plist::Value::integer(static_cast<int64_t>(eligible.size())));
  metadata.set("selectedIconCount", plist::Value::integer(static_cast<int64_t>(selected)));
  metadata.set("installedInventorySource", plist::Value(include_installed_apps ? INVENTORY_SOURCE : "not-read"));
  metadata.set("installedInventoryRepeatEqual", plist::Value(repeatEqual));

  // "iconState", "metrics" and "installedApps" are property lists serialised on their own, which a
  // reader must decode separately; "metadata" and "icons" are plain nested dictionaries.
  plist::Dictionary envelope;
  envelope.set("schemaVersion", plist::Value::integer(1));
  envelope.set("iconState", plist::Value(std::move(stateBytes)));
  envelope.set("metrics", plist::Value(std::move(metricsBytes)));
  envelope.set("metadata", plist::Value(std::move(metadata)));
  envelope.set("icons", plist::Value(std::move(icons)));
  envelope.set("unavailableBundleIdentifiers", plist::Value(std::move(unavailable)));
  envelope.set("installedApps", plist::Value(std::move(inventoryBytes)));
  return envelope;
}

}  // namespace

// A state that is not a list gives an empty result, not an error.
std::vector<std::string> home_screen_bundle_identifiers(const plist::Value& state) {
  std::vector<std::string> apps;
  std::set<std::string> seen;
  collect_apps(state, 0, apps, seen);
  return apps;
}

plist::Dictionary read_customization(const std::string& udid, const common::LibraryPaths& libraries, int64_t icon_limit,
                                     bool include_installed_apps) {
  return read_customization(udid, libraries, icon_limit, include_installed_apps, detail::make_native);
}

plist::Dictionary read_customization(const std::string& udid, const common::LibraryPaths& libraries, int64_t icon_limit,
                                     bool include_installed_apps, const NativeFactory& native_factory) {
  detail::require_usable_udid(udid);
  // Keeps negative limits away from the unsigned cast in `read_with`. Zero is valid and samples no
  // icons.
  if (icon_limit < 0) throw TransportError("The icon sample limit is invalid.", ICON_STAGE);
  detail::NativePaths paths = detail::validate_paths(libraries);
  return detail::converse_then_release<ReadHandles>(
      paths, native_factory, [&](NativeBridge& native, ReadHandles& handles) {
        return read_with(native, handles, udid, icon_limit, include_installed_apps);
      });
}

}  // namespace tessaloom::transport
