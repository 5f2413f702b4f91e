/*
 * Checks how a captured icon state and its metrics, both property lists, turn into a layout, and
 * which error each kind of bad input gives. Most tests build values with fixture helpers, encode
 * them and run the full import, while decoding, metrics parsing and the widget span check are also
 * called alone. The import works in a fixed order that several tests depend on: context, icon
 * state bytes, metrics, Dock, then pages. Input with two faults thus reports the one met first.
 * Ids made from the capture id, the kind and the position link pages, folders and widgets to the
 * observed items in the provenance.
 */
#include "TessaloomLayout/model/SpringBoardImporter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/plist/PlistCodec.h"
#include "test-support/IconStateFixtures.h"
#include "test-support/SpringBoardFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::model {
namespace {

namespace sb = testing::springboard;
using Code = SpringBoardImportError::Case;
using plist::Array;
using plist::Dictionary;
using plist::Value;
using testing::thrownError;

// A context that passes validation. The default id "abc" is the one idOf assumes, so a test that
// changes it must pass the same id to both.
SpringBoardImportContext contextWith(std::string captureID = "abc") {
  // The order is capture id, capture time, device model, system version and build. The last three
  // are all strings, so a swap would still compile.
  return {std::move(captureID), 700000000.5, "Phone1,1", "17.0", "21A329"};
}

// Runs the full import on binary encodings and lets its error escape. The default metrics mean 4
// columns, 6 rows, a Dock of 4 and no folder grid; `qualified` asks for widgets to start only at
// supported positions.
Layout importOf(const Value& iconState, const Dictionary& metrics = sb::metrics(), bool qualified = false,
                const std::string& captureID = "abc") {
  return SpringBoardImporter::importLayout(sb::binary(iconState), sb::binary(Value(metrics)), contextWith(captureID),
                                           qualified);
}

// Gives none when the import succeeds and drops the layout, so it suits tests that care only about
// the outcome.
std::optional<SpringBoardImportError> importErrorOf(const Value& iconState, const Dictionary& metrics = sb::metrics(),
                                                    bool qualified = false) {
  return thrownError<SpringBoardImportError>([&] { importOf(iconState, metrics, qualified); });
}

// The call failed with `expected`, or succeeded when `expected` is none.
void expectOutcome(const std::optional<SpringBoardImportError>& error, const std::optional<Code>& expected) {
  // A failed ASSERT leaves only this helper, not the calling test, so a table loop goes on to its
  // next case. It also guards the dereference of `expected` below.
  ASSERT_EQ(error.has_value(), expected.has_value()) << (error ? error->description() : "no error");
  if (error) {
    EXPECT_EQ(error->errorCase(), *expected);
  }
}

// Builds the expected id independently of the importer: idOf("page", "page-0") is
// "springboard2:3:abc:page:page-0". The number is the capture id's length in bytes, which marks
// where the id ends even if it contains a colon.
std::string idOf(std::string_view kind, std::string_view key, std::string_view captureID = "abc") {
  return "springboard2:" + std::to_string(captureID.size()) + ":" + std::string(captureID) + ":" + std::string(kind) +
         ":" + std::string(key);
}

Value rec(Dictionary record) { return Value(std::move(record)); }

// Works on a copy, so a shared base record stays unchanged; the key is added or its value
// replaced.
Dictionary with(Dictionary record, const std::string& key, Value value) {
  record.set(key, std::move(value));
  return record;
}

// --- Error texts ------------------------------------------------------------------

TEST(SpringBoardImportErrorTest, DescriptionsMatchByteForByte) {
  // The multiplication sign is spelled as its two UTF-8 bytes because the comparison is by bytes.
  // The packing error receives nothing but a page number, so "4 × 6" is fixed text; this agrees
  // with widget positions being restricted on that grid alone.
  const std::vector<std::pair<SpringBoardImportError, std::string>> cases = {
      {SpringBoardImportError::qualifiedWidgetPackingUnavailable(3),
       "Home page 3 cannot fit its returned items in order within the reported 4 \xC3\x97 6 grid using supported "
       "widget positions. No items were moved to another page or reordered. This capture cannot produce a "
       "supported starting draft."},
      {SpringBoardImportError(Code::invalidContext), "The capture metadata is invalid."},
      {SpringBoardImportError(Code::invalidPropertyList), "A captured property list could not be read."},
      {SpringBoardImportError(Code::resourceLimitExceeded), "A captured property list exceeds safe import limits."},
      {SpringBoardImportError(Code::unsupportedPropertyListFormat),
       "The captured property list format is unsupported."},
      {SpringBoardImportError(Code::malformedShape), "The captured layout has an unsupported structure."},
      {SpringBoardImportError(Code::invalidMetrics), "The captured Home Screen metrics are invalid."},
      {SpringBoardImportError(Code::ambiguousDefinitions), "The captured layout contains ambiguous item identities."},
      {SpringBoardImportError(Code::unsupportedFolderChild), "A folder contains an unsupported item."},
      {SpringBoardImportError(Code::unsupportedDockItem), "The Dock contains an unsupported item."},
      {SpringBoardImportError(Code::capacityExceeded), "The captured layout exceeds a reported container capacity."},
  };
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(error.description(), text);
    EXPECT_STREQ(error.what(), text.c_str());
  }
}

TEST(SpringBoardImportErrorTest, EqualityComparesCaseAndPage) {
  using E = SpringBoardImportError;
  EXPECT_EQ(E::qualifiedWidgetPackingUnavailable(2), E::qualifiedWidgetPackingUnavailable(2));
  // The page takes part in equality, so two packing errors for different pages are different
  // errors.
  EXPECT_NE(E::qualifiedWidgetPackingUnavailable(2), E::qualifiedWidgetPackingUnavailable(3));
  EXPECT_EQ(E(Code::malformedShape), E(Code::malformedShape));
  EXPECT_NE(E(Code::malformedShape), E(Code::capacityExceeded));
  // The number comes back as given and is already one-based, so callers must not add one again.
  EXPECT_EQ(E::qualifiedWidgetPackingUnavailable(12).page(), 12);
}

// --- Context ----------------------------------------------------------------------

