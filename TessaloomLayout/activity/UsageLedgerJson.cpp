/*
 * Converts usage records to nlohmann JSON values and back. Writing goes through the toJson
 * overloads, with the snapshot overload turning each of its lists into an array. Reading creates a
 * Reader for each object, which checks value types and carries the path to the object, so an error
 * deep in a snapshot names the exact key. The per-record decoders serve both the single-record
 * entry points, which start from an empty path, and the snapshot lists, which pass paths such as
 * "apps[0]". Both directions must spell each key the same way, since the strings are repeated in
 * writer and reader.
 */
#include "TessaloomLayout/activity/UsageLedgerJson.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "platform/crypto/Base64.h"

namespace tessaloom::activity {

using namespace model;

// description_ is declared before key_ and so is initialised first, while key still holds its
// text. With the members the other way round, the sentence would be built from a string already
// moved from.
UsageRecordDecodeError::UsageRecordDecodeError(std::string key)
    : description_("The usage record could not be read at \"" + key + "\"."), key_(std::move(key)) {}

namespace {

using json = nlohmann::json;

// Writes no null for an absent value: the key is simply left out, which Reader::optional treats
// the same way.
void putOptional(json& j, const char* key, const std::optional<std::string>& value) {
  if (value) j[key] = *value;
}

// One JSON object being decoded; `path` names it in errors.
class Reader {
 public:
  // Checking for an object here lets the lookups below call find() by key without checking again.
  // The JSON value is held by reference, so it must outlive the Reader.
  Reader(const json& j, std::string path) : j_(j), path_(std::move(path)) {
    if (!j_.is_object()) throw UsageRecordDecodeError(path_);
  }

  // With path "events[2]" and key "startedAt" this gives "events[2].startedAt"; at the top level,
  // where the path is empty, it gives the key alone with no leading dot.
  std::string keyPath(const char* key) const { return path_.empty() ? key : path_ + "." + key; }

  std::string text(const char* key) const { return textOf(required(key), key); }
  std::optional<std::string> optionalText(const char* key) const {
    const json* v = optional(key);
    if (!v) return std::nullopt;
    return textOf(*v, key);
  }
  double date(const char* key) const { return dateOf(required(key), key); }
  std::optional<double> optionalDate(const char* key) const {
    const json* v = optional(key);
    if (!v) return std::nullopt;
    return dateOf(*v, key);
  }
  std::optional<Bytes> optionalBytes(const char* key) const {
    const json* v = optional(key);
    if (!v) return std::nullopt;
    if (!v->is_string()) throw UsageRecordDecodeError(keyPath(key));
    // get_ref avoids copying the text, but throws the library's own type error on a value that is
    // not a string, so the check above has to come first.
    auto decoded = base64::decodeStrict(v->get_ref<const std::string&>());
    if (!decoded) throw UsageRecordDecodeError(keyPath(key));
    return Bytes(std::move(*decoded));
  }
  const json& array(const char* key) const {
    const json& v = required(key);
    if (!v.is_array()) throw UsageRecordDecodeError(keyPath(key));
    return v;
  }

 private:
  // A null counts as present here. The caller's type check then refuses it, so a null and a
  // missing key both end in an error at the same path.
  const json& required(const char* key) const {
    auto it = j_.find(key);
    if (it == j_.end()) throw UsageRecordDecodeError(keyPath(key));
    return *it;
  }
  // The pointer refers into the document being read and is null both for a missing key and for an
  // explicit null.
  const json* optional(const char* key) const {
    auto it = j_.find(key);
    if (it == j_.end() || it->is_null()) return nullptr;
    return &*it;
  }
  std::string textOf(const json& v, const char* key) const {
    if (!v.is_string()) throw UsageRecordDecodeError(keyPath(key));
    return v.get<std::string>();
  }
  // Any JSON number will do, so a date written as the integer 5 is read as 5.0.
  double dateOf(const json& v, const char* key) const {
    if (!v.is_number()) throw UsageRecordDecodeError(keyPath(key));
    return v.get<double>();
  }

