/*
 * Checks the functions that copy widget selections and icon dates from a source icon state into a
 * target, and those that strip them. Small builders make app, widget and folder records, iconState
 * puts them into lists, and the plist codec turns the result into bytes. Results are compared
 * through the canonical encoding, except where a test demands the target's own bytes back. The
 * stripping functions come in a byte form and an in-place form, and both are held to the same
 * expected content.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/model/IconStateRecordTransfers.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/ThrownError.h"

using namespace tessaloom;
using namespace tessaloom::model;
using plist::Array;
using plist::Dictionary;
using plist::Value;

namespace {

using ByteVector = std::vector<uint8_t>;

// Builds an app record with the same text as display and bundle identifier. Without a date the
// iconModDate key is left out altogether, which the tests treat differently from a key with an
// unusable value. The name parameter lets a target and a source record share an identifier and
// still differ.
Value app(const std::string& id, std::optional<Value> iconModDate = std::nullopt, const std::string& name = "Mail") {
  Dictionary record{{"displayIdentifier", Value(id)},
                    {"displayName", Value(name)},
                    {"bundleIdentifier", Value(id)},
                    {"bundleVersion", Value("1.0")}};
  if (iconModDate) record.set("iconModDate", *iconModDate);
  return Value(std::move(record));
}

// A nullopt selection leaves the key out. The selection is a Value rather than a string, so a test
// can also store a number or empty text there.
Value widget(const std::string& id, std::optional<Value> selection) {
  Dictionary record{{"iconType", Value("custom")}, {"displayIdentifier", Value(id)}, {"gridSize", Value("small")}};
  if (selection) record.set("userSelectedElementIdentifier", *selection);
  return Value(std::move(record));
}

// Takes a list of pages, each an Array of its own, so an app inside a folder sits two arrays below
// the folder record.
Value folder(Array pages) {
  return Value(Dictionary{
      {"listType", Value("folder")}, {"displayName", Value("Tools")}, {"iconLists", Value(std::move(pages))}});
}

// An icon state: the Dock list and then the pages.
Value iconState(Array lists) { return Value(std::move(lists)); }

ByteVector binary(const Value& value) { return plist::writeBinary(value); }

// Results are compared by content: record key order is not part of the contract.
void expectContent(const ByteVector& actual, const Value& expected) {
  // The actual side starts as bytes and the expected side as a value; both end in the canonical
  // encoding, so a plain byte comparison is enough.
  EXPECT_EQ(canonicalizePropertyListData(actual), encodeCanonicalPropertyList(expected));
}

// The transfer tests pass their target as XML, so a binary result shows that the output was
// encoded anew and is not the target handed back.
bool isBinary(const ByteVector& data) { return plist::detectFormat(data) == plist::Format::Binary; }

using tessaloom::testing::thrownErrorCase;

// The one error case expected here, both for duplicate apps in a source and for data that has the
// wrong shape.
constexpr auto kInvalidState = model::ApplyRecoveryError::Case::invalidState;

}  // namespace

TEST(IconStateRecordTransfersTests, RestoreWidgetSelectionsKeepsTargetBytesWhenNothingChanges) {
  const Value state =
      iconState({Value(Array{app("com.example.dock")}),
                 Value(Array{widget("w.weather", Value("element-2")), widget("w.notes", std::nullopt)})});
  // Target and source hold the same content in different formats. Getting the XML bytes back shows
  // that a transfer without changes returns the target as it came instead of encoding it again.
  const ByteVector targetXml = plist::writeXml(state);
  EXPECT_EQ(restoreWidgetSelections(targetXml, binary(state)), targetXml);

  // Both selections present and neither text: left alone.
  const ByteVector numbersTarget = plist::writeXml(iconState({Value(Array{widget("w", Value::integer(1))})}));
  // The selections differ, 1 against 2, yet the target bytes come back, because a number on both
  // sides does not count as a selection to transfer.
  EXPECT_EQ(restoreWidgetSelections(numbersTarget, binary(iconState({Value(Array{widget("w", Value::integer(2))})}))),
            numbersTarget);
}

TEST(IconStateRecordTransfersTests, RestoreWidgetSelectionsTakesTheSourceSelection) {
  // Covers the outcomes by identifier: w.notes has no source record and keeps its selection,
  // w.photos has a source record without one and loses it, w.number changes from a number to the
  // source's text, and w.deep gains a selection it did not have.
  const Value target = iconState({
      Value(Array{}),
      Value(Array{widget("w.weather", Value("old")), widget("w.notes", Value("kept-note")),
                  widget("w.photos", Value("photo-1")), widget("w.number", Value::integer(3)),
                  folder({Value(Array{widget("w.inner", Value("inner-old")),
                                      folder({Value(Array{widget("w.deep", std::nullopt)})})})})}),
  });
  // Records are matched by identifier and not by place: w.photos is in the Dock list here but on a
  // page in the target, and w.deep is in another folder. w.weather occurs twice, and the page
  // record read after the Dock gives "later".
  const Value source = iconState({
      Value(Array{widget("w.weather", Value("first")), widget("w.photos", std::nullopt)}),
      Value(Array{widget("w.weather", Value("later")),  // the later record wins
                  widget("w.number", Value("text")), folder({Value(Array{widget("w.inner", Value("inner-new"))})}),
                  folder({Value(Array{folder({Value(Array{widget("w.deep", Value("deep-new"))})})})})}),
  });
  const Value expected = iconState({
      Value(Array{}),
      Value(Array{widget("w.weather", Value("later")), widget("w.notes", Value("kept-note")),
                  widget("w.photos", std::nullopt), widget("w.number", Value("text")),
                  folder({Value(Array{widget("w.inner", Value("inner-new")),
                                      folder({Value(Array{widget("w.deep", Value("deep-new"))})})})})}),
  });

  const ByteVector result = restoreWidgetSelections(plist::writeXml(target), binary(source));
  EXPECT_TRUE(isBinary(result));
  expectContent(result, expected);
}

TEST(IconStateRecordTransfersTests, RestoreIconModDatesFollowsTheMatchingSourceRecord) {
  const Value sourceDate = Value::date(700000000.5);
  // The records differ in what the source says about them. com.example.undated loses its date
  // because its source record has none, com.example.missing gains one, and com.example.absent
  // keeps 4.0 because the source does not know it.
  const Value target = iconState({
      Value(Array{app("com.example.same", Value::date(1.0))}),
      Value(Array{app("com.example.renamed", Value::date(2.0), "Old Name"),
                  app("com.example.undated", Value::date(3.0)), app("com.example.missing", std::nullopt),
                  app("com.example.absent", Value::date(4.0)),
                  // The same identifier twice in the target is fine.
                  folder({Value(Array{app("com.example.same", Value::date(5.0))})})}),
  });
  // com.example.renamed has a date here but another display name, so the identifier alone does not
  // make a match and the target keeps 2.0. com.example.same occurs once here and supplies the date
  // for both of its target records.
  const Value source = iconState({
      Value(Array{app("com.example.same", sourceDate), app("com.example.renamed", sourceDate, "New Name")}),
      Value(Array{folder({Value(Array{app("com.example.undated", std::nullopt)})}),
                  app("com.example.missing", sourceDate)}),
  });
  const Value expected = iconState({
      Value(Array{app("com.example.same", sourceDate)}),
      Value(Array{app("com.example.renamed", Value::date(2.0), "Old Name"), app("com.example.undated", std::nullopt),
                  app("com.example.missing", sourceDate), app("com.example.absent", Value::date(4.0)),
                  folder({Value(Array{app("com.example.same", sourceDate)})})}),
  });

  const ByteVector result = restoreIconModDates(plist::writeXml(target), binary(source));
  EXPECT_TRUE(isBinary(result));
  expectContent(result, expected);
}

TEST(IconStateRecordTransfersTests, RestoreIconModDatesRefusesDuplicateSourceApps) {
  const ByteVector target = binary(iconState({Value(Array{app("com.example.a")})}));
  // The two source records are equal and carry no date, one in the Dock list and one in a folder,
  // and the call still throws. The target holds the app once, so the refusal comes from the source
  // alone.
  const ByteVector duplicate = binary(
      iconState({Value(Array{app("com.example.a")}), Value(Array{folder({Value(Array{app("com.example.a")})})})}));
  EXPECT_EQ(thrownErrorCase<model::ApplyRecoveryError>([&] { restoreIconModDates(target, duplicate); }), kInvalidState);
}

TEST(IconStateRecordTransfersTests, RemovingIconModDatesTouchesOnlyFiniteDatesOfAppRecords) {
  const double inf = std::numeric_limits<double>::infinity();
  // Starts as an ordinary app record with a removable date; the added iconType key alone is enough
  // to keep that date in the expected state.
  Value withExtraKey = app("com.example.extra", Value::date(1.0));
  withExtraKey.asDictionary()->set("iconType", Value("app"));
  // Here an empty bundleVersion has the same effect: the record no longer counts as an app record
  // and its date stays.
  Value emptyVersion = app("com.example.empty", Value::date(1.0));
  emptyVersion.asDictionary()->set("bundleVersion", Value(""));

  // The a.* records vary only the kind of value under iconModDate. A date, an integer and a finite
  // real are removed, while a boolean, text, infinity and NaN stay where they are.
  const Value input = iconState({
      Value(Array{app("a.date", Value::date(10.0)), app("a.integer", Value::integer(10)),
                  app("a.real", Value::real(1.5)), app("a.bool", Value(true)), app("a.text", Value("2024")),
                  app("a.inf", Value::real(inf)), app("a.nan", Value::real(std::nan(""))), withExtraKey, emptyVersion,
                  folder({Value(Array{app("a.nested", Value::date(3.0))})})}),
  });
  const Value expected = iconState({
      Value(Array{app("a.date"), app("a.integer"), app("a.real"), app("a.bool", Value(true)),
                  app("a.text", Value("2024")), app("a.inf", Value::real(inf)), app("a.nan", Value::real(std::nan(""))),
                  withExtraKey, emptyVersion, folder({Value(Array{app("a.nested")})})}),
  });
  expectContent(iconStateRemovingIconModDates(binary(input)), expected);
  // A copy, because the in-place form changes its argument. It must end with the same content as
  // the byte form above.
  Value inPlace = input;
  removeIconModDates(inPlace);
  EXPECT_EQ(canonicalizeCheckedPropertyList(inPlace), encodeCanonicalPropertyList(expected));
}

TEST(IconStateRecordTransfersTests, RemovingWidgetSelectionsLeavesEmptyAndNonTextSelections) {
  // Only non-empty text is removed: w.text and the nested widget lose their selection, while the
  // empty string and the integer 1 remain.
  const Value input = iconState({
      Value(Array{widget("w.text", Value("element")), widget("w.empty", Value("")),
                  widget("w.number", Value::integer(1)), folder({Value(Array{widget("w.nested", Value("element"))})})}),
  });
  const Value expected = iconState({
      Value(Array{widget("w.text", std::nullopt), widget("w.empty", Value("")), widget("w.number", Value::integer(1)),
                  folder({Value(Array{widget("w.nested", std::nullopt)})})}),
  });
  expectContent(iconStateRemovingWidgetSelections(plist::writeXml(input)), expected);
  Value inPlace = input;
  removeWidgetSelections(inPlace);
  EXPECT_EQ(canonicalizeCheckedPropertyList(inPlace), encodeCanonicalPropertyList(expected));
}

TEST(IconStateRecordTransfersTests, ContainsIconModDateSearchesEveryDictionary) {
  // The dated app lies inside three nested folders, so a search that stopped at the pages or at
  // the first folder would miss it.
  const Value deep = iconState({Value(Array{folder(
      {Value(Array{folder({Value(Array{folder({Value(Array{app("com.example.deep", Value::date(1.0))})})})})})})})});
  EXPECT_TRUE(propertyListContainsIconModDate(deep));
  EXPECT_FALSE(propertyListContainsIconModDate(iconState({Value(Array{app("a"), widget("w", Value("e"))})})));
  // The word as a plain string value does not count; it has to be a dictionary key.
  EXPECT_FALSE(propertyListContainsIconModDate(Value("iconModDate")));
}

TEST(IconStateRecordTransfersTests, ByteOperationsRefuseWhatIsNotAnIconState) {
  const ByteVector good = binary(iconState({Value(Array{app("a")})}));
  // The rows go wrong at different depths: the root is not an array, a list inside the root is not
  // an array, the bytes are no property list, and a uid sits inside an otherwise well-formed list.
  const struct {
    const char* name;
    ByteVector data;
  } bad[] = {
      {"root dictionary", binary(Value(Dictionary{{"iconLists", Value(Array{})}}))},
      {"list that is not an array", binary(iconState({Value(Array{}), app("a")}))},
      {"not a property list", ByteVector{'n', 'o'}},
      {"uid inside", binary(iconState({Value(Array{Value(plist::Uid{1})})}))},
  };
  // For the two-argument functions the other argument is good, so the error can only stem from the
  // bad one. Each row is tried as target and as source.
  for (const auto& c : bad) {
    EXPECT_EQ(thrownErrorCase<model::ApplyRecoveryError>([&] { restoreWidgetSelections(c.data, good); }), kInvalidState)
        << c.name;
    EXPECT_EQ(thrownErrorCase<model::ApplyRecoveryError>([&] { restoreWidgetSelections(good, c.data); }), kInvalidState)
        << c.name;
    EXPECT_EQ(thrownErrorCase<model::ApplyRecoveryError>([&] { restoreIconModDates(c.data, good); }), kInvalidState)
        << c.name;
    EXPECT_EQ(thrownErrorCase<model::ApplyRecoveryError>([&] { restoreIconModDates(good, c.data); }), kInvalidState)
        << c.name;
    EXPECT_EQ(thrownErrorCase<model::ApplyRecoveryError>([&] { iconStateRemovingWidgetSelections(c.data); }),
              kInvalidState)
        << c.name;
    EXPECT_EQ(thrownErrorCase<model::ApplyRecoveryError>([&] { iconStateRemovingIconModDates(c.data); }), kInvalidState)
        << c.name;
    // The in-place forms refuse the same shapes once the bytes have been read.
    if (std::optional<Value> read = tryReadCheckedPropertyList(c.data)) {
      // An empty optional skips both in-place checks without a failure, so they cover just the
      // rows whose bytes could be read.
      EXPECT_EQ(thrownErrorCase<model::ApplyRecoveryError>([&] { removeWidgetSelections(*read); }), kInvalidState)
          << c.name;
      EXPECT_EQ(thrownErrorCase<model::ApplyRecoveryError>([&] { removeIconModDates(*read); }), kInvalidState)
          << c.name;
    }
  }
}