TEST(SpringBoardImportContextTest, ValidationTable) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::string b256(256, 'x');
  const std::string b257(257, 'x');
  // "é" is two bytes: 128 of them make 256 bytes, one more makes 258.
  std::string e128;
  for (int i = 0; i < 128; ++i) e128 += "\xC3\xA9";
  struct Case {
    const char* name;
    SpringBoardImportContext context;
    bool valid;
  };
  // The 256-byte limit holds for all four strings and counts bytes, not characters. Only the
  // capture id must contain something other than blanks, where U+2003 counts as a blank; a padded
  // id passes, and so do a blank model and an empty version or build. The time may be missing,
  // zero or negative but must be finite.
  const std::vector<Case> cases = {
      {"plain", {"abc", std::nullopt, std::nullopt, std::nullopt, std::nullopt}, true},
      {"all facts", {"abc", 0.0, "m", "v", "b"}, true},
      {"empty id", {"", std::nullopt, std::nullopt, std::nullopt, std::nullopt}, false},
      {"blank id", {" \t\n\u2003", std::nullopt, std::nullopt, std::nullopt, std::nullopt}, false},
      {"id padded with blanks", {"  abc\n", std::nullopt, std::nullopt, std::nullopt, std::nullopt}, true},
      {"id of 256 bytes", {b256, std::nullopt, std::nullopt, std::nullopt, std::nullopt}, true},
      {"id of 257 bytes", {b257, std::nullopt, std::nullopt, std::nullopt, std::nullopt}, false},
      {"id of 256 bytes in 128 scalars", {e128, std::nullopt, std::nullopt, std::nullopt, std::nullopt}, true},
      {"id of 258 bytes in 129 scalars",
       {e128 + "\xC3\xA9", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
       false},
      {"NaN time", {"abc", std::nan(""), std::nullopt, std::nullopt, std::nullopt}, false},
      {"infinite time", {"abc", inf, std::nullopt, std::nullopt, std::nullopt}, false},
      {"negative time", {"abc", -1e9, std::nullopt, std::nullopt, std::nullopt}, true},
      {"model of 256 bytes", {"abc", std::nullopt, b256, std::nullopt, std::nullopt}, true},
      {"model of 257 bytes", {"abc", std::nullopt, b257, std::nullopt, std::nullopt}, false},
      {"blank model", {"abc", std::nullopt, " ", "", ""}, true},
      {"version of 257 bytes", {"abc", std::nullopt, std::nullopt, b257, std::nullopt}, false},
      {"build of 257 bytes", {"abc", std::nullopt, std::nullopt, std::nullopt, b257}, false},
  };
  // An empty Dock and one empty page import without error, so a failure below can only come from
  // the context.
  const auto iconState = sb::binary(sb::iconState({}, {{}}));
  const auto metrics = sb::binary(Value(sb::metrics()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each context is tried twice, directly and through the import. This shows that the import
    // applies the same validation and reports it as invalidContext.
    const auto error = thrownError<SpringBoardImportError>([&] { c.context.validate(); });
    EXPECT_EQ(error.has_value(), !c.valid);
    const auto importError = thrownError<SpringBoardImportError>(
        [&] { SpringBoardImporter::importLayout(iconState, metrics, c.context, true); });
    if (c.valid) {
      EXPECT_FALSE(importError.has_value());
    } else {
      ASSERT_TRUE(importError.has_value());
      EXPECT_EQ(importError->errorCase(), Code::invalidContext);
    }
  }
}

TEST(SpringBoardImportContextTest, ContextIsCheckedBeforeTheData) {
  const SpringBoardImportContext blank{"", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  const auto error =
      thrownError<SpringBoardImportError>([&] { SpringBoardImporter::importLayout({}, {}, blank, false); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->errorCase(), Code::invalidContext);
}

// --- Decoding bounds --------------------------------------------------------------

Value arrayOfFalse(size_t count) { return Value(Array(count, Value(false))); }

// The keys "k0", "k1" and so on are distinct, so each adds an entry. In the node count a
// dictionary of n entries weighs 1 + 2n: itself, its keys and its values.
Value dictionaryOf(size_t entries) {
  Dictionary d;
  for (size_t i = 0; i < entries; ++i) d.set("k" + std::to_string(i), Value(false));
  return Value(std::move(d));
}

TEST(SpringBoardDecodeTest, BoundsAndFormatsTable) {
  // A small limit for the cases about byte size. Cases about depth, node count or string length
  // use 1 MiB (1 << 20) or more, so that the size check does not decide them first.
  const size_t limit = 1000;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t limit;
    std::optional<Code> error;
  };
  // 32,768 bytes is the longest accepted string or key. Each is paired with one a single byte
  // longer, and an overlong string gives a different error from an overlong key.
  const std::string s32768(32'768, 's');
  const std::string s32769(32'769, 's');
  const auto bytesOf = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  // Empty input counts as a resource limit error and not as an unreadable list. For nodes, the
  // root plus 99,999 elements makes exactly 100,000, which passes, and one more element fails.
  // With entries, 50,000 of them give 1 + 1 + 100,000 = 100,002. The limits on depth, nodes and
  // strings must hold for the binary and the XML form alike, since both reach the same walk over
  // the values.
  std::vector<Case> cases = {
      {"empty", {}, limit, Code::resourceLimitExceeded},
      {"exactly the limit", sb::xmlOfSize(Value(Array{}), limit), limit, std::nullopt},
      {"one byte past the limit", sb::xmlOfSize(Value(Array{}), limit + 1), limit, Code::resourceLimitExceeded},
      {"old text format", bytesOf("{ a = b; }"), limit, Code::unsupportedPropertyListFormat},
      {"old text array", bytesOf("(a, b)"), limit, Code::unsupportedPropertyListFormat},
      {"not a property list", bytesOf("\x01\x02\x03"), limit, Code::invalidPropertyList},
      {"broken XML", bytesOf("<?xml version=\"1.0\"?><plist><array>"), limit, Code::invalidPropertyList},
      {"truncated binary", std::vector<uint8_t>{'b', 'p', 'l', 'i', 's', 't', '0', '0', 0x08}, limit,
       Code::invalidPropertyList},
      // Depth: the root is at depth 0.
      {"depth 32, binary", sb::binary(sb::nested(32)), 1 << 20, std::nullopt},
      {"depth 33, binary", sb::binary(sb::nested(33)), 1 << 20, Code::resourceLimitExceeded},
      {"depth 32, XML", sb::xml(sb::nested(32)), 1 << 20, std::nullopt},
      {"depth 33, XML", sb::xml(sb::nested(33)), 1 << 20, Code::resourceLimitExceeded},
      // Nodes: the root and each element count once.
      {"100,000 nodes", sb::binary(arrayOfFalse(99'999)), 1 << 20, std::nullopt},
      {"100,001 nodes", sb::binary(arrayOfFalse(100'000)), 1 << 20, Code::resourceLimitExceeded},
      {"100,001 nodes, XML", sb::xml(arrayOfFalse(100'000)), 8 << 20, Code::resourceLimitExceeded},
      // Dictionary entries count as well as their values: 1 + 1 + 2 * 49,999.
      {"100,000 nodes with entries", sb::binary(Value(Array{dictionaryOf(49'999)})), 4 << 20, std::nullopt},
      {"100,002 nodes with entries", sb::binary(Value(Array{dictionaryOf(50'000)})), 4 << 20,
       Code::resourceLimitExceeded},
      // Strings and keys.
      {"string of 32,768 bytes", sb::binary(Value(Array{Value(s32768)})), 1 << 20, std::nullopt},
      {"string of 32,769 bytes", sb::binary(Value(Array{Value(s32769)})), 1 << 20, Code::resourceLimitExceeded},
      {"XML string of 32,769 bytes", sb::xml(Value(Array{Value(s32769)})), 1 << 20, Code::resourceLimitExceeded},
      {"key of 32,768 bytes", sb::binary(Value(Dictionary{{s32768, Value(false)}})), 1 << 20, std::nullopt},
      {"key of 32,769 bytes", sb::binary(Value(Dictionary{{s32769, Value(false)}})), 1 << 20, Code::malformedShape},
      {"XML key of 32,769 bytes", sb::xml(Value(Dictionary{{s32769, Value(false)}})), 1 << 20, Code::malformedShape},
      // Leaves.
      {"leaves",
       sb::binary(Value(Array{Value(plist::Data{1, 2}), Value::date(1.5), Value(true), Value::integer(-3),
                              Value::real(0.5), Value("text")})),
       limit, std::nullopt},
      {"keyed-archive UID", sb::binary(Value(Array{Value(plist::Uid{7})})), limit, Code::malformedShape},
      // The walk meets values in order, so the first offending one decides: a long key
      // ahead of far more than 100,000 values is a malformed shape.
      {"long key before too many values",
       sb::binary(Value(Array{Value(Dictionary{{s32769, Value(false)}}), arrayOfFalse(150'000)})), 8 << 20,
       Code::malformedShape},
      {"too deep before a long key",
       sb::binary(Value(Array{sb::nested(33), Value(Dictionary{{s32769, Value(false)}})})), 1 << 20,
       Code::resourceLimitExceeded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto error =
        thrownError<SpringBoardImportError>([&] { SpringBoardImporter::decodePropertyList(c.bytes, c.limit); });
    expectOutcome(error, c.error);
  }
}

TEST(SpringBoardDecodeTest, KeepsExactKindsAndOrder) {
  // The three values are numerically alike but of different kinds, and the keys are not in
  // alphabetical order. Both encodings must give back an equal value.
  const Value value(Dictionary{{"b", Value::integer(1)}, {"a", Value(true)}, {"c", Value::real(1.0)}});
  EXPECT_EQ(SpringBoardImporter::decodePropertyList(sb::xml(value), 1 << 20), value);
  EXPECT_EQ(SpringBoardImporter::decodePropertyList(sb::binary(value), 1 << 20), value);
}

TEST(SpringBoardImportLimitsTest, IconStateAndMetricsByteLimits) {
  const Value iconState = sb::iconState({}, {{}});
  const Value metrics(sb::metrics());
  const auto context = contextWith();
  struct Case {
    const char* name;
    std::vector<uint8_t> iconState;
    std::vector<uint8_t> metrics;
    bool accepted;
  };
  // Both limits are inclusive: 8 MiB for the icon state and 1 MiB for the metrics, with one byte
  // more refused. The padded documents hold valid content, so nothing but their length differs
  // from an accepted import.
  const std::vector<Case> cases = {
      {"empty icon state", {}, sb::binary(metrics), false},
      {"icon state of 8 MiB", sb::xmlOfSize(iconState, 8 * 1024 * 1024), sb::binary(metrics), true},
      {"icon state of 8 MiB + 1", sb::xmlOfSize(iconState, 8 * 1024 * 1024 + 1), sb::binary(metrics), false},
      {"empty metrics", sb::binary(iconState), {}, false},
      {"metrics of 1 MiB", sb::binary(iconState), sb::xmlOfSize(metrics, 1024 * 1024), true},
      {"metrics of 1 MiB + 1", sb::binary(iconState), sb::xmlOfSize(metrics, 1024 * 1024 + 1), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The two inputs have separate limits, so a metrics list of 1 MiB + 1 fails although the same
    // length would be fine for an icon state.
    const auto error = thrownError<SpringBoardImportError>(
        [&] { SpringBoardImporter::importLayout(c.iconState, c.metrics, context, false); });
    if (c.accepted) {
      EXPECT_FALSE(error.has_value());
    } else {
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(error->errorCase(), Code::resourceLimitExceeded);
    }
  }
}

TEST(SpringBoardImportLimitsTest, IconStateIsDecodedBeforeMetricsAndMetricsBeforeShape) {
  const auto context = contextWith();
  // Alone, these two bytes give the unsupported format error and empty metrics give a resource
  // limit error, so the code returned tells which input was decoded first.
  const std::vector<uint8_t> oldText{'(', ')'};
  // Both unreadable: the icon state decides.
  auto error =
      thrownError<SpringBoardImportError>([&] { SpringBoardImporter::importLayout(oldText, {}, context, false); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->errorCase(), Code::unsupportedPropertyListFormat);
  // A malformed icon state with invalid metrics: the metrics are read first.
  error = thrownError<SpringBoardImportError>([&] {
    // A string as the root would be a malformed shape, and an array as metrics is invalid metrics.
    // Getting the second error shows that the metrics are parsed before the icon state's structure
    // is looked at.
    SpringBoardImporter::importLayout(sb::binary(Value("not a list")), sb::binary(Value(Array{})), context, false);
  });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->errorCase(), Code::invalidMetrics);
}

// --- Metrics ----------------------------------------------------------------------

TEST(SpringBoardMetricsTest, ParsingTable) {
  using Limits = SpringBoardImporter::Limits;
  struct Case {
    const char* name;
    Value metrics;
    std::optional<Limits> expected;  // none: invalidMetrics
  };
  // Passes its arguments on in the order columns, rows, Dock maximum, folder columns, folder rows;
  // what is left out takes the fixture's default.
  const auto m = [](auto&&... args) { return Value(sb::metrics(args...)); };
  // 64 is accepted and 65 refused for columns, the Dock maximum and folder columns. A Dock maximum
  // of 0 is valid, whereas 0 columns or 0 folder rows is not. The folder grid needs both of its
  // numbers or neither. Only integers count: real 4.0, "4" and true are refused, and so is 1 <<
  // 63, one more than the largest signed 64-bit value.
  const std::vector<Case> cases = {
      {"plain", m(), Limits{{4, 6}, 4, std::nullopt}},
      {"with folder grid", m(4, 6, 4, 3, 3), Limits{{4, 6}, 4, Grid{3, 3}}},
      {"bounds", m(64, 1, 64, 1, 64), Limits{{64, 1}, 64, Grid{1, 64}}},
      {"Dock maximum 0", m(4, 6, 0), Limits{{4, 6}, 0, std::nullopt}},
      {"folder columns without rows", m(4, 6, 4, 3), std::nullopt},
      {"folder rows without columns", m(4, 6, 4, std::nullopt, 3), std::nullopt},
      {"columns 0", m(0, 6, 4), std::nullopt},
      {"columns 65", m(65, 6, 4), std::nullopt},
      {"rows -1", m(4, -1, 4), std::nullopt},
      {"Dock maximum -1", m(4, 6, -1), std::nullopt},
      {"Dock maximum 65", m(4, 6, 65), std::nullopt},
      {"folder rows 0", m(4, 6, 4, 3, 0), std::nullopt},
      {"folder columns 65", m(4, 6, 4, 65, 3), std::nullopt},
      {"columns as a real", Value(with(sb::metrics(), "homeScreenIconColumns", Value::real(4.0))), std::nullopt},
      {"columns as a string", Value(with(sb::metrics(), "homeScreenIconColumns", Value("4"))), std::nullopt},
      {"columns as a boolean", Value(with(sb::metrics(), "homeScreenIconColumns", Value(true))), std::nullopt},
      {"rows above 64 bits", Value(with(sb::metrics(), "homeScreenIconRows", Value::unsignedInteger(1ULL << 63))),
       std::nullopt},
      {"folder columns as a real",
       Value(with(sb::metrics(4, 6, 4, 3, 3), "homeScreenIconFolderColumns", Value::real(3.0))), std::nullopt},
      {"missing rows",
       Value(
           Dictionary{{"homeScreenIconColumns", Value::integer(4)}, {"homeScreenIconDockMaxCount", Value::integer(4)}}),
       std::nullopt},
      {"missing Dock maximum",
       Value(Dictionary{{"homeScreenIconColumns", Value::integer(4)}, {"homeScreenIconRows", Value::integer(6)}}),
       std::nullopt},
      {"other keys ignored", Value(with(sb::metrics(), "homeScreenIconStyle", Value("large"))),
       Limits{{4, 6}, 4, std::nullopt}},
      {"root is an array", Value(Array{}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Limits> limits;
    // `limits` stays empty when parsing throws, so it is compared only in the branch that expects
    // success.
    const auto error =
        thrownError<SpringBoardImportError>([&] { limits = SpringBoardImporter::parseMetrics(c.metrics); });
    if (c.expected) {
      EXPECT_FALSE(error.has_value());
      EXPECT_EQ(limits, c.expected);
    } else {
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(error->errorCase(), Code::invalidMetrics);
    }
  }
}

// --- Shape and classification -----------------------------------------------------

TEST(SpringBoardShapeTest, RootListCount) {
  // The root is a list whose first entry is the Dock and whose remaining entries are pages. A list
  // holding only a Dock has no page and is refused.
  EXPECT_EQ(importErrorOf(Value(Array{Value(Array{})}))->errorCase(), Code::malformedShape);
  EXPECT_EQ(importErrorOf(Value(Dictionary{}))->errorCase(), Code::malformedShape);
  EXPECT_EQ(importErrorOf(sb::iconState({}, std::vector<Array>(65)))->errorCase(), Code::malformedShape);
  // 64 pages are the most accepted; with the Dock in front the root then has 65 entries.
  const Layout layout = importOf(sb::iconState({}, std::vector<Array>(64)));
  EXPECT_EQ(layout.pages.size(), 64u);
  // Page keys count from zero, so the last of 64 pages is "page-63".
  EXPECT_EQ(layout.pages[63].id, idOf("page", "page-63"));
}

TEST(SpringBoardShapeTest, RecordErrorsTable) {
  const std::string long32769(32'769, 'x');
  struct Case {
    const char* name;
    Value entry;
    Code error;
  };
  // A value of the wrong kind gives malformedShape, while well-typed keys that contradict each
  // other give ambiguousDefinitions. An app with a valid iconLists array is ambiguous, but an app
  // whose iconLists is a string is malformed, so the kind is checked before the contradiction. An
  // empty folder id counts as ambiguous too, whereas a folder without an id is accepted.
  const std::vector<Case> cases = {
      {"true is no placeholder", Value(true), Code::malformedShape},
      {"number", Value::integer(0), Code::malformedShape},
      {"string", Value("com.example.a"), Code::malformedShape},
      {"listType not a string", rec(with(sb::app("a"), "listType", Value::integer(1))), Code::malformedShape},
      {"iconType not a string", rec(with(sb::app("a"), "iconType", Value(false))), Code::malformedShape},
      {"folder and app", rec(with(sb::folder({}), "iconType", Value("app"))), Code::ambiguousDefinitions},
      {"folder and custom", rec(with(sb::folder({}), "iconType", Value("custom"))), Code::ambiguousDefinitions},
      {"other list and app", rec(Dictionary{{"listType", Value("x")}, {"iconType", Value("app")}}),
       Code::ambiguousDefinitions},
      {"other list and custom", rec(Dictionary{{"listType", Value("x")}, {"iconType", Value("custom")}}),
       Code::ambiguousDefinitions},
      {"app without identifier", rec(Dictionary{{"iconType", Value("app")}, {"displayName", Value("A")}}),
       Code::malformedShape},
      {"app with blank identifier", rec(with(sb::app("a"), "displayIdentifier", Value(" \n"))), Code::malformedShape},
      {"app identifier not a string", rec(with(sb::app("a"), "displayIdentifier", Value::integer(3))),
       Code::malformedShape},
      {"app name not a string", rec(with(sb::app("a"), "displayName", Value::integer(3))), Code::malformedShape},
      {"app bundle id not a string", rec(with(sb::app("a"), "bundleIdentifier", Value(Array{}))), Code::malformedShape},
      {"app with pages", rec(with(sb::app("a"), "iconLists", Value(Array{Value(Array{})}))),
       Code::ambiguousDefinitions},
      {"app with iconLists not a list", rec(with(sb::app("a"), "iconLists", Value("x"))), Code::malformedShape},
      {"widget size not a string", rec(with(sb::widget(std::nullopt), "gridSize", Value::integer(2))),
       Code::malformedShape},
      {"folder without iconLists", rec(Dictionary{{"listType", Value("folder")}}), Code::malformedShape},
      {"folder iconLists not a list", rec(with(sb::folder({}), "iconLists", Value(Dictionary{}))),
       Code::malformedShape},
      {"folder of 65 pages", rec(sb::folder(std::vector<Array>(65))), Code::malformedShape},
      {"folder page not a list", rec(with(sb::folder({}), "iconLists", Value(Array{Value(true)}))),
       Code::malformedShape},
      {"folder name not a string", rec(with(sb::folder({}), "displayName", Value::integer(1))), Code::malformedShape},
      {"folder id not a string", rec(with(sb::folder({}), "uniqueIdentifier", Value::integer(1))),
       Code::malformedShape},
      {"folder with empty id", rec(with(sb::folder({}), "uniqueIdentifier", Value(""))), Code::ambiguousDefinitions},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each record must fail alike in the Dock and on a page. For the widget with a numeric size
    // this means the record is parsed before the Dock's own ban on widgets applies; otherwise the
    // Dock run would report unsupportedDockItem.
    for (bool inDock : {false, true}) {
      // The Dock variant keeps one empty page, since a root without pages would fail for that
      // reason instead.
      const Value iconState = inDock ? sb::iconState({c.entry}, {{}}) : sb::iconState({}, {{c.entry}});
      const auto error = importErrorOf(iconState);
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(error->errorCase(), c.error);
    }
  }
}

TEST(SpringBoardClassifyTest, ClassificationTable) {
  struct Case {
    const char* name;
    Dictionary record;
    Item::Kind kind;
  };
  // An identifier by itself does not make an app. Adding bundleVersion, iconModDate or
  // bundleIdentifier to it does, as long as no iconType says otherwise.
  const Dictionary idOnly{{"displayIdentifier", Value("a")}};
  // listType "folder" decides first, so a folder with iconType "x" is still a folder. An iconType
  // other than app or custom then makes the item unknown, even on a record that has all the fields
  // of an app.
  const std::vector<Case> cases = {
      {"app record", sb::app("a"), Item::Kind::app},
      {"iconType app", Dictionary{{"iconType", Value("app")}, {"displayIdentifier", Value("a")}}, Item::Kind::app},
      {"identifier and bundle version", with(idOnly, "bundleVersion", Value::integer(1)), Item::Kind::app},
      {"identifier and icon date", with(idOnly, "iconModDate", Value::date(0)), Item::Kind::app},
      {"identifier and bundle id", with(idOnly, "bundleIdentifier", Value("b")), Item::Kind::app},
      {"identifier only", idOnly, Item::Kind::unknown},
      {"empty record", Dictionary{}, Item::Kind::unknown},
      {"name only", Dictionary{{"displayName", Value("A")}}, Item::Kind::unknown},
      {"custom", sb::widget("small"), Item::Kind::widget},
      {"other iconType", with(sb::app("a"), "iconType", Value("webClip")), Item::Kind::unknown},
      {"other listType", Dictionary{{"listType", Value("stack")}}, Item::Kind::unknown},
      {"folder", sb::folder({}), Item::Kind::folder},
      {"folder with other iconType", with(sb::folder({}), "iconType", Value("x")), Item::Kind::folder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Layout layout = importOf(sb::iconState({}, {{Value(c.record)}}));
    // The observed items are read instead of the placements because an unknown item or a widget
    // without a known size gets no placement. The size is asserted first because the next line
    // indexes the list.
    ASSERT_EQ(layout.acquisition->observedItemsByPage->at(idOf("page", "page-0")).size(), 1u);
    const Item item = layout.acquisition->observedItemsByPage->at(idOf("page", "page-0"))[0];
    EXPECT_EQ(item.kind, c.kind);
    // With one record in the layout each count is 0 or 1, taken straight from the comparison.
    // Together they show that the item landed in one collection and in no other.
    const size_t apps = c.kind == Item::Kind::app, folders = c.kind == Item::Kind::folder,
                 widgets = c.kind == Item::Kind::widget, unknowns = c.kind == Item::Kind::unknown;
    EXPECT_EQ(layout.apps.size(), apps);
    EXPECT_EQ(layout.folders.size(), folders);
    EXPECT_EQ(layout.widgets.size(), widgets);
    EXPECT_EQ(layout.unknownItems.size(), unknowns);
  }
}

// --- Ids, keys and records --------------------------------------------------------

TEST(SpringBoardIdsTest, PositionalKeysAndIds) {
  const Value iconState =
      sb::iconState({sb::placeholder(), rec(sb::app("com.d")), rec(sb::folder({{rec(sb::app("com.f"))}}))},
                    {{rec(sb::app("com.a")), sb::placeholder(), rec(sb::widget("small"))},
                     {rec(Dictionary{{"listType", Value("stack")}})}});
  // Placeholders use up a position. The Dock folder follows a placeholder and an app, so its key
  // is "dock-item-2"; the widget follows an app and a placeholder, so it is "page-0-item-2".
  const Layout layout = importOf(iconState);
  EXPECT_EQ(layout.widgets[0].id, "springboard2:3:abc:widget:page-0-item-2");
  EXPECT_EQ(layout.pages[0].id, "springboard2:3:abc:page:page-0");
  EXPECT_EQ(layout.pages[1].id, "springboard2:3:abc:page:page-1");
  EXPECT_EQ(layout.folders[0].id, "springboard2:3:abc:folder:dock-item-2");
  EXPECT_EQ(layout.unknownItems[0].id, "springboard2:3:abc:unknown:page-1-item-0");
  // The placeholder is gone from the Dock's item list although it still counted when the folder's
  // key was made. The app keeps its own identifier and gets no positional id.
  EXPECT_EQ(layout.dock.get(), (std::vector<Item>{Item::app("com.d"), Item::folder(idOf("folder", "dock-item-2"))}));
}

TEST(SpringBoardIdsTest, CaptureIDLengthCountsUtf8BytesAndAppIdsAreUntrimmed) {
  const Value iconState = sb::iconState({}, {{rec(sb::app(" com.a\t")), rec(sb::widget(std::nullopt))}});
  // The capture id has three characters in five bytes, hence the "5" in the widget id.
  const Layout layout = importOf(iconState, sb::metrics(), false, "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(layout.widgets[0].id, "springboard2:5:\xC3\xA9t\xC3\xA9:widget:page-0-item-1");
  // Blanks around an identifier are kept as they are; only an identifier made up entirely of
  // blanks is refused.
  EXPECT_EQ(layout.apps[0].id, " com.a\t");
  EXPECT_EQ(layout.acquisition->captureID, "\xC3\xA9t\xC3\xA9");
}

TEST(SpringBoardIdsTest, RecordsAreKeptAsBinaryPropertyLists) {
  // "extra" stands for a key the layout has no field for. It must survive in the kept record, or
  // writing the item back would lose data.
  const Dictionary appRecord = with(sb::app("com.a", "Alpha"), "extra", Value(Array{Value::integer(7)}));
  const Dictionary widgetRecord = with(sb::widget("medium"), "elements", Value(Array{}));
  const Dictionary folderRecord = sb::folder({{rec(sb::app("com.f")), sb::placeholder()}}, "Tools");
  const Array page{rec(appRecord), rec(widgetRecord), rec(folderRecord), sb::placeholder()};
  const Value iconState = sb::iconState({}, {page});
  // The input is XML on purpose: kept records are compared with binary encodings, so the test can
  // tell a re-encoded record from a copied piece of the input.
  const auto iconStateBytes = sb::xml(iconState);
  const auto metricsBytes = sb::xml(Value(sb::metrics()));
  const Layout layout = SpringBoardImporter::importLayout(iconStateBytes, metricsBytes, contextWith(), false);

  EXPECT_EQ(layout.apps[0].opaqueState.vector(), plist::writeBinary(Value(appRecord)));
  EXPECT_EQ(layout.apps[0].displayName, "Alpha");
  EXPECT_EQ(layout.apps[0].bundleIdentifier, "com.a");
  EXPECT_EQ(layout.widgets[0].opaqueState.vector(), plist::writeBinary(Value(widgetRecord)));
  EXPECT_EQ(layout.widgets[0].reportedSize, "medium");
  EXPECT_EQ(layout.folders[0].opaqueState.vector(), plist::writeBinary(Value(folderRecord)));
  EXPECT_EQ(layout.folders[0].displayName, "Tools");
  // A page keeps its whole list, placeholder included, so the original spacing is still available
  // although placements ignore it.
  EXPECT_EQ(layout.pages[0].opaqueState.vector(), plist::writeBinary(Value(page)));
  // Unlike the single records, the icon state and the metrics are kept byte for byte as they came
  // in, here as XML.
  EXPECT_EQ(layout.opaqueState.vector(), iconStateBytes);
  EXPECT_EQ(layout.acquisition->reportedMetrics.vector(), metricsBytes);
}

TEST(SpringBoardIdsTest, AppWithoutOptionalKeys) {
  const Layout layout =
      importOf(sb::iconState({}, {{rec(Dictionary{{"iconType", Value("app")}, {"displayIdentifier", Value("a")}})}}));
  // Missing keys stay absent and do not become empty strings. The display name is not filled in
  // from the identifier either.
  EXPECT_EQ(layout.apps[0].bundleIdentifier, std::nullopt);
  EXPECT_EQ(layout.apps[0].displayName, std::nullopt);
}

// --- Duplicates -------------------------------------------------------------------

TEST(SpringBoardDuplicatesTest, AmbiguousIdentitiesTable) {
  // Two entries with this record stand for the same folder reported twice.
  const Dictionary folderX = with(sb::folder({}), "uniqueIdentifier", Value("X"));
  struct Case {
    const char* name;
    Value iconState;
    bool ambiguous;
  };
  // App identifiers must be unique across Dock, pages and folders together. They are compared by
  // Unicode canonical equivalence, so "é" as one code point equals "e" plus a combining accent,
  // but case and blanks still tell them apart. Folder ids matter only when present. Unknown items
  // may share an identifier, since their own ids come from their positions.
  const std::vector<Case> cases = {
      {"same app on two pages", sb::iconState({}, {{rec(sb::app("a"))}, {rec(sb::app("a"))}}), true},
      {"same app in Dock and page", sb::iconState({rec(sb::app("a"))}, {{rec(sb::app("a"))}}), true},
      {"same app on a page and in a folder",
       sb::iconState({}, {{rec(sb::app("a")), rec(sb::folder({{rec(sb::app("a"))}}))}}), true},
      {"same app in two folders",
       sb::iconState({}, {{rec(sb::folder({{rec(sb::app("a"))}})), rec(sb::folder({{rec(sb::app("a"))}}))}}), true},
      {"canonically equivalent identifiers",
       sb::iconState({}, {{rec(sb::app("caf\xC3\xA9")), rec(sb::app("cafe\xCC\x81"))}}), true},
      {"identifiers differing in case", sb::iconState({}, {{rec(sb::app("a")), rec(sb::app("A"))}}), false},
      {"identifiers differing in blanks", sb::iconState({}, {{rec(sb::app("a")), rec(sb::app("a "))}}), false},
      {"two folders with one id", sb::iconState({rec(folderX)}, {{rec(folderX)}}), true},
      {"two folders without ids", sb::iconState({}, {{rec(sb::folder({})), rec(sb::folder({}))}}), false},
      {"folder ids differing",
       sb::iconState({}, {{rec(folderX), rec(with(sb::folder({}), "uniqueIdentifier", Value("Y")))}}), false},
      {"unknown items with one identifier",
       sb::iconState({}, {{rec(Dictionary{{"displayIdentifier", Value("a")}}),
                           rec(Dictionary{{"displayIdentifier", Value("a")}})}}),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto error = importErrorOf(c.iconState);
    if (c.ambiguous) {
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(error->errorCase(), Code::ambiguousDefinitions);
    } else {
      EXPECT_FALSE(error.has_value());
    }
  }
}

// --- Folders ----------------------------------------------------------------------

TEST(SpringBoardFolderTest, PagesSlotsAndAppOrder) {
  // The first folder has three pages: a gap between two apps, an empty page and a single app. The
  // second folder has no pages at all.
  const Value iconState = sb::iconState(
      {}, {{rec(sb::app("p1")),
            rec(sb::folder({{rec(sb::app("f1")), sb::placeholder(), rec(sb::app("f2"))}, {}, {rec(sb::app("f3"))}})),
            rec(sb::app("p2")), rec(sb::folder({}))}});
  const Layout layout = importOf(iconState);
  ASSERT_EQ(layout.folders.size(), 2u);
  using Slots = std::vector<std::vector<std::optional<std::string>>>;
  // Inside a folder a placeholder stays as an empty slot and an empty page stays in place, so slot
  // and page numbers match the capture. This differs from Home pages, where placeholders leave no
  // trace in the placements.
  EXPECT_EQ(layout.folders[0].pages, (Slots{{"f1", std::nullopt, "f2"}, {}, {"f3"}}));
  EXPECT_EQ(layout.folders[0].displayName, std::nullopt);
  EXPECT_TRUE(layout.folders[1].pages.empty());
  std::vector<std::string> appIDs;
  for (const App& app : layout.apps) appIDs.push_back(app.id);
  // Apps are listed in the order the walk meets them, so the folder's apps stand between p1 and
  // p2, where the folder itself is.
  EXPECT_EQ(appIDs, (std::vector<std::string>{"p1", "f1", "f2", "f3", "p2"}));
  // Folder contents are not page items.
  EXPECT_EQ(layout.acquisition->observedItemsByPage->at(idOf("page", "page-0")),
            (std::vector<Item>{Item::app("p1"), Item::folder(idOf("folder", "page-0-item-1")), Item::app("p2"),
                               Item::folder(idOf("folder", "page-0-item-3"))}));
}

TEST(SpringBoardFolderTest, ChildTable) {
  struct Case {
    const char* name;
    Value child;
    std::optional<Code> error;
  };
  // A folder may hold apps and placeholders only. Entries such as true or a number, which are
  // malformed on a page, are unsupported children here, and so is an app that carries a listType
  // string. The overlong iconType never gets this far: decoding already refuses a string of 32,769
  // bytes, hence the resource limit error. A blank app identifier is still a malformed record.
  const std::vector<Case> cases = {
      {"app", rec(sb::app("a")), std::nullopt},
      {"iconType app", rec(Dictionary{{"iconType", Value("app")}, {"displayIdentifier", Value("a")}}), std::nullopt},
      {"placeholder", sb::placeholder(), std::nullopt},
      {"true", Value(true), Code::unsupportedFolderChild},
      {"number", Value::integer(1), Code::unsupportedFolderChild},
      {"widget", rec(sb::widget("small")), Code::unsupportedFolderChild},
      {"other iconType", rec(with(sb::app("a"), "iconType", Value("webClip"))), Code::unsupportedFolderChild},
      {"nested folder", rec(sb::folder({})), Code::unsupportedFolderChild},
      {"any listType", rec(with(sb::app("a"), "listType", Value("x"))), Code::unsupportedFolderChild},
      {"identifier only", rec(Dictionary{{"displayIdentifier", Value("a")}}), Code::unsupportedFolderChild},
      {"listType not a string", rec(with(sb::app("a"), "listType", Value::integer(0))), Code::malformedShape},
      {"iconType too long", rec(with(sb::app("a"), "iconType", Value(std::string(32'769, 'x')))),
       Code::resourceLimitExceeded},
      {"app with blank identifier", rec(with(sb::app("a"), "displayIdentifier", Value(""))), Code::malformedShape},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto error = importErrorOf(sb::iconState({}, {{rec(sb::folder({{c.child}}))}}));
    expectOutcome(error, c.error);
  }
}

TEST(SpringBoardFolderTest, FolderGridCapacityCountsPlaceholders) {
  // A 3 by 3 folder grid has nine slots per page. Nine placeholders just fit, and one app behind
  // them is the tenth entry and fails, although it is the only real item.
  const Array nine(9, sb::placeholder());
  Array ten = nine;
  ten.push_back(rec(sb::app("a")));
  EXPECT_FALSE(importErrorOf(sb::iconState({}, {{rec(sb::folder({nine}))}}), sb::metrics(4, 6, 4, 3, 3)));
  EXPECT_EQ(importErrorOf(sb::iconState({}, {{rec(sb::folder({ten}))}}), sb::metrics(4, 6, 4, 3, 3))->errorCase(),
            Code::capacityExceeded);
  // Without a reported folder grid only the list bound applies.
  const Array big(4096, sb::placeholder());
  Array tooBig = big;
  tooBig.push_back(sb::placeholder());
  EXPECT_FALSE(importErrorOf(sb::iconState({}, {{rec(sb::folder({big}))}})));
  EXPECT_EQ(importErrorOf(sb::iconState({}, {{rec(sb::folder({tooBig}))}}))->errorCase(), Code::malformedShape);
}

// --- Dock -------------------------------------------------------------------------

TEST(SpringBoardDockTest, RulesTable) {
  struct Case {
    const char* name;
    Value dock;
    int64_t dockMax;
    std::optional<Code> error;
  };
  // The identifiers d0, d1 and so on must differ, or the import would stop on a duplicate app
  // before it tells anything about capacity.
  const auto apps = [](int n) {
    Array a;
    for (int i = 0; i < n; ++i) a.push_back(rec(sb::app("d" + std::to_string(i))));
    return a;
  };
  Array fourAndPlaceholder = apps(4);
  // The placeholder goes in the middle, making five entries with four apps. It must count towards
  // the Dock maximum wherever it stands.
  fourAndPlaceholder.insert(fourAndPlaceholder.begin() + 2, sb::placeholder());
  // A Dock that is not a list gives capacityExceeded, whereas a page that is not a list gives
  // malformedShape. Widgets are refused with or without a size, and so are unknown items; a folder
  // is allowed. A maximum of 0 accepts an empty Dock but not even one placeholder.
  const std::vector<Case> cases = {
      {"four apps under 4", Value(apps(4)), 4, std::nullopt},
      {"five apps under 4", Value(apps(5)), 4, Code::capacityExceeded},
      {"four apps and a placeholder under 4", Value(fourAndPlaceholder), 4, Code::capacityExceeded},
      {"empty under 0", Value(Array{}), 0, std::nullopt},
      {"one placeholder under 0", Value(Array{sb::placeholder()}), 0, Code::capacityExceeded},
      {"not a list", Value(Dictionary{}), 4, Code::capacityExceeded},
      {"widget", Value(Array{rec(sb::widget("small"))}), 4, Code::unsupportedDockItem},
      {"widget without size", Value(Array{rec(sb::widget(std::nullopt))}), 4, Code::unsupportedDockItem},
      {"unknown item", Value(Array{rec(Dictionary{})}), 4, Code::unsupportedDockItem},
      {"folder", Value(Array{rec(sb::folder({{rec(sb::app("f"))}}))}), 4, std::nullopt},
      {"entry not a record", Value(Array{Value::integer(1)}), 4, Code::malformedShape},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built by hand because one case needs a Dock that is not an array. The empty array behind it
    // is the one page the root must have.
    const Value iconState(Array{c.dock, Value(Array{})});
    const auto error = importErrorOf(iconState, sb::metrics(4, 6, c.dockMax));
    expectOutcome(error, c.error);
  }
}

TEST(SpringBoardDockTest, DockIsCheckedBeforePages) {
  // The page is a string and would be malformed on its own, so the Dock's error shows which of the
  // two is handled first.
  const Value iconState(Array{Value(Array{rec(sb::widget("small"))}), Value("not a page")});
  EXPECT_EQ(importErrorOf(iconState)->errorCase(), Code::unsupportedDockItem);
}

// --- Pages: capacity and placement ------------------------------------------------

TEST(SpringBoardPageTest, CapacityCountsPlaceholders) {
  // 23 placeholders and one app are 24 entries, exactly the 4 × 6 cells of a page. One more
  // placeholder makes 25 and exceeds the page.
  Array full(23, sb::placeholder());
  full.push_back(rec(sb::app("a")));
  Array over = full;
  over.push_back(sb::placeholder());
  const Layout layout = importOf(sb::iconState({}, {full}));
  // The app is the last of 24 entries yet lands in the first cell: placeholders count towards
  // capacity but take no cell when items are packed.
  EXPECT_EQ(layout.pages[0].placements[0].cells, (CellRect{0, 0, 1, 1}));
  EXPECT_EQ(importErrorOf(sb::iconState({}, {over}))->errorCase(), Code::capacityExceeded);
  // Too many entries is a capacity error even with supported widget positions requested; the
  // packing error is kept for items that were counted but could not be arranged.
  EXPECT_EQ(importErrorOf(sb::iconState({}, {{}, over}), sb::metrics(), true)->errorCase(), Code::capacityExceeded);
}

TEST(SpringBoardPageTest, PageEntryBound) {
  // A 64 × 64 grid has 4,096 cells, so 4,097 entries break the list bound and the grid capacity at
  // once. The malformed shape error shows that the list bound is checked first.
  EXPECT_EQ(importErrorOf(sb::iconState({}, {Array(4097, sb::placeholder())}), sb::metrics(64, 64, 4))->errorCase(),
            Code::malformedShape);
  EXPECT_FALSE(importErrorOf(sb::iconState({}, {Array(4096, sb::placeholder())}), sb::metrics(64, 64, 4)));
  EXPECT_EQ(importErrorOf(Value(Array{Value(Array{}), Value(Dictionary{})}))->errorCase(), Code::malformedShape);
}

TEST(SpringBoardPageTest, PlacementTable) {
  // App identifiers must be unique within a capture, so each app needs its own record. The widget
  // records below can be repeated in one page because widgets are told apart by position.
  const Value app1 = rec(sb::app("a1")), app2 = rec(sb::app("a2")), app3 = rec(sb::app("a3")),
              app4 = rec(sb::app("a4"));
  const Value small = rec(sb::widget("small")), medium = rec(sb::widget("medium")), large = rec(sb::widget("large"));
  // Four apps, two medium widgets and four apps need 4 + 8 + 8 + 4 = 24 cells, which fills the
  // page with no cell to spare.
  Array fourAppsTwoMediumFourApps;
  for (int i = 0; i < 4; ++i) fourAppsTwoMediumFourApps.push_back(rec(sb::app("x" + std::to_string(i))));
  fourAppsTwoMediumFourApps.push_back(medium);
  fourAppsTwoMediumFourApps.push_back(medium);
  for (int i = 4; i < 8; ++i) fourAppsTwoMediumFourApps.push_back(rec(sb::app("x" + std::to_string(i))));

  struct Case {
    const char* name;
    Array page;
    Dictionary metrics;
    bool qualified;
    std::vector<CellRect> cells;  // of the placements in order
    std::optional<Code> error;
  };
  // Items are packed in order, left to right and top to bottom. After one app a small widget goes
  // to column 1 when free, but to column 2 when anchored; a medium one goes to row 1 or row 2. In
  // the full page, free packing uses rows 0, 1 to 2, 3 to 4 and 5. Anchored, the widgets need rows
  // 2 and 4, which leaves no room for the last four apps. On 5 × 6 the medium widget starts in
  // column 1, since 1 + 4 = 5 still fits.
  const std::vector<Case> cases = {
      {"app and small widget, anchored", {app1, small}, sb::metrics(), true, {{0, 0, 1, 1}, {2, 0, 2, 2}}, {}},
      {"app and medium widget, anchored", {app1, medium}, sb::metrics(), true, {{0, 0, 1, 1}, {0, 2, 4, 2}}, {}},
      {"app and medium widget, free", {app1, medium}, sb::metrics(), false, {{0, 0, 1, 1}, {0, 1, 4, 2}}, {}},
      {"app and small widget, free", {app1, small}, sb::metrics(), false, {{0, 0, 1, 1}, {1, 0, 2, 2}}, {}},
      {"three apps and two large widgets, anchored",
       {app1, app2, app3, large, large},
       sb::metrics(),
       true,
       {},
       Code::qualifiedWidgetPackingUnavailable},
      {"four apps, two medium widgets, four apps, free",
       fourAppsTwoMediumFourApps,
       sb::metrics(),
       false,
       {{0, 0, 1, 1},
        {1, 0, 1, 1},
        {2, 0, 1, 1},
        {3, 0, 1, 1},
        {0, 1, 4, 2},
        {0, 3, 4, 2},
        {0, 5, 1, 1},
        {1, 5, 1, 1},
        {2, 5, 1, 1},
        {3, 5, 1, 1}},
       {}},
      {"four apps, two medium widgets, four apps, anchored",
       fourAppsTwoMediumFourApps,
       sb::metrics(),
       true,
       {},
       Code::qualifiedWidgetPackingUnavailable},
      {"apps flow around a small widget",
       {small, app1, app2, app3},
       sb::metrics(),
       false,
       {{0, 0, 2, 2}, {2, 0, 1, 1}, {3, 0, 1, 1}, {2, 1, 1, 1}},
       {}},
      // The cursor never goes back: the app after the widget leaves the cells before it empty.
      {"hole behind the cursor",
       {app1, medium, app2},
       sb::metrics(),
       false,
       {{0, 0, 1, 1}, {0, 1, 4, 2}, {0, 3, 1, 1}},
       {}},
      {"widget then app, anchored", {medium, app1}, sb::metrics(), true, {{0, 0, 4, 2}, {0, 2, 1, 1}}, {}},
      // Anchors apply only to a 4 x 6 grid.
      {"anchors ignored on 5 x 6", {app1, medium}, sb::metrics(5, 6, 4), true, {{0, 0, 1, 1}, {1, 0, 4, 2}}, {}},
      {"anchors ignored on 4 x 5", {app1, medium}, sb::metrics(4, 5, 4), true, {{0, 0, 1, 1}, {0, 1, 4, 2}}, {}},
      {"large widget does not fit 4 x 3", {large}, sb::metrics(4, 3, 4), false, {}, Code::capacityExceeded},
      {"large widget does not fit 3 x 6", {large}, sb::metrics(3, 6, 4), true, {}, Code::capacityExceeded},
      {"apps fill 2 x 2",
       {app1, app2, app3, app4},
       sb::metrics(2, 2, 4),
       false,
       {{0, 0, 1, 1}, {1, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 1, 1}},
       {}},
      {"small widget after an app on 2 x 2", {app1, small}, sb::metrics(2, 2, 4), false, {}, Code::capacityExceeded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared outside the lambda so that the layout outlives the call; it stays empty if the
    // import throws.
    std::optional<Layout> layout;
    const auto error = thrownError<SpringBoardImportError>(
        [&] { layout = importOf(sb::iconState({}, {c.page}), c.metrics, c.qualified); });
    if (c.error) {
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(error->errorCase(), *c.error);
      // Two codes can mean that items did not fit. With anchors in force on a 4 × 6 grid it is the
      // packing error, which names the page; without them, or on another grid, it is
      // capacityExceeded.
      if (*c.error == Code::qualifiedWidgetPackingUnavailable) {
        EXPECT_EQ(error->page(), 1);
      }
      // A failed import leaves no layout, so the checks below must be skipped.
      continue;
    }
    ASSERT_FALSE(error.has_value()) << error->description();
    std::vector<CellRect> cells;
    for (const Placement& p : layout->pages[0].placements.get()) {
      cells.push_back(p.cells);
      // Each position was computed from the order of the items, not reported by the phone, and
      // must be marked so. Later messages about such a widget depend on this mark.
      EXPECT_EQ(p.origin, PlacementOrigin::orderBasedDraft);
    }
    EXPECT_EQ(cells, c.cells);
  }
}

TEST(SpringBoardPageTest, PackingFailureNamesTheOneBasedPage) {
  const Value large = rec(sb::widget("large"));
  // The first page is empty and the second holds one large widget, so both fit. On the third the
  // app pushes the first large widget to row 2, where it takes rows 2 to 5 and leaves nothing for
  // the second.
  const Value iconState = sb::iconState({}, {{}, {large}, {rec(sb::app("a")), large, large}});
  const auto error = importErrorOf(iconState, sb::metrics(), true);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(*error, SpringBoardImportError::qualifiedWidgetPackingUnavailable(3));
  // Twelve characters include the blank after the number, so a page number with a second digit
  // would not pass.
  EXPECT_EQ(error->description().substr(0, 12), "Home page 3 ");
}

TEST(SpringBoardPageTest, WidgetsWithoutKnownSizeAreUnresolved) {
  // Five entries, of which only the app can be placed: the sizes are unknown, missing or spelled
  // with a capital, and one record is of an unknown kind. Size names are matched exactly, so
  // "Small" is not "small".
  const Value iconState =
      sb::iconState({}, {{rec(sb::widget("extraLarge")), rec(sb::app("a")), rec(sb::widget(std::nullopt)),
                          rec(Dictionary{{"listType", Value("x")}}), rec(sb::widget("Small"))}});
  const Layout layout = importOf(iconState, sb::metrics(), true);
  const Page& page = layout.pages[0];
  ASSERT_EQ(page.placements.size(), 1u);
  // The app is the second entry but gets the first cell, because the unresolved widget before it
  // reserves no space.
  EXPECT_EQ(page.placements[0], (Placement{Item::app("a"), {0, 0, 1, 1}, PlacementOrigin::orderBasedDraft}));
  // Unresolved items keep their order and their positional keys. The key for entry 1 is missing
  // here because that entry is the placed app.
  EXPECT_EQ(page.unresolvedItems,
            (std::vector<Item>{
                Item::widget(idOf("widget", "page-0-item-0")), Item::widget(idOf("widget", "page-0-item-2")),
                Item::unknown(idOf("unknown", "page-0-item-3")), Item::widget(idOf("widget", "page-0-item-4"))}));
  // The size is kept as reported even when no span is known for it, and stays absent if the phone
  // gave none.
  EXPECT_EQ(layout.widgets[0].reportedSize, "extraLarge");
  EXPECT_EQ(layout.widgets[1].reportedSize, std::nullopt);
  EXPECT_EQ(layout.unknownItems[0].reportedSize, std::nullopt);
  // Observed items keep the phone's order, placed and unplaced alike.
  EXPECT_EQ(layout.acquisition->observedItemsByPage->at(page.id).size(), 5u);
  EXPECT_EQ(layout.acquisition->observedItemsByPage->at(page.id)[1], Item::app("a"));
}

// --- Assembly and determinism -----------------------------------------------------

TEST(SpringBoardAssemblyTest, ProvenanceAndLayoutFields) {
  const Value iconState =
      sb::iconState({rec(sb::app("d1")), sb::placeholder()}, {{rec(sb::app("a"))}, {}, {rec(sb::widget("small"))}});
  // The folder grid is 3 columns by 4 rows, unequal so that swapped numbers would show in the
  // provenance.
  const auto metricsBytes = sb::binary(Value(sb::metrics(4, 6, 4, 3, 4)));
  const SpringBoardImportContext context{"cap-1", 12.25, "Phone1,1", "17.0", "21A329"};
  const Layout layout = SpringBoardImporter::importLayout(sb::binary(iconState), metricsBytes, context, true);

  // Has to stop the test here, as the next line dereferences the provenance.
  ASSERT_TRUE(layout.acquisition.has_value());
  const AcquisitionProvenance& p = *layout.acquisition;
  EXPECT_EQ(p.captureID, "cap-1");
  EXPECT_EQ(p.source, "SpringBoardServices");
  EXPECT_EQ(p.formatVersion, "2");
  EXPECT_EQ(p.capturedAt, 12.25);
  EXPECT_EQ(p.deviceModel, "Phone1,1");
  EXPECT_EQ(p.osVersion, "17.0");
  EXPECT_EQ(p.osBuild, "21A329");
  // The context uses "cap-1", so the expected ids need it as well and carry the length 5.
  const std::vector<std::string> pageIDs = {idOf("page", "page-0", "cap-1"), idOf("page", "page-1", "cap-1"),
                                            idOf("page", "page-2", "cap-1")};
  EXPECT_EQ(p.observedPageOrder, pageIDs);
  EXPECT_EQ(p.observedItemsByPage->size(), 3u);
  // The empty page in the middle still has its entry in the map. Without one, `at` would throw,
  // and a reader could not tell an empty page from an unknown one.
  EXPECT_TRUE(p.observedItemsByPage->at(pageIDs[1]).empty());
  EXPECT_EQ(p.observedDock, std::vector<Item>{Item::app("d1")});
  EXPECT_EQ(p.reportedFolderGrid, (Grid{3, 4}));
  EXPECT_EQ(p.reportedMetrics.vector(), metricsBytes);
  // Capture metadata and the app inventory are not part of the import's input, so they stay empty
  // here.
  EXPECT_TRUE(p.captureMetadata.empty());
  EXPECT_FALSE(p.installedAppInventory.has_value());
  EXPECT_TRUE(p.inventoryAppIDs.empty());
  // Stays unset after an import with supported widget positions, where the widget on the third
  // page was placed.
  EXPECT_FALSE(p.widgetAnchorsUnavailable.has_value());

  EXPECT_EQ(layout.grid, (Grid{4, 6}));
  EXPECT_EQ(layout.dockCapacity, 4);
  EXPECT_EQ(layout.dock.get(), std::vector<Item>{Item::app("d1")});
  EXPECT_TRUE(layout.bank.empty());
  EXPECT_TRUE(layout.bankedWidgetPlacements.empty());
  for (const Page& page : layout.pages) {
    // The icon state says nothing about visibility or custom names, so the import records unknown
    // and none and does not guess "visible".
    EXPECT_EQ(page.visibility, PageVisibility::unknown);
    EXPECT_EQ(page.customName, std::nullopt);
  }
}

TEST(SpringBoardAssemblyTest, TypicalIconStateImportsAndIsDeterministic) {
  // Few enough apps that every page fits around its widget.
  const Value iconState =
      testing::makeIconState({.pages = 10, .apps = 100, .folders = 12, .widgets = 3, .dockApps = 4});
  // Encoded once and shared by the imports below, so that only the context can make their results
  // differ.
  const auto iconStateBytes = sb::binary(iconState);
  const auto metricsBytes = sb::binary(Value(sb::metrics(4, 6, 4, 3, 3)));
  const Layout first = SpringBoardImporter::importLayout(iconStateBytes, metricsBytes, contextWith("one"), true);
  const Layout second = SpringBoardImporter::importLayout(iconStateBytes, metricsBytes, contextWith("one"), true);
  // Compares whole layouts, including kept bytes, ids and order, so a result that depended on hash
  // order or on the clock would fail here.
  EXPECT_EQ(first, second);
  // The loops below compare item by item and would pass without checking anything if these
  // collections were empty.
  EXPECT_FALSE(first.pages->empty());
  EXPECT_FALSE(first.widgets->empty());
  EXPECT_FALSE(first.folders->empty());

  // Another capture id changes every made id and no app id.
  const Layout other = SpringBoardImporter::importLayout(iconStateBytes, metricsBytes, contextWith("two"), true);
  EXPECT_NE(first, other);
  // The loops index both layouts with one counter, so the sizes must agree first.
  ASSERT_EQ(first.apps.size(), other.apps.size());
  for (size_t i = 0; i < first.apps.size(); ++i) EXPECT_EQ(first.apps[i].id, other.apps[i].id);
  // Page, folder and widget ids contain the capture id, so two captures of the same phone never
  // share them. App ids come from the phone and are what links one capture to another.
  for (size_t i = 0; i < first.pages.size(); ++i) EXPECT_NE(first.pages[i].id, other.pages[i].id);
  for (size_t i = 0; i < first.folders.size(); ++i) EXPECT_NE(first.folders[i].id, other.folders[i].id);
  for (size_t i = 0; i < first.widgets.size(); ++i) EXPECT_NE(first.widgets[i].id, other.widgets[i].id);

  // The same content as XML gives the same placements (the records differ: XML keeps
  // whole seconds of the icon dates).
  const Layout fromXml = SpringBoardImporter::importLayout(sb::xml(iconState), metricsBytes, contextWith("one"), true);
  // Equal provenance means the same page order, Dock and observed items, ids included, whichever
  // encoding the icon state came in.
  EXPECT_EQ(fromXml.acquisition, first.acquisition);
  ASSERT_EQ(fromXml.pages.size(), first.pages.size());
  // Compares positions page by page, which shows that packing depends on the content and not on
  // its encoding.
  for (size_t i = 0; i < first.pages.size(); ++i) EXPECT_EQ(fromXml.pages[i].placements, first.pages[i].placements);
}

// --- Widget spans -----------------------------------------------------------------

TEST(SpringBoardWidgetSpanTest, MatchesReportedSizeTable) {
  struct Case {
    int64_t width, height;
    std::optional<std::string> size;
    bool matches;
  };
  // Small is 2 × 2, medium 4 × 2 and large 4 × 4, width first, so 2 × 4 is not medium. A missing
  // size matches nothing, and neither does "Small" with a capital or "extraLarge", even with a
  // span that another size would accept.
  const std::vector<Case> cases = {
      {2, 2, "small", true},  {4, 2, "medium", true},      {4, 4, "large", true},       {2, 4, "medium", false},
      {4, 2, "small", false}, {2, 2, "large", false},      {2, 2, std::nullopt, false}, {2, 2, "Small", false},
      {1, 1, "small", false}, {4, 4, "extraLarge", false},
  };
  for (const auto& c : cases) {
    // The streamed text names the failing row, as this table has no case names; a missing size is
    // printed as "(none)".
    EXPECT_EQ(SpringBoardImporter::widgetSpanMatchesReportedSize(c.width, c.height, c.size), c.matches)
        << c.width << "x" << c.height << " " << c.size.value_or("(none)");
  }
}

}  // namespace
}  // namespace tessaloom::model