  const json& j_;
  std::string path_;
};

UsageDeviceIdentity deviceAt(const json& j, const std::string& path) {
  Reader r(j, path);
  UsageDeviceIdentity device;
  device.id = r.text("id");
  auto kind = deviceKindFromRaw(r.text("kind"));
  // Text that names no kind is an error; it does not fall back to Kind::unknown, which is read
  // only from the text "unknown".
  if (!kind) throw UsageRecordDecodeError(r.keyPath("kind"));
  device.kind = *kind;
  device.provenance = r.text("provenance");
  return device;
}

UsageSourceStatus statusAt(const json& j, const std::string& path) {
  Reader r(j, path);
  UsageSourceStatus status;
  status.source = r.text("source");
  status.deviceID = r.optionalText("deviceID");
  auto availability = availabilityFromRaw(r.text("availability"));
  if (!availability) throw UsageRecordDecodeError(r.keyPath("availability"));
  status.availability = *availability;
  status.checkedAt = r.date("checkedAt");
  return status;
}

UsageAppFact factAt(const json& j, const std::string& path) {
  Reader r(j, path);
  UsageAppFact fact;
  fact.deviceID = r.text("deviceID");
  fact.bundleIdentifier = r.optionalText("bundleIdentifier");
  fact.displayName = r.optionalText("displayName");
  fact.source = r.text("source");
  fact.observedAt = r.date("observedAt");
  fact.appInstanceID = r.optionalText("appInstanceID");
  fact.opaqueAppState = r.optionalBytes("opaqueAppState");
  return fact;
}

UsageEvent eventAt(const json& j, const std::string& path) {
  Reader r(j, path);
  UsageEvent event;
  event.source = r.text("source");
  event.sourceEventID = r.text("sourceEventID");
  event.deviceID = r.text("deviceID");
  event.bundleIdentifier = r.text("bundleIdentifier");
  event.startedAt = r.date("startedAt");
  event.endedAt = r.optionalDate("endedAt");
  return event;
}

// Calls `each` with every element and its own path, so element 2 of "events" is decoded under
// "events[2]". The first element that throws ends the whole list.
template <class T, class F>
std::vector<T> listAt(const Reader& r, const char* key, F each) {
  const json& array = r.array(key);
  std::vector<T> list;
  list.reserve(array.size());
  for (size_t i = 0; i < array.size(); ++i)
    list.push_back(each(array[i], r.keyPath(key) + "[" + std::to_string(i) + "]"));
  return list;
}

template <class T>
json arrayJson(const std::vector<T>& list) {
  // Starting from an explicit array makes an empty list come out as []. A default json value is
  // null, which Reader::array would refuse when reading it back.
  json a = json::array();
  for (const auto& record : list) a.push_back(toJson(record));
  return a;
}

}  // namespace

json toJson(const UsageDeviceIdentity& device) {
  json j = json::object();
  j["id"] = device.id;
  j["kind"] = rawValue(device.kind);
  j["provenance"] = device.provenance;
  return j;
}

json toJson(const UsageSourceStatus& status) {
  json j = json::object();
  j["source"] = status.source;
  putOptional(j, "deviceID", status.deviceID);
  j["availability"] = rawValue(status.availability);
  j["checkedAt"] = status.checkedAt;
  return j;
}

json toJson(const UsageAppFact& fact) {
  json j = json::object();
  j["deviceID"] = fact.deviceID;
  putOptional(j, "bundleIdentifier", fact.bundleIdentifier);
  putOptional(j, "displayName", fact.displayName);
  j["source"] = fact.source;
  j["observedAt"] = fact.observedAt;
  putOptional(j, "appInstanceID", fact.appInstanceID);
  if (fact.opaqueAppState) j["opaqueAppState"] = base64::encode(fact.opaqueAppState->span());
  return j;
}

json toJson(const UsageEvent& event) {
  json j = json::object();
  j["source"] = event.source;
  j["sourceEventID"] = event.sourceEventID;
  j["deviceID"] = event.deviceID;
  j["bundleIdentifier"] = event.bundleIdentifier;
  j["startedAt"] = event.startedAt;
  if (event.endedAt) j["endedAt"] = *event.endedAt;
  return j;
}

json toJson(const UsageLedgerSnapshot& snapshot) {
  json j = json::object();
  j["devices"] = arrayJson(snapshot.devices);
  j["sourceStatuses"] = arrayJson(snapshot.sourceStatuses);
  j["apps"] = arrayJson(snapshot.apps);
  j["events"] = arrayJson(snapshot.events);
  return j;
}

UsageDeviceIdentity usageDeviceIdentityFromJson(const json& j) { return deviceAt(j, ""); }
UsageSourceStatus usageSourceStatusFromJson(const json& j) { return statusAt(j, ""); }
UsageAppFact usageAppFactFromJson(const json& j) { return factAt(j, ""); }
UsageEvent usageEventFromJson(const json& j) { return eventAt(j, ""); }

// All four lists must be present, even if empty. They are decoded in this order, so with errors in
// both "devices" and "events" the one in "devices" is reported.
UsageLedgerSnapshot usageLedgerSnapshotFromJson(const json& j) {
  Reader r(j, "");
  UsageLedgerSnapshot snapshot;
  snapshot.devices = listAt<UsageDeviceIdentity>(r, "devices", deviceAt);
  snapshot.sourceStatuses = listAt<UsageSourceStatus>(r, "sourceStatuses", statusAt);
  snapshot.apps = listAt<UsageAppFact>(r, "apps", factAt);
  snapshot.events = listAt<UsageEvent>(r, "events", eventAt);
  return snapshot;
}

}  // namespace tessaloom::activity
