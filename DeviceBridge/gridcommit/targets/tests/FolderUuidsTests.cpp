/*
 * Checks how folder UUIDs are brought to one canonical lower case form and how a UUID is matched
 * against a set of identities. Text that is no UUID and text that is one in an unaccepted spelling
 * are refused with different messages, and the tables keep the two apart. The collision tests run
 * a single-call function and a FolderUuidCollisions object built over several sets on the same
 * cases, so both must give the same answers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/entry/tests/GridcommitTestSupport.h"
#include "DeviceBridge/gridcommit/targets/folder_uuids.h"

namespace tessaloom::gridcommit {
namespace {

using tests::errorOf;

using plist::Array;
using plist::Data;
using plist::Value;

// The UUID contains letters, so its two spellings really differ and a comparison that ignores the
// case rule would show up.
constexpr const char* kLower = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";
constexpr const char* kUpper = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
const std::string invalid = detail::FOLDER_UUID_INVALID_MESSAGE;
const std::string not_canonical = detail::FOLDER_UUID_NOT_CANONICAL_MESSAGE;

// Folds both outcomes into one string, the canonical UUID or the error message, so a case needs
// only one expected answer. "(accepted)" is what errorOf returns when nothing was thrown.
std::string normalized(const Value& value) {
  std::string out;
  const std::string error = errorOf([&] { out = detail::canonical_folder_uuid(value); });
  return error == "(accepted)" ? out : error;
}

// Letters must be all lower or all upper case, and the result is lower case either way. One letter
// of the other case, as in the final F or f, already makes the text non-canonical. Values that are
// not text, even an array holding a good UUID, are invalid.
TEST(CanonicalFolderUuid, AcceptsLowerOrUpperCanonicalFormsOnly) {
  const std::string lower = kLower;
  // The 32 digits without hyphens. One case replaces the first digit with a blank, which keeps the
  // length at 32 and still counts as parsed, not as invalid.
  const std::string digits = "e621e1f8c36c495a93fc0c247a3e6e5f";
  struct Case {
    Value value;
    std::string answer;
  };
  const Case cases[] = {
      {Value(lower), lower},
      {Value(kUpper), lower},
      {Value("00000000-0000-0000-0000-000000000000"), "00000000-0000-0000-0000-000000000000"},
      {Value("12345678-1234-1234-1234-123456789012"), "12345678-1234-1234-1234-123456789012"},
      // Parsed, but not written canonically.
      {Value("e621e1f8-c36c-495a-93fc-0c247a3e6e5F"), not_canonical},
      {Value("E621E1F8-C36C-495A-93FC-0C247A3E6E5f"), not_canonical},
      {Value(digits), not_canonical},
      {Value("{" + lower + "}"), not_canonical},
      {Value("urn:uuid:" + lower), not_canonical},
      {Value("urn:" + lower), not_canonical},
      {Value(" " + digits.substr(1)), not_canonical},
      // Not a UUID at all.
      {Value(lower.substr(0, 35)), invalid},
      {Value("g" + lower.substr(1)), invalid},
      {Value(lower + "0"), invalid},
      {Value(""), invalid},
      {Value::integer(0), invalid},
      {Value(true), invalid},
      {Value(Data{'a'}), invalid},
      {Value(Array{Value(lower)}), invalid},
  };
  for (const Case& c : cases) EXPECT_EQ(normalized(c.value), c.answer) << normalized(c.value);
}

TEST(FolderUuidCollision, SameUuidInEitherCaseOrTheWrittenTextCollides) {
  const std::string lower = kLower;
  const std::string upper = kUpper;
  struct Case {
    std::string identity;
    bool collides;
  };
  const Case cases[] = {
      {lower, true},
      {upper, true},
      {"folder:" + upper, true},
      {"folder:" + lower, true},
      {"folder:folder:" + lower, false},  // only one prefix goes
      {"{" + lower + "}", false},         // a UUID, but not canonical
      {"com.example.mail", false},
      {"00000000-0000-0000-0000-000000000000", false},
      {"", false},
  };
  for (const Case& c : cases) {
    const NameSet identities = {c.identity};
    // The UUID is given in lower case for both arguments, so the matches on upper case identities
    // can only come from comparing without regard to case.
    EXPECT_EQ(detail::folder_uuid_collides_with_identity(lower, lower, identities), c.collides) << c.identity;
    EXPECT_EQ(detail::FolderUuidCollisions({identities}).collides(lower, lower), c.collides) << c.identity;
  }
  EXPECT_FALSE(detail::folder_uuid_collides_with_identity(lower, lower, NameSet{}));

  // Over several sets, as their union.
  const NameSet apps = {"com.example.mail"};
  // The match sits only in the second set, in upper case and behind the prefix, so looking at the
  // first set alone would miss it.
  const NameSet widgets = {"folder:" + upper};
  EXPECT_TRUE(detail::FolderUuidCollisions({apps, widgets}).collides(lower, lower));
}

TEST(FolderUuidCollision, ElementsThatAreNotTextArePassedOver) {
  const std::string lower = kLower;
  // The last element wraps the very UUID being sought in an array, so a search that went into
  // nested values would wrongly report a collision.
  const Array identities = {Value::integer(1), Value(Data{'x'}), Value(true), Value(Array{Value(lower)})};
  EXPECT_FALSE(detail::folder_uuid_collides_with_identity(lower, lower, identities));
  // The integer in front must be skipped without ending the search, or the UUID behind it would
  // not be found.
  EXPECT_TRUE(detail::folder_uuid_collides_with_identity(lower, lower, Array{Value::integer(1), Value(kUpper)}));
}

}  // namespace
}  // namespace tessaloom::gridcommit
