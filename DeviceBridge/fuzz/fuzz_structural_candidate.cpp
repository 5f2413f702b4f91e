// The structural candidate check on authored targets from outside. Each input starts from
// the canonical authored target (a retained, a new, a restored captured and a removed
// folder, a medium widget, an app sent to the App Library), mutates the baseline and
// expected Home states, the modern payload and the profile (page identities, operations,
// folder locations and bindings), derives the folder locations and bindings from the
// result the way the authored-target path does, and runs validate_structural_candidate.
//
// Every call either accepts or refuses with ApplyBridgeError. Anything else escapes and is
// a finding.
//
// Input: byte 0 holds the options (bit 0 structural trial, bit 1 Library preservation,
// bit 2 trailing false normalisation, bit 3 no derived folder locations, bit 4 no derived
// bindings, bits 5-7 the reported grid: 0-4 rows 6 by columns 4, 5 none, 6 rows true,
// 7 rows 5); then 5-byte mutations: the kind, then four arguments.
//   kind 0-3: a structural edit (0 the baseline, 1 the expected state, 2 the modern
//             payload, 3 the profile): node, node, operation, argument; with bit 3 of the
//             kind byte set, an edit of the baseline is made to the expected state too;
//   kind 4:   a byte edit of the binary form of one of the four: which, offset, offset,
//             edit.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "DeviceBridge/gridcommit/authored/source_folder_bindings.h"
#include "DeviceBridge/gridcommit/authored/structural_candidate.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/state/state_basics.h"
#include "DeviceBridge/gridcommit/targets/folder_locations.h"
#include "platform/plist/PlistCodec.h"
#include "platform/plist/PlistValue.h"
#include "test-support/AuthoredTargetFixtures.h"
#include "test-support/PlistMutation.h"

using namespace tessaloom;
using plist::Array;
using plist::Dictionary;
using plist::Value;
namespace detail = tessaloom::gridcommit::detail;

namespace {

constexpr size_t BASELINE = 0;
constexpr size_t EXPECTED = 1;
constexpr size_t MODERN = 2;
constexpr size_t PROFILE = 3;

std::vector<Value> startingValues() {
  const testing::ApplyRequestParts parts = testing::authoredTargetParts();
  return {parts.baseline, parts.expected, parts.modern, Value(testing::authoredTargetProfile())};
}

// Every key and string of the starting values, and a few of the checks' own words: what
// a mutation writes in place of a key or a string.
const testing::PlistMutator& mutator() {
  static const testing::PlistMutator kMutator = [] {
    std::set<std::string> texts{"",
                                "folder",
                                "custom",
                                "app",
                                "dock",
                                "small",
                                "medium",
                                "large",
                                "listType",
                                "iconType",
                                "gridSize",
                                "uniqueIdentifier",
                                "pageTopology",
                                "widgetPlacement",
                                "dockOrder",
                                "folderName",
                                "ignored",
                                std::string(300, 'a'),
                                "\xC3\xA9",
                                "folder:"};
    for (const Value& value : startingValues()) testing::collectTexts(value, texts);
    return testing::PlistMutator(texts, {.smallIntegerBase = 8, .realDivisor = 2.0, .integerNudge = 4});
  }();
  return kMutator;
}

// A byte edit of the value's binary property list; the value stays as it was when the
// edited bytes no longer read.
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

const Value* field(const Value& profile, std::string_view key) {
  const Dictionary* fields = profile.asDictionary();
  return fields != nullptr ? fields->find(key) : nullptr;
}

// The operation names, when the profile's list is one of strings only.
std::optional<gridcommit::NameSet> operationNames(const Value* operations) {
  const Array* list = operations != nullptr ? operations->asArray() : nullptr;
  if (list == nullptr) return std::nullopt;
  gridcommit::NameSet names;
  for (const Value& name : *list) {
    if (!name.isString()) return std::nullopt;
    names.insert(*name.asString());
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const std::vector<Value> kStart = startingValues();
  std::vector<Value> values = kStart;
  const uint8_t flags = data[0];
  for (size_t at = 1; at + 5 <= size; at += 5) {
    const uint8_t kind = data[at];
    const uint8_t a = data[at + 1], b = data[at + 2], c = data[at + 3], d = data[at + 4];
    if (kind % 8 < 4) {
      Value& root = values[kind % 4];
      mutator().structuralEdit(root, a, b, c, d);
      if (kind % 4 == BASELINE && (kind & 8)) mutator().structuralEdit(values[EXPECTED], a, b, c, d);
    } else if (kind % 8 == 4) {
      byteEdit(values[a % 4], b, c, d);
    }
  }
  const Value& baseline = values[BASELINE];
  const Value& expected = values[EXPECTED];
  const Value& modern = values[MODERN];
  const Value& profile = values[PROFILE];
  const Value absent;  // false, for a field the profile lacks
  const Value* baseline_page_ids = field(profile, "baselinePageIDs");
  const Value* draft_page_ids = field(profile, "draftPageIDs");
  const Value* operations = field(profile, "operations");

  try {
    // What the authored-target path has settled before it asks for the candidate check:
    // valid states, page identity lists and operation names of strings.
    std::optional<Array> locations;
    std::optional<detail::AuthoredFolderBindings> bindings;
    const std::optional<gridcommit::NameSet> names = operationNames(operations);
    if (detail::valid_state(baseline) && detail::valid_state(expected) && draft_page_ids != nullptr &&
        baseline_page_ids != nullptr && names) {
      try {
        if (!(flags & 8)) {
          locations = detail::validate_structural_folder_locations(
              field(profile, "fixedFolderLocations"), expected, *draft_page_ids, Value::integer(6), Value::integer(4));
        }
        const Value* source = field(profile, "sourceFolderRecordBindings");
        const Value* captured = field(profile, "capturedSourceFolderRecordBindings");
        if (!(flags & 16) && locations && source != nullptr && captured != nullptr) {
          bindings = detail::validate_authored_target_source_folder_bindings(
              *source, baseline, expected, *baseline_page_ids, *draft_page_ids, *locations, *names, *captured);
        }
      } catch (const gridcommit::ApplyBridgeError&) {
        // The path would refuse here; the candidate check still meets what was derived.
      }
    }

    detail::StructuralCandidateOptions options;
    options.structural_trial = (flags & 1) != 0;
    options.library_preservation = (flags & 2) != 0;
    options.allow_trailing_false_normalization = (flags & 4) != 0;
    options.folder_locations = locations ? &*locations : nullptr;
    switch (flags >> 5) {
      case 5: break;
      case 6:
        options.grid_rows = Value(true);
        options.grid_columns = Value::integer(4);
        break;
      case 7:
        options.grid_rows = Value::integer(5);
        options.grid_columns = Value::integer(4);
        break;
      default: options.grid_rows = Value::integer(6); options.grid_columns = Value::integer(4);
    }
    if (bindings) {
      options.explicit_folder_matches = bindings->explicit_matches;
      options.restored_captured_folder_records = &bindings->restored_captured_folder_records;
    }
    detail::validate_structural_candidate(
        baseline, expected, modern, baseline_page_ids != nullptr ? *baseline_page_ids : absent,
        draft_page_ids != nullptr ? *draft_page_ids : absent, operations != nullptr ? *operations : absent, options);
  } catch (const gridcommit::ApplyBridgeError&) {
  }
  return 0;
}
