// What the tests of the narrow Dock and folder profiles share: a request case's parts as a
// validator's arguments, the request check's verdict on a case, edits of a case in place,
// and the check that a validator left its inputs as they were.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DeviceBridge/common/typed_equal.h"
#include "DeviceBridge/gridcommit/entry/request_baseline.h"
#include "DeviceBridge/gridcommit/entry/tests/GridcommitTestSupport.h"
#include "platform/plist/PlistValue.h"
#include "test-support/ApplyRequestFixtures.h"
#include "test-support/ProfileRequestFixtures.h"

namespace tessaloom::gridcommit::tests {

// The names every profile test reads, for a test file's `using namespace tests;`.
using plist::Array;
using plist::Dictionary;
using plist::Value;
using testing::ProfileFixtureSize;
using testing::ProfileRequestCase;

// The sentence the request check refuses the request of `c` with, for the case's device,
// or ACCEPTED.
inline std::string requestRefusalOf(const testing::ProfileRequestCase& c) {
  const testing::ApplyRequestDevice& device = c.parts.device;
  return errorOf([&] {
    (void)detail::baseline_request_values(plist::Value(testing::makeProfileRequest(c)), device.identifier, device.model,
                                          device.osVersion);
  });
}

// A validator's arguments, taken from a request case; each validator reads the ones it
// takes.
struct ProfileInputs {
  plist::Value baseline;
  plist::Value expected;
  plist::Value modern;
  plist::Value profile;
  plist::Dictionary metrics;
  plist::Value inventory;
};

inline ProfileInputs inputsOf(const testing::ProfileRequestCase& c) {
  return ProfileInputs{c.parts.baseline, c.parts.expected, c.parts.modern, c.profile, *c.parts.metrics.asDictionary(),
                       c.parts.inventory};
}

// A row's inputs: `canonical` with `change` applied. When the change left the modern
// payload alone but changed the requested state, the payload is made again from the
// requested state, each direct Home app pinned where its page packs it.
inline ProfileInputs changedInputs(const ProfileInputs& canonical, const std::function<void(ProfileInputs&)>& change) {
  ProfileInputs in = canonical;
  change(in);
  if (!common::typed_equal(in.expected, canonical.expected) && common::typed_equal(in.modern, canonical.modern)) {
    in.modern = plist::Value(testing::makeModernPayload(in.expected, testing::plainPackedPins(in.expected)));
  }
  return in;
}

// Expects every input typed-equal to its copy taken before the validator ran.
inline void expectInputsUnchanged(const ProfileInputs& after, const ProfileInputs& before) {
  EXPECT_TRUE(common::typed_equal(after.baseline, before.baseline));
  EXPECT_TRUE(common::typed_equal(after.expected, before.expected));
  EXPECT_TRUE(common::typed_equal(after.modern, before.modern));
  EXPECT_TRUE(common::typed_equal(after.profile, before.profile));
  EXPECT_TRUE(common::typed_equal(plist::Value(after.metrics), plist::Value(before.metrics)));
  EXPECT_TRUE(common::typed_equal(after.inventory, before.inventory));
}

inline void expectInputsUnchanged(const testing::ProfileRequestCase& after, const testing::ProfileRequestCase& before) {
  expectInputsUnchanged(inputsOf(after), inputsOf(before));
}

// One row of a single-fault table: what it changes, the change made to a fresh case, and
// the sentence the validator gives for it (ACCEPTED for none).
struct CaseRow {
  const char* name;
  std::function<void(testing::ProfileRequestCase&)> change;
  std::string sentence;
};

// For each row: a case from `fresh` with the row's change; expects `verdict` to give the
// row's sentence for it and to leave it as it was.
inline void expectRowVerdicts(const std::vector<CaseRow>& rows,
                              const std::function<testing::ProfileRequestCase()>& fresh,
                              const std::function<std::string(const testing::ProfileRequestCase&)>& verdict) {
  for (const CaseRow& row : rows) {
    SCOPED_TRACE(row.name);
    testing::ProfileRequestCase c = fresh();
    row.change(c);
    const testing::ProfileRequestCase copy = c;
    EXPECT_EQ(verdict(c), row.sentence);
    expectInputsUnchanged(c, copy);
  }
}

// The value under `key`, to change in place; std::out_of_range when there is none.
inline plist::Value& member(plist::Dictionary& dictionary, std::string_view key) {
  for (size_t position = 0; position < dictionary.size(); ++position) {
    if (dictionary.entries()[position].first == key) return dictionary.valueAt(position);
  }
  throw std::out_of_range("no key " + std::string(key));
}

// The same in the dictionary `value`.
inline plist::Value& member(plist::Value& value, std::string_view key) { return member(*value.asDictionary(), key); }

// List `position` of a Home state, to change in place: 0 the Dock, 1 onward the pages.
inline plist::Array& list(plist::Value& state, size_t position) { return *(*state.asArray())[position].asArray(); }

inline plist::Dictionary& profileOf(testing::ProfileRequestCase& c) { return *c.profile.asDictionary(); }
inline plist::Dictionary& metricsOf(testing::ProfileRequestCase& c) { return *c.parts.metrics.asDictionary(); }

// Applies `change` to the baseline and to the expected state alike.
inline void inBoth(testing::ProfileRequestCase& c, const std::function<void(plist::Value&)>& change) {
  change(c.parts.baseline);
  change(c.parts.expected);
}

// A folder record named `name` with one page of `children`.
inline plist::Value folder(const std::string& name, plist::Array children) {
  return plist::Value(plist::Dictionary{{"listType", plist::Value("folder")},
                                        {"displayName", plist::Value(name)},
                                        {"iconLists", plist::Value(plist::Array{plist::Value(std::move(children))})}});
}

// The installed-app record of `id` in the decoded inventory list, to change in place;
// std::out_of_range when there is none.
inline plist::Dictionary& inventoryRecord(plist::Value& inventory, const std::string& id) {
  for (plist::Value& record : *inventory.asArray()) {
    plist::Dictionary& fields = *record.asDictionary();
    const plist::Value* bundle = fields.find("CFBundleIdentifier");
    if (bundle != nullptr && bundle->asString() != nullptr && *bundle->asString() == id) return fields;
  }
  throw std::out_of_range("no inventory record " + id);
}

inline plist::Dictionary& inventoryRecord(testing::ProfileRequestCase& c, const std::string& id) {
  return inventoryRecord(c.parts.inventory, id);
}

inline plist::Dictionary& inventoryRecord(ProfileInputs& in, const std::string& id) {
  return inventoryRecord(in.inventory, id);
}

}  // namespace tessaloom::gridcommit::tests
