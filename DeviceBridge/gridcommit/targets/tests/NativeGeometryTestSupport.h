// Builders the native geometry tests share, and one small structural scenario: a baseline
// of a Dock, two Home pages with apps, a small widget and two folders, its witness, a draft
// equal to it, the modern pins and the folder location bindings of that draft.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DeviceBridge/common/plistlib.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/entry/tests/GridcommitTestSupport.h"
#include "DeviceBridge/gridcommit/targets/folder_target_occupancy.h"
#include "DeviceBridge/gridcommit/targets/native_folder_anchors.h"
#include "DeviceBridge/gridcommit/targets/native_geometry_records.h"
#include "DeviceBridge/gridcommit/targets/native_geometry_witness.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::tests {

// What `outcome` gives for a call that ended in std::invalid_argument: an input that breaks
// the form an earlier check gives it, which is no refusal of the worker's own.
inline constexpr const char* MALFORMED_INPUT = "(std::invalid_argument)";

// The sentence of the ApplyBridgeError `call` threw, MALFORMED_INPUT, or ACCEPTED.
std::string outcome(const auto& call) {
  try {
    call();
  } catch (const ApplyBridgeError& error) {
    return error.what();
  } catch (const std::invalid_argument&) {
    return MALFORMED_INPUT;
  }
  return ACCEPTED;
}

using plist::Array;
using plist::Dictionary;
using plist::Value;

inline constexpr const char* U1 = "11111111-aaaa-4aaa-8aaa-aaaaaaaaaaaa";
inline constexpr const char* U1_UPPER = "11111111-AAAA-4AAA-8AAA-AAAAAAAAAAAA";
inline constexpr const char* U2 = "22222222-bbbb-4bbb-8bbb-bbbbbbbbbbbb";
inline constexpr const char* U3 = "33333333-cccc-4ccc-8ccc-cccccccccccc";

inline Value app(const std::string& id) { return Value(Dictionary{{"displayIdentifier", Value(id)}}); }

inline Value widget(const std::string& id, const char* size = "small") {
  return Value(Dictionary{{"iconType", Value("custom")}, {"displayIdentifier", Value(id)}, {"gridSize", Value(size)}});
}

inline Value folder(const std::string& name, const std::vector<std::string>& children, const char* uuid = nullptr) {
  Array page;
  for (const std::string& child : children) page.push_back(app(child));
  Dictionary record{
      {"listType", Value("folder")}, {"displayName", Value(name)}, {"iconLists", Value(Array{Value(std::move(page))})}};
  if (uuid != nullptr) record.set("uniqueIdentifier", Value(uuid));
  return Value(std::move(record));
}

inline Value raw(const Value& record) { return Value(common::plistlib::dumps(record, common::plistlib::Fmt::binary)); }

// A pin map.
inline Value pins(std::initializer_list<std::pair<std::string, int64_t>> entries) {
  Dictionary map;
  for (const auto& [key, cell] : entries) map.set(key, Value::integer(cell));
  return Value(std::move(map));
}

inline Value texts(std::initializer_list<const char*> items) {
  Array out;
  for (const char* item : items) out.emplace_back(item);
  return Value(std::move(out));
}

inline Value anchor(const std::string& local, const std::string& page, int64_t cell, const Value& record) {
  return Value(Dictionary{{"localFolderID", Value(local)},
                          {"pageID", Value(page)},
                          {"cellIndex", Value::integer(cell)},
                          {"rawRecord", raw(record)}});
}

// A folder location binding as the authored target's folder locations give it.
inline Value binding(const std::string& local, const std::string& uuid, const std::string& page, int64_t page_index,
                     int64_t record_index, int64_t cell, const Value& record, int64_t columns = 4) {
  return Value(Dictionary{{"localFolderID", Value(local)},
                          {"uniqueIdentifier", Value(uuid)},
                          {"normalizedUUID", Value(uuid)},
                          {"pinKey", Value("folder:" + uuid)},
                          {"pageID", Value(page)},
                          {"pageIndex", Value::integer(page_index)},
                          {"row", Value::integer(cell / columns)},
                          {"column", Value::integer(cell % columns)},
                          {"cellIndex", Value::integer(cell)},
                          {"recordIndex", Value::integer(record_index)},
                          {"record", record},
                          {"expectedRawRecord", raw(record)}});
}

