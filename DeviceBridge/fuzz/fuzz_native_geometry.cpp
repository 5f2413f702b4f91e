// The structural native-geometry witness check from outside. Each input starts from one
// sound witness (a Dock, two Home pages with apps, a small widget and two anchored
// folders, one of them with a UUID, on the 6-by-4 grid), with the draft, the modern pins,
// the folder location bindings, the metrics and a profile of page identities and
// operations that it accepts, mutates them, and runs validate_structural_native_geometry.
//
// Every call accepts, refuses with ApplyBridgeError, or ends in std::invalid_argument where
// an input breaks the form an earlier check of the Apply would have given it. Anything
// else escapes and is a finding.
//
// Input: byte 0 holds the options (bit 0: the request's raw baseline is written from the
// mutated baseline, else it stays the starting one; bit 1: the witness's baseline bytes
// are written from the mutated baseline); then 5-byte mutations: the kind, then four
// arguments.
//   kind 0-6: a structural edit of one value (0 the witness, 1 the baseline, 2 the draft,
//             3 the modern pins, 4 the bindings, 5 the metrics, 6 the profile): node, node,
//             operation, argument; with bit 3 of the kind byte set, an edit of the baseline
//             is made to the draft too;
//   kind 7:   a byte edit of the binary form of one value: which, offset, offset, edit.
#include <cstddef>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "DeviceBridge/common/plistlib.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/targets/native_geometry_witness.h"
#include "platform/plist/PlistCodec.h"
#include "platform/plist/PlistValue.h"
#include "test-support/PlistMutation.h"

using namespace tessaloom;
using plist::Array;
using plist::Dictionary;
using plist::Value;
namespace detail = tessaloom::gridcommit::detail;

