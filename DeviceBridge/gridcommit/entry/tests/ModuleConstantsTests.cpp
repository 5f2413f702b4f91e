/*
 * Pins the key sets, operation sets and text patterns of the module constants by size, membership
 * and object identity, so that an edit to one of them has to be repeated here on purpose. The
 * patterns are tried as whole-string matches, with near misses beside the accepted forms.
 */
#include <gtest/gtest.h>

#include "DeviceBridge/gridcommit/entry/module_constants.h"

namespace tessaloom::gridcommit {
namespace {

TEST(ModuleConstants, KeySetsAndAliases) {
  // Addresses are compared, not contents: these names must refer to one object, and an equal copy
  // would fail.
  EXPECT_EQ(&DOCK_EXCHANGE_QUALIFICATION_KEYS, &DOCK_ORDER_QUALIFICATION_KEYS);
  EXPECT_EQ(&FOLDER_NAME_QUALIFICATION_KEYS, &DOCK_ORDER_QUALIFICATION_KEYS);
  EXPECT_TRUE(DOCK_ORDER_QUALIFICATION_KEYS.contains("pageUUIDBindings"));
  EXPECT_FALSE(AUTHORED_TARGET_APPLY_KEYS.contains("pageUUIDBindings"));
  EXPECT_EQ(APPLY_REQUEST_KEYS.size(), 10u);
  // A key added for reads must be added for applies as well, since the read keys have to stay a
  // subset.
  for (const auto& key : READ_REQUEST_KEYS) EXPECT_TRUE(APPLY_REQUEST_KEYS.contains(key));
  EXPECT_EQ(DOCK_TRANSFER_APPLY_KEYS.size(), 12u);
  EXPECT_EQ(FOLDER_INTAKE_APPLY_KEYS.size(), 12u);
  EXPECT_EQ(FOLDER_REMOVAL_APPLY_KEYS.size(), 9u);
  EXPECT_EQ(FOLDER_REMOVAL_GENERAL_APPLY_KEYS.size(), 6u);
}

TEST(ModuleConstants, OperationSets) {
  EXPECT_EQ(STRUCTURAL_TRIAL_OPERATIONS, ORDINARY_AUTHORED_TARGET_OPERATIONS);
  // Unlike the aliases above, these two sets hold equal elements but must remain separate objects.
  EXPECT_NE(&STRUCTURAL_TRIAL_OPERATIONS, &ORDINARY_AUTHORED_TARGET_OPERATIONS);
  EXPECT_EQ(ALL_LAYOUT_OPERATIONS.size(), 13u);
  EXPECT_FALSE(ALL_LAYOUT_OPERATIONS.contains("inventoryAppAddition"));
  EXPECT_EQ(detail::PREFLIGHT_STAGES.size(), 21u);
  EXPECT_EQ(detail::PREFLIGHT_CATEGORIES.size(), 9u);
}

TEST(ModuleConstants, TextPatterns) {
  const std::string hex40(40, 'a');
  struct Case {
    std::string text;
    bool udid;
  };
  // Accepted are 40 hex digits in either case, or 8 hex digits, a dash and 16 more. The row with
  // the dash one place early has the same 25 characters but splits 7 and 17, so length alone does
  // not pass. The newline row catches a pattern whose end anchor tolerates a final line break.
  const Case cases[] = {
      {hex40, true},
      {std::string(40, 'F'), true},
      {"0123abCD-0123456789abcdef", true},
      {std::string(39, 'a'), false},
      {std::string(41, 'a'), false},
      {hex40 + "\n", false},
      {"0123abC-D0123456789abcdef", false},
      {"0123abCD-0123456789abcdeg", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(detail::matches_udid(c.text), c.udid) << c.text;

  EXPECT_TRUE(detail::matches_inventory_bundle_component("Ab-9"));
  // An underscore, a non-ASCII letter and a dot are each refused, as is an empty component.
  for (const char* bad : {"", "a_b", "caf\xc3\xa9", "a.b"})
    EXPECT_FALSE(detail::matches_inventory_bundle_component(bad)) << bad;
}

}  // namespace
}  // namespace tessaloom::gridcommit