// `dictionary` without `key`.
inline Dictionary without(const Dictionary& dictionary, std::string_view key) {
  Dictionary kept;
  for (const auto& [k, v] : dictionary) {
    if (k != key) kept.set(k, v);
  }
  return kept;
}

inline Value page_metadata(Value fixed, int64_t rows = 6, int64_t columns = 4) {
  return Value(Dictionary{{"fixedLocations", std::move(fixed)},
                          {"fixedLocationsGridRows", Value::integer(rows)},
                          {"fixedLocationsGridColumns", Value::integer(columns)}});
}

// The baseline: Dock [D1, D2]; page P0 [A1, A2, folder Work (C1, C2; U1), small widget W1];
// page P1 [A3, folder Play (C3; no UUID), false]; the 6-by-4 grid. Pins: A1 at 0, A2 at 1,
// W1 at 4 (cells 4, 5, 8, 9), Work at 2; A3 at 0, Play at 1. The draft starts equal to it,
// with the same page identifiers, no changed app and no operation.
struct NativeScenario {
  Value work = folder("Work", {"C1", "C2"}, U1);
  Value play = folder("Play", {"C3"});
  Value baseline =
      state({{app("D1"), app("D2")}, {app("A1"), app("A2"), work, widget("W1")}, {app("A3"), play, Value(false)}});
  Value expected = baseline;
  Value baseline_raw = raw(baseline);
  Array baseline_page_ids = {Value("P0"), Value("P1")};
  Array draft_page_ids = baseline_page_ids;
  Dictionary witness{
      {"sourceCaptureID", Value("capture-1")},
      {"baselineIconState", baseline_raw},
      {"baselinePageIDs", Value(baseline_page_ids)},
      {"fixedLocations", Value(Array{pins({{"A1", 0}, {"A2", 1}, {"W1", 4}}), pins({{"A3", 0}})})},
      {"changedAppIDs", Value(Array{})},
      {"folderAnchors", Value(Array{anchor("L-work", "P0", 2, work), anchor("L-play", "P1", 1, play)})},
  };
  Array bindings = {binding("L-work", U1, "P0", 0, 2, 2, work), binding("L-play", U2, "P1", 1, 1, 1, play)};
  Dictionary metadata{
      {"P0", page_metadata(pins({{"A1", 0}, {"A2", 1}, {"W1", 4}, {std::string("folder:") + U1, 2}}))},
      {"P1", page_metadata(pins({{"A3", 0}, {std::string("folder:") + U2, 1}}))},
  };
  Dictionary metrics{{"homeScreenIconRows", Value::integer(6)}, {"homeScreenIconColumns", Value::integer(4)}};
  NameSet operations;
  // The local identities of the source folder bindings the occupancy check is given; by
  // default those of the anchors.
  std::optional<std::vector<std::string>> source_locals;

  // A Home page of a state, counted from 0.
  static Array& page(Value& of, size_t n) { return *of.asArray()->at(n + 1).asArray(); }
  static Array& dock(Value& of) { return *of.asArray()->at(0).asArray(); }
  Array& anchors() { return *witness.valueAt(5).asArray(); }
  Dictionary& anchor_at(size_t n) { return *anchors().at(n).asDictionary(); }
  Dictionary& binding_at(size_t n) { return *bindings.at(n).asDictionary(); }
  Dictionary& pins_of(const char* page_id) {
    return *metadata.valueAt(page_id == std::string("P0") ? 0 : 1).asDictionary()->valueAt(0).asDictionary();
  }
  void set_witness(const std::string& key, Value value) { witness.set(key, std::move(value)); }
  void set_changed(std::initializer_list<const char*> ids) { witness.set("changedAppIDs", texts(ids)); }

  // After a change of the baseline: the request's and the witness's raw forms follow it.
  void rebase() {
    baseline_raw = raw(baseline);
    witness.set("baselineIconState", baseline_raw);
  }