namespace {

constexpr size_t WITNESS = 0;
constexpr size_t BASELINE = 1;
constexpr size_t DRAFT = 2;
constexpr size_t MODERN = 3;
constexpr size_t BINDINGS = 4;
constexpr size_t METRICS = 5;
constexpr size_t PROFILE = 6;
constexpr size_t VALUES = 7;

constexpr const char* U1 = "11111111-aaaa-4aaa-8aaa-aaaaaaaaaaaa";
constexpr const char* U2 = "22222222-bbbb-4bbb-8bbb-bbbbbbbbbbbb";

Value app(const char* id) { return Value(Dictionary{{"displayIdentifier", Value(id)}}); }

Value folder(const char* name, const std::vector<const char*>& children, const char* uuid) {
  Array page;
  for (const char* child : children) page.push_back(app(child));
  Dictionary record{
      {"listType", Value("folder")}, {"displayName", Value(name)}, {"iconLists", Value(Array{Value(std::move(page))})}};
  if (uuid != nullptr) record.set("uniqueIdentifier", Value(uuid));
  return Value(std::move(record));
}

Value raw(const Value& value) { return Value(common::plistlib::dumps(value, common::plistlib::Fmt::binary)); }

Value pins(std::initializer_list<std::pair<std::string, int64_t>> entries) {
  Dictionary map;
  for (const auto& [key, cell] : entries) map.set(key, Value::integer(cell));
  return Value(std::move(map));
}

Value pageMetadata(Value fixed) {
  return Value(Dictionary{{"fixedLocations", std::move(fixed)},
                          {"fixedLocationsGridRows", Value::integer(6)},
                          {"fixedLocationsGridColumns", Value::integer(4)}});
}

Value binding(const char* local, const char* uuid, const char* page, int64_t page_index, int64_t record_index,
              int64_t cell, const Value& record) {
  return Value(Dictionary{{"localFolderID", Value(local)},
                          {"uniqueIdentifier", Value(uuid)},
                          {"normalizedUUID", Value(uuid)},
                          {"pinKey", Value(std::string("folder:") + uuid)},
                          {"pageID", Value(page)},
                          {"pageIndex", Value::integer(page_index)},
                          {"row", Value::integer(cell / 4)},
                          {"column", Value::integer(cell % 4)},
                          {"cellIndex", Value::integer(cell)},
                          {"recordIndex", Value::integer(record_index)},
                          {"record", record},
                          {"expectedRawRecord", raw(record)}});
}

std::vector<Value> startingValues() {
  const Value work = folder("Work", {"C1", "C2"}, U1);
  const Value play = folder("Caf\xC3\xA9", {"C3"}, nullptr);
  const Value widget{
      Dictionary{{"iconType", Value("custom")}, {"displayIdentifier", Value("W1")}, {"gridSize", Value("small")}}};
  const Value baseline{Array{Value(Array{app("D1"), app("D2")}), Value(Array{app("A1"), app("A2"), work, widget}),
                             Value(Array{app("A3"), play, Value(false)})}};
  const Value witness{Dictionary{
      {"sourceCaptureID", Value("capture-1")},
      {"baselineIconState", raw(baseline)},
      {"baselinePageIDs", Value(Array{Value("P0"), Value("P1")})},
      {"fixedLocations", Value(Array{pins({{"A1", 0}, {"A2", 1}, {"W1", 4}}), pins({{"A3", 0}})})},
      {"changedAppIDs", Value(Array{})},
      {"folderAnchors", Value(Array{Value(Dictionary{{"localFolderID", Value("L-work")},
                                                     {"pageID", Value("P0")},
                                                     {"cellIndex", Value::integer(2)},
                                                     {"rawRecord", raw(work)},
                                                     {"observedChildAppIDs", Value(Array{Value("C1"), Value("C2")})}}),
                                    Value(Dictionary{{"localFolderID", Value("L-play")},
                                                     {"pageID", Value("P1")},
                                                     {"cellIndex", Value::integer(1)},
                                                     {"rawRecord", raw(play)}})})},
  }};
  const Value modern{Dictionary{
      {"listUniqueIdentifiers", Value(Array{Value("P0"), Value("P1")})},
      {"listMetadata",
       Value(Dictionary{{"P0", pageMetadata(pins({{"A1", 0}, {"A2", 1}, {"W1", 4}, {std::string("folder:") + U1, 2}}))},
                        {"P1", pageMetadata(pins({{"A3", 0}, {std::string("folder:") + U2, 1}}))}})},
  }};
  const Value bindings{Array{binding("L-work", U1, "P0", 0, 2, 2, work), binding("L-play", U2, "P1", 1, 1, 1, play)}};
  const Value metrics{
      Dictionary{{"homeScreenIconRows", Value::integer(6)}, {"homeScreenIconColumns", Value::integer(4)}}};
  const Value profile{Dictionary{{"baselinePageIDs", Value(Array{Value("P0"), Value("P1")})},
                                 {"draftPageIDs", Value(Array{Value("P0"), Value("P1")})},
                                 {"operations", Value(Array{Value("folderMembership")})}}};
  return {witness, baseline, baseline, modern, bindings, metrics, profile};
}

// Every key and string of the starting values, and the words the checks look for.
const testing::PlistMutator& mutator() {
  static const testing::PlistMutator kMutator = [] {
    std::set<std::string> texts{"",
                                "folder",
                                "custom",
                                "medium",
                                "large",
                                "folderMembership",
                                "widgetPlacement",
                                "existingFolderPlacement",
                                "folderCreationOrRemoval",
                                "appPlacement",
                                "withinPageAppOrder",
                                "crossPageAppMove",
                                "Cafe\xCC\x81",
                                "\xED\xA0\x80",
                                "folder:",
                                "11111111-AAAA-4AAA-8AAA-AAAAAAAAAAAA",
                                std::string(256, 'a')};
    for (const Value& value : startingValues()) testing::collectTexts(value, texts);
    return testing::PlistMutator(texts, {.smallIntegerBase = 4, .realDivisor = 2.0, .integerNudge = 6});
  }();
  return kMutator;
}

void byteEdit(Value& value, uint8_t o1, uint8_t o2, uint8_t edit) {
  std::vector<uint8_t> bytes;
  try {
    bytes = plist::writeBinary(value);
  } catch (const plist::PlistError&) {
    return;
  }
  if (bytes.empty()) return;
  testing::editBytes(bytes, o1, o2, edit);
  try {
    value = plist::read(bytes);
  } catch (const plist::PlistError&) {
  }
}

// The binary property list of `value`; the starting bytes when it has none.
Value rawOr(const Value& value, const Value& fallback) {
  try {
    return raw(value);
  } catch (const std::exception&) {
    return fallback;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const std::vector<Value> kStart = startingValues();
  static const Value kStartRaw = raw(kStart[BASELINE]);
  std::vector<Value> values = kStart;
  const uint8_t flags = data[0];
  for (size_t at = 1; at + 5 <= size; at += 5) {
    const uint8_t kind = data[at];
    const uint8_t a = data[at + 1], b = data[at + 2], c = data[at + 3], d = data[at + 4];
    if (kind % 8 < VALUES) {
      mutator().structuralEdit(values[kind % 8], a, b, c, d);
      if (kind % 8 == BASELINE && (kind & 8)) mutator().structuralEdit(values[DRAFT], a, b, c, d);
    } else {
      byteEdit(values[a % VALUES], b, c, d);
    }
  }
  const Value baseline_raw = (flags & 1) ? rawOr(values[BASELINE], kStartRaw) : kStartRaw;
  if ((flags & 2) && values[WITNESS].isDictionary()) {
    values[WITNESS].asDictionary()->set("baselineIconState", rawOr(values[BASELINE], kStartRaw));
  }
  const Dictionary* profile = values[PROFILE].asDictionary();
  const Value absent;  // false, for a field the profile lacks
  const Value* baseline_page_ids = profile ? profile->find("baselinePageIDs") : nullptr;
  const Value* draft_page_ids = profile ? profile->find("draftPageIDs") : nullptr;
  const Value* operation_list = profile ? profile->find("operations") : nullptr;
  gridcommit::NameSet operations;
  if (operation_list != nullptr && operation_list->isArray()) {
    for (const Value& operation : *operation_list->asArray()) {
      if (const std::string* name = operation.asString()) operations.insert(*name);
    }
  }
  static const Array kNoBindings;
  const Array& bindings = values[BINDINGS].isArray() ? *values[BINDINGS].asArray() : kNoBindings;
  try {
    detail::validate_structural_native_geometry(
        values[WITNESS], baseline_raw, values[BASELINE], values[DRAFT], baseline_page_ids ? *baseline_page_ids : absent,
        draft_page_ids ? *draft_page_ids : absent, values[MODERN], values[METRICS], operations, bindings);
  } catch (const gridcommit::ApplyBridgeError&) {
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