  // Puts other records in place of the folders Work and Play, in the baseline, the draft,
  // the anchors and the bindings alike.
  void replace_folders(Value new_work, Value new_play) {
    work = std::move(new_work);
    play = std::move(new_play);
    page(baseline, 0)[2] = work;
    page(baseline, 1)[1] = play;
    expected = baseline;
    rebase();
    anchor_at(0).set("rawRecord", raw(work));
    anchor_at(1).set("rawRecord", raw(play));
    binding_at(0).set("record", work);
    binding_at(0).set("expectedRawRecord", raw(work));
    binding_at(1).set("record", play);
    binding_at(1).set("expectedRawRecord", raw(play));
  }

  Value modern() const {
    return Value(Dictionary{{"listUniqueIdentifiers", Value(draft_page_ids)}, {"listMetadata", Value(metadata)}});
  }

  // The sentence of the structural witness check, or ACCEPTED.
  std::string witness_error() const {
    const Value modern_value = modern();
    return outcome([&] {
      detail::validate_structural_native_geometry(Value(witness), baseline_raw, baseline, expected,
                                                  Value(baseline_page_ids), Value(draft_page_ids), modern_value,
                                                  Value(metrics), operations, bindings);
    });
  }

  // The sentence of the folder anchor check on the baseline and the 6-by-4 grid.
  std::string anchors_error(int64_t rows = 6, int64_t columns = 4) const {
    return outcome([&] {
      detail::validate_native_folder_anchors(Value(witness), baseline, Value(baseline_page_ids), Value::integer(rows),
                                             Value::integer(columns));
    });
  }

  // The sentence of the target occupancy check of the draft: its native records, the
  // modern pins of its pages as target pins, and the anchors' local identities as the
  // source folder bindings.
  std::string occupancy_error() const {
    Value flat = expected;
    for (size_t n = 1; n < flat.asArray()->size(); ++n) {
      Array kept;
      for (const Value& item : *flat.asArray()->at(n).asArray()) {
        const Dictionary* record = item.asDictionary();
        const Value* type = record ? record->find("listType") : nullptr;
        if (type == nullptr || !(*type == Value("folder"))) kept.push_back(item);
      }
      flat.asArray()->at(n) = Value(std::move(kept));
    }
    detail::FolderAnchorBindings sources;
    if (source_locals) {
      for (const std::string& local : *source_locals) sources.set(local, {});
    } else if (const Value* anchors = witness.find("folderAnchors")) {
      for (const Value& entry : *anchors->asArray())
        sources.set(*entry.asDictionary()->find("localFolderID")->asString(), {});
    }
    std::vector<std::string> draft_ids;
    for (const Value& id : draft_page_ids) draft_ids.push_back(*id.asString());
    detail::TargetPins target;
    for (const std::string& id : draft_ids) {
      const Value* detail = metadata.find(id);
      if (detail == nullptr) continue;
      for (const auto& [key, cell] : *detail->asDictionary()->find("fixedLocations")->asDictionary()) {
        target.set(key, detail::TargetPin{id, &cell});
      }
    }
    return outcome([&] {
      const detail::NativeGeometryRecords after = detail::native_geometry_records(flat, "draft");
      detail::validate_structural_folder_target_occupancy(Value(witness), baseline, expected, draft_ids, 6, 4, sources,
                                                          bindings, target, after, operations);
    });
  }
};

// One change of the scenario and the sentence it must give (empty: accepted).
struct ScenarioCase {
  const char* what;
  std::function<void(NativeScenario&)> change;
  std::string sentence;
};

// Runs each case on a fresh scenario through `check` (one of the scenario's error
// methods) and compares the sentence.
template <class Check>
void expectScenarios(const std::vector<ScenarioCase>& cases, Check check) {
  for (const ScenarioCase& c : cases) {
    NativeScenario scenario;
    c.change(scenario);
    EXPECT_EQ(check(scenario), c.sentence.empty() ? ACCEPTED : c.sentence) << c.what;
  }
}

}  // namespace tessaloom::gridcommit::tests
