/*
 * Tests how the bytes of a capture become an ImportedCustomization. Fixtures build an envelope
 * from parts, a test often changes it in one respect, and
 * SpringBoardCaptureImporter::importCapture then yields either an error or a layout, icon results
 * and an optional inventory report to compare. The cases also fix the order of the checks: byte
 * size, tree bounds, keys and types, icon bounds, then the layout import. Faults of the envelope
 * surface as CaptureImportError, while errors of the layout and inventory importers keep their own
 * types.
 */
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/model/CaptureImport.h"
#include "TessaloomLayout/model/CapturedDeviceLayoutState.h"
#include "TessaloomLayout/model/LayoutJson.h"
#include "TessaloomLayout/model/SpringBoardImporter.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/CaptureFixtures.h"
#include "test-support/InventoryFixtures.h"
#include "test-support/PngFixtures.h"
#include "test-support/SpringBoardFixtures.h"
#include "test-support/ThrownError.h"

namespace fx = tessaloom::testing;
namespace sb = tessaloom::testing::springboard;
namespace plist = tessaloom::plist;
using namespace tessaloom::model;
using plist::Array;
using plist::Dictionary;
using plist::Value;
using tessaloom::model::InstalledAppInventoryImportError;
using tessaloom::model::InstalledAppInventoryReport;
using ErrorCase = CaptureImportError::Case;
using InventoryCase = InstalledAppInventoryImportError::Case;

namespace {

constexpr size_t kMiB = 1024 * 1024;
// 2024-05-01T12:00:00Z in seconds since 2001-01-01T00:00:00Z.
constexpr double kCapturedAt = 1714564800.0 - 978307200.0;

// None when the import succeeds; the case of a CaptureImportError otherwise. Any other
// error fails the test.
std::optional<ErrorCase> importFailure(std::span<const uint8_t> bytes) {
  return fx::thrownErrorCase<CaptureImportError>([&] { SpringBoardCaptureImporter::importCapture(bytes); });
}

// Serves the failure messages, so that a mismatch names the case or says that the import
// succeeded.
std::string describe(const std::optional<ErrorCase>& failure) {
  return failure ? std::string(caseName(*failure)) : std::string("imported");
}

std::vector<uint8_t> inventoryFor(const std::vector<std::string>& bundleIdentifiers) {
  std::vector<Value> records;
  for (const std::string& id : bundleIdentifiers) records.emplace_back(fx::makeInventoryRecord(id));
  return fx::makeInventory(records);
}

// The default capture has com.example.mail in its layout but not com.example.weather, so a
// successful import reports exactly one app as absent from Home.
fx::CaptureEnvelopeParts withInventory() {
  fx::CaptureEnvelopeParts parts;
  parts.installedApps = inventoryFor({"com.example.mail", "com.example.weather"});
  return parts;
}

// Counts a value and its descendants but not dictionary keys. This has to agree with the
// importer's own count, or the bounds tests would miss the limit. {"a": [1, 2]} gives 4: the
// dictionary, the array and two integers.
size_t countValues(const Value& value) {
  size_t count = 1;
  if (const Dictionary* dictionary = value.asDictionary())
    for (const auto& [key, child] : *dictionary) count += countValues(child);
  if (const Array* array = value.asArray())
    for (const Value& child : *array) count += countValues(child);
  return count;
}

// Copies the metadata dictionary out, edits the copy and puts it back into a root that was itself
// passed by value, so the caller's envelope stays as it was. An absent value removes the key. The
// root must hold metadata as a dictionary, because both lookups are dereferenced without a check.
Dictionary withMetadataKey(Dictionary root, const std::string& key, std::optional<Value> value) {
  Dictionary metadata = *root.find("metadata")->asDictionary();
  if (value)
    metadata.set(key, *value);
  else
    metadata = fx::without(metadata, key);
  root.set("metadata", Value(std::move(metadata)));
  return root;
}

Value appRecord(const std::string& id) { return Value(sb::app(id)); }
Value widgetRecord(const char* size) { return Value(sb::widget(std::string(size))); }

}  // namespace

// Each case changes at most one key of a valid envelope, so the outcome can be put down to that
// key. Version 1 is accepted as real 1.0 too, but true is refused although it converts to 1 in
// many languages. capturedAtUTC has to be text, even though property lists have a date type.
TEST(CaptureImportEnvelope, KeysAndTypes) {
  using Change = std::function<Dictionary(Dictionary)>;
  // The helpers return closures that capture by copy, because they run in the loop below, after
  // the helper's own arguments are gone.
  auto set = [](const std::string& key, Value value) -> Change {
    return [=](Dictionary root) {
      root.set(key, value);
      return root;
    };
  };
  auto remove = [](const std::string& key) -> Change {
    return [=](Dictionary root) { return fx::without(root, key); };
  };
  auto setMetadata = [](const std::string& key, Value value) -> Change {
    return [=](Dictionary root) { return withMetadataKey(std::move(root), key, value); };
  };
  auto removeMetadata = [](const std::string& key) -> Change {
    return [=](Dictionary root) { return withMetadataKey(std::move(root), key, std::nullopt); };
  };

  struct Case {
    const char* name;
    Change change;
    std::optional<ErrorCase> expected;
  };
  const Case cases[] = {
      {"as built", [](Dictionary root) { return root; }, std::nullopt},
      {"schemaVersion 1.0", set("schemaVersion", Value::real(1.0)), std::nullopt},
      {"schemaVersion true", set("schemaVersion", Value(true)), ErrorCase::invalidEnvelope},
      {"schemaVersion 2", set("schemaVersion", Value::integer(2)), ErrorCase::invalidEnvelope},
      {"schemaVersion 1.5", set("schemaVersion", Value::real(1.5)), ErrorCase::invalidEnvelope},
      {"schemaVersion \"1\"", set("schemaVersion", Value("1")), ErrorCase::invalidEnvelope},
      {"no schemaVersion", remove("schemaVersion"), ErrorCase::invalidEnvelope},
      {"iconState as text", set("iconState", Value("state")), ErrorCase::invalidEnvelope},
      {"no metrics", remove("metrics"), ErrorCase::invalidEnvelope},
      {"metadata as an array", set("metadata", Value(Array{})), ErrorCase::invalidEnvelope},
      {"no icons", remove("icons"), ErrorCase::invalidEnvelope},
      {"an icon as text", set("icons", Value(Dictionary{{"com.example.mail", Value("png")}})),
       ErrorCase::invalidEnvelope},
      {"icons as an array", set("icons", Value(Array{})), ErrorCase::invalidEnvelope},
      {"no unavailableBundleIdentifiers", remove("unavailableBundleIdentifiers"), ErrorCase::invalidEnvelope},
      {"unavailableBundleIdentifiers holding a number",
       set("unavailableBundleIdentifiers", Value(Array{Value::integer(1)})), ErrorCase::invalidEnvelope},
      {"unavailableBundleIdentifiers holding text",
       set("unavailableBundleIdentifiers", Value(Array{Value("com.example.gone")})), std::nullopt},
      {"unknown root keys are ignored", set("futureKey", Value::integer(7)), std::nullopt},
      {"no captureID", removeMetadata("captureID"), ErrorCase::invalidEnvelope},
      {"empty captureID", setMetadata("captureID", Value("")), ErrorCase::invalidEnvelope},
      {"captureID as a number", setMetadata("captureID", Value::integer(1)), ErrorCase::invalidEnvelope},
      {"no capturedAtUTC", removeMetadata("capturedAtUTC"), ErrorCase::invalidEnvelope},
      {"capturedAtUTC as a date", setMetadata("capturedAtUTC", Value::date(kCapturedAt)), ErrorCase::invalidEnvelope},
      {"capturedAtUTC date only", setMetadata("capturedAtUTC", Value("2024-05-01")), ErrorCase::invalidEnvelope},
      {"capturedAtUTC with a space", setMetadata("capturedAtUTC", Value("2024-05-01 12:00:00Z")),
       ErrorCase::invalidEnvelope},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a newly built envelope, so one change cannot leak into the next.
    const std::vector<uint8_t> bytes = fx::encodeCaptureEnvelope(c.change(fx::makeCaptureEnvelope()));
    const std::optional<ErrorCase> failure = importFailure(bytes);
    EXPECT_EQ(failure, c.expected) << describe(failure);
  }
}

TEST(CaptureImportEnvelope, BytesAndFormats) {
  const std::vector<uint8_t> binary = fx::makeCaptureEnvelopeBytes();
  // Ten bytes off the end cut into the 32-byte trailer of a binary property list, which a reader
  // needs to locate the objects.
  std::vector<uint8_t> truncated(binary.begin(), binary.end() - 10);
  const std::string oldText = "{ schemaVersion = 1; }";
  const std::string notAList = "<html>customization</html>";

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::optional<ErrorCase> expected;
  };
  // The two large inputs repeat the same unparsable character and differ in length by one byte, so
  // their different errors show that the size is checked first: 80 * 1,048,576 = 83,886,080 bytes
  // still reach the parser. Empty input counts as a size outside the limits and not as a bad
  // envelope.
  const Case cases[] = {
      {"binary", binary, std::nullopt},
      {"XML", fx::makeCaptureEnvelopeBytes({}, fx::EnvelopeFormat::xml), std::nullopt},
      {"empty", {}, ErrorCase::resourceLimit},
      {"80 MiB + 1 byte, checked before parsing", std::vector<uint8_t>(80 * kMiB + 1, '{'), ErrorCase::resourceLimit},
      {"80 MiB is parsed", std::vector<uint8_t>(80 * kMiB, '{'), ErrorCase::invalidEnvelope},
      {"truncated binary", truncated, ErrorCase::invalidEnvelope},
      {"old text format", std::vector<uint8_t>(oldText.begin(), oldText.end()), ErrorCase::invalidEnvelope},
      {"not a property list", std::vector<uint8_t>(notAList.begin(), notAList.end()), ErrorCase::invalidEnvelope},
      {"root is an array", plist::writeBinary(Value(Array{Value(fx::makeCaptureEnvelope())})),
       ErrorCase::invalidEnvelope},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<ErrorCase> failure = importFailure(c.bytes);
    EXPECT_EQ(failure, c.expected) << describe(failure);
  }
}

TEST(CaptureImportEnvelope, TreeBounds) {
  const Dictionary envelope = fx::makeCaptureEnvelope();
  // The values an extra array adds on top of the envelope itself: the array and its
  // elements.
  const size_t room = SpringBoardCaptureImporter::kMaxEnvelopeValues - countValues(Value(envelope));
  // The filler goes under a root key that the importer ignores, so it adds to the count without
  // breaking the checks of the known keys.
  auto withExtraArray = [](Dictionary root, size_t elements) {
    root.set("extra", Value(Array(elements, Value::integer(0))));
    return root;
  };
  auto withNesting = [](Dictionary root, size_t levels) {
    // Under the root at depth 1, so the deepest value sits at depth 1 + levels.
    root.set("extra", sb::nested(levels));
    return root;
  };

  struct Case {
    const char* name;
    Dictionary root;
    std::optional<ErrorCase> expected;
  };
  // The extra array takes one value for itself, so room - 1 elements reach the limit exactly and
  // room elements exceed it by one. For depth, 1 + 31 = 32 is accepted and 1 + 32 = 33 is not.
  const Case cases[] = {
      {"100,000 values", withExtraArray(envelope, room - 1), std::nullopt},
      {"100,001 values", withExtraArray(envelope, room), ErrorCase::resourceLimit},
      {"far more values than the reader's own bound", withExtraArray(envelope, 1'100'000), ErrorCase::resourceLimit},
      {"depth 32", withNesting(envelope, 31), std::nullopt},
      {"depth 33", withNesting(envelope, 32), ErrorCase::resourceLimit},
      {"depth 200", withNesting(envelope, 199), ErrorCase::resourceLimit},
      // The tree is bounded before any key is looked at.
      {"too many values and no metrics", withExtraArray(fx::without(envelope, "metrics"), room + 1),
       ErrorCase::resourceLimit},
      {"too deep and no schemaVersion", withNesting(fx::without(envelope, "schemaVersion"), 32),
       ErrorCase::resourceLimit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<ErrorCase> failure = importFailure(fx::encodeCaptureEnvelope(c.root));
    EXPECT_EQ(failure, c.expected) << describe(failure);
  }
}

TEST(CaptureImportEnvelope, IconBounds) {
  // One byte per icon keeps the total tiny, so only the count can be exceeded. A single byte is no
  // image, yet 512 of them import, so passing the bounds does not depend on the icons being
  // decodable.
  auto manyIcons = [](size_t count) {
    fx::CaptureEnvelopeParts parts;
    for (size_t i = 0; i < count; ++i)
      parts.icons.emplace_back("com.example.filler" + std::to_string(i), std::vector<uint8_t>{1});
    return parts;
  };
  // Sizes are given one by one so that the single-icon limit and the total can be exceeded
  // separately. Eight icons of 8 MiB make exactly 64 MiB; a ninth of one byte takes the total to
  // 67,108,865 bytes with no icon too large by itself.
  auto sizedIcons = [](std::vector<size_t> sizes) {
    fx::CaptureEnvelopeParts parts;
    for (size_t i = 0; i < sizes.size(); ++i)
      parts.icons.emplace_back("com.example.large" + std::to_string(i), std::vector<uint8_t>(sizes[i], 0x42));
    return parts;
  };
  // Two faults in one envelope show which check runs first: the icon count wins over metrics that
  // the layout import would refuse, and a missing captureID wins over an oversized icon.
  fx::CaptureEnvelopeParts badMetrics = manyIcons(513);
  badMetrics.metrics = sb::binary(Value(sb::metrics(0, 6, 4)));
  fx::CaptureEnvelopeParts noCaptureID = sizedIcons({8 * kMiB + 1});
  noCaptureID.metadata = fx::without(noCaptureID.metadata, "captureID");

  struct Case {
    const char* name;
    fx::CaptureEnvelopeParts parts;
    std::optional<ErrorCase> expected;
  };
  const Case cases[] = {
      {"512 icons", manyIcons(512), std::nullopt},
      {"513 icons", manyIcons(513), ErrorCase::resourceLimit},
      {"an icon of 8 MiB", sizedIcons({8 * kMiB}), std::nullopt},
      {"an icon of 8 MiB + 1 byte", sizedIcons({8 * kMiB + 1}), ErrorCase::resourceLimit},
      {"64 MiB + 1 byte in all",
       sizedIcons({8 * kMiB, 8 * kMiB, 8 * kMiB, 8 * kMiB, 8 * kMiB, 8 * kMiB, 8 * kMiB, 8 * kMiB, 1}),
       ErrorCase::resourceLimit},
      // Icons are bounded before the layout is imported, and after the keys are checked.
      {"513 icons and invalid metrics", badMetrics, ErrorCase::resourceLimit},
      {"an oversized icon and no captureID", noCaptureID, ErrorCase::invalidEnvelope},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<ErrorCase> failure = importFailure(fx::makeCaptureEnvelopeBytes(c.parts));
    EXPECT_EQ(failure, c.expected) << describe(failure);
  }
}

// 12:00 UTC on that day is 736,257,600 seconds after the start of 2001, and 14:00 at +02:00 is the
// same moment. A time without a zone fixes no single moment and is refused, as is a decimal point
// with no digits after it.
TEST(CaptureImportEnvelope, CaptureTime) {
  struct Case {
    const char* text;
    std::optional<double> expected;  // none: invalidEnvelope
  };
  const Case cases[] = {
      {"2024-05-01T12:00:00Z", kCapturedAt},
      {"2024-05-01T12:00:00.25Z", kCapturedAt + 0.25},
      {"2024-05-01T14:00:00+02:00", kCapturedAt},
      {"2024-05-01T14:00:00.5+02:00", kCapturedAt + 0.5},
      {"2024-05-01", std::nullopt},
      {"2024-05-01T12:00:00", std::nullopt},
      {"2024-05-01T12:00:00.Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto bytes =
        fx::encodeCaptureEnvelope(withMetadataKey(fx::makeCaptureEnvelope(), "capturedAtUTC", Value(c.text)));
    if (!c.expected) {
      EXPECT_EQ(importFailure(bytes), ErrorCase::invalidEnvelope);
      continue;
    }
    const ImportedCustomization imported = SpringBoardCaptureImporter::importCapture(bytes);
    // Exact comparison of doubles works here because 0.25 and 0.5 have exact binary forms, also
    // when added to a whole number of this size.
    EXPECT_EQ(imported.layout.acquisition->capturedAt, c.expected);
  }
}

// Each change is tried twice: with an inventory it makes the envelope invalid, and without one the
// same metadata imports. A rule that leaked into captures without installed apps would fail the
// second half.
TEST(CaptureImportInventory, MetadataRulesApplyOnlyWithInstalledApps) {
  struct Case {
    const char* name;
    std::string key;
    std::optional<Value> value;  // none: the key is removed
  };
  // The repeat flag must be the boolean true, so the number 1 is refused as well as false. The
  // device identifier must be text that is not empty and has no white space around it. A missing
  // model or build, or a blank system version, is refused too.
  const Case cases[] = {
      {"repeat not equal", "installedInventoryRepeatEqual", Value(false)},
      {"repeat equal as the number 1", "installedInventoryRepeatEqual", Value::integer(1)},
      {"repeat equal missing", "installedInventoryRepeatEqual", std::nullopt},
      {"another inventory source", "installedInventorySource", Value("installation-proxy-lookup")},
      {"inventory source missing", "installedInventorySource", std::nullopt},
      {"device identifier with a trailing blank", "UniqueDeviceID", Value("00008110-001A2B3C4D5E801E ")},
      {"device identifier with a leading newline", "UniqueDeviceID", Value("\n00008110-001A2B3C4D5E801E")},
      {"device identifier empty", "UniqueDeviceID", Value("")},
      {"device identifier as data", "UniqueDeviceID", Value(plist::Data{1, 2})},
      {"model missing", "ProductType", std::nullopt},
      {"system version blank", "ProductVersion", Value(" ")},
      {"system build missing", "BuildVersion", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Dictionary withApps = withMetadataKey(fx::makeCaptureEnvelope(withInventory()), c.key, c.value);
    EXPECT_EQ(importFailure(fx::encodeCaptureEnvelope(withApps)), ErrorCase::invalidEnvelope);
    const Dictionary withoutApps = withMetadataKey(fx::makeCaptureEnvelope(), c.key, c.value);
    EXPECT_EQ(importFailure(fx::encodeCaptureEnvelope(withoutApps)), std::nullopt);
  }

  // The type of installedApps belongs to the envelope checks, so text gives invalidEnvelope and
  // not an error of the inventory importer.
  Dictionary appsAsText = fx::makeCaptureEnvelope();
  appsAsText.set("installedApps", Value("apps"));
  EXPECT_EQ(importFailure(fx::encodeCaptureEnvelope(appsAsText)), ErrorCase::invalidEnvelope);
}

TEST(CaptureImportInventory, AcceptedInventoryIsKeptInTheProvenance) {
  const fx::CaptureEnvelopeParts parts = withInventory();
  const ImportedCustomization imported = SpringBoardCaptureImporter::importCapture(fx::makeCaptureEnvelopeBytes(parts));
  ASSERT_TRUE(imported.inventory);
  // The report and the provenance both hold the bytes exactly as they arrived, not a list encoded
  // again.
  EXPECT_EQ(imported.inventory->rawInventory, Bytes(*parts.installedApps));
  EXPECT_EQ(imported.layout.acquisition->installedAppInventory, Bytes(*parts.installedApps));
  EXPECT_EQ(imported.inventory->homeAbsentCandidateIDs, std::vector<std::string>{"com.example.weather"});
  // The report was matched against the layout as imported, before the inventory was
  // recorded in it.
  Layout beforeInventory = imported.layout;
  beforeInventory.acquisition->installedAppInventory.reset();
  EXPECT_EQ(imported.inventory->matchingLayout, beforeInventory);
}

// The helper looks for the inventory importer's own error type, so an import that wrapped it in a
// CaptureImportError would fail these cases.
TEST(CaptureImportInventory, ErrorsPassThroughUnchanged) {
  struct Case {
    const char* name;
    std::vector<uint8_t> installedApps;
    InventoryCase expected;
  };
  const Case cases[] = {
      {"empty inventory", {}, InventoryCase::dataTooLarge},
      {"unreadable inventory", {'j', 'u', 'n', 'k'}, InventoryCase::malformedPropertyList},
      {"conflicting duplicates",
       fx::makeInventory({Value(fx::makeInventoryRecord("com.example.a", "One")),
                          Value(fx::makeInventoryRecord("com.example.a", "Two"))}),
       InventoryCase::conflictingDuplicateBundleIdentifier},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fx::CaptureEnvelopeParts parts;
    // Assigning an empty vector still sets the optional. An inventory of no bytes is therefore
    // present and gets refused, unlike a capture that has none.
    parts.installedApps = c.installedApps;
    EXPECT_EQ(fx::thrownErrorCase<InstalledAppInventoryImportError>(
                  [&] { SpringBoardCaptureImporter::importCapture(fx::makeCaptureEnvelopeBytes(parts)); }),
              c.expected);
  }
}

TEST(CaptureImportInventory, ReportOfAnotherLayoutIsForeign) {
  const std::vector<uint8_t> bytes = fx::makeCaptureEnvelopeBytes(withInventory());
  // The second argument of importCapture replaces the step that makes the inventory report, which
  // lets a test return or throw what the usual step would not.
  auto expectInventoryError = [&](const SpringBoardCaptureImporter::InventoryReportMaker& maker,
                                  InventoryCase expected) {
    EXPECT_EQ(fx::thrownErrorCase<InstalledAppInventoryImportError>(
                  [&] { SpringBoardCaptureImporter::importCapture(bytes, maker); }),
              expected);
  };

  // This is a genuine report with one field of its layout altered. The importer has to compare the
  // report's layout with the one it passed in, and a Dock capacity off by one is enough for
  // foreignLayout.
  expectInventoryError(
      [](const Bytes& inventory, const Layout& layout) {
        InstalledAppInventoryReport report = tessaloom::model::InstalledAppInventory::makeReport(inventory, layout);
        report.matchingLayout.dockCapacity += 1;
        return report;
      },
      InventoryCase::foreignLayout);
  // An error thrown by the maker itself must come out with its case intact, not turned into
  // foreignLayout.
  expectInventoryError(
      [](const Bytes&, const Layout&) -> InstalledAppInventoryReport {
        throw InstalledAppInventoryImportError(InventoryCase::augmentationConflict);
      },
      InventoryCase::augmentationConflict);
}

// The import tries to place widgets on the anchors and falls back to packing them freely.
// widgetAnchorsUnavailable records that fallback as true; when the anchors suffice it is absent,
// not false.
TEST(CaptureImportLayout, WidgetsThatCannotBePackedOnTheAnchorsAreImportedWithoutThem) {
  const Array dock = {appRecord("com.example.dock")};
  const Array unanchorable = {
      appRecord("com.example.a1"), appRecord("com.example.a2"), appRecord("com.example.a3"),
      appRecord("com.example.a4"), widgetRecord("medium"),      widgetRecord("medium"),
      appRecord("com.example.b1"), appRecord("com.example.b2"), appRecord("com.example.b3"),
      appRecord("com.example.b4"),
  };
  fx::CaptureEnvelopeParts parts;
  parts.iconState = sb::binary(sb::iconState(dock, {unanchorable}));
  const ImportedCustomization imported = SpringBoardCaptureImporter::importCapture(fx::makeCaptureEnvelopeBytes(parts));
  EXPECT_EQ(imported.layout.acquisition->widgetAnchorsUnavailable, true);
  // Free packing puts the two widgets on rows 1 and 3, below the first four apps and then below
  // each other.
  std::vector<int64_t> widgetRows;
  for (const Placement& placement : imported.layout.pages->at(0).placements.get())
    if (placement.item.kind == Item::Kind::widget) widgetRows.push_back(placement.cells.row);
  EXPECT_EQ(widgetRows, (std::vector<int64_t>{1, 3}));

  // With a single app ahead of it, the widget does fit on an anchor, so the flag does not simply
  // follow from having a widget on the page.
  parts.iconState = sb::binary(sb::iconState(dock, {{appRecord("com.example.a1"), widgetRecord("medium")}}));
  const ImportedCustomization anchored = SpringBoardCaptureImporter::importCapture(fx::makeCaptureEnvelopeBytes(parts));
  EXPECT_EQ(anchored.layout.acquisition->widgetAnchorsUnavailable, std::nullopt);
  EXPECT_EQ(anchored.layout.pages->at(0).placements->at(1).cells, (CellRect{0, 2, 4, 2}));
}

// The helper returns the whole error, so it is compared through its own equality and not by its
// case alone.
TEST(CaptureImportLayout, SpringBoardErrorsPassThroughUnchanged) {
  using Code = SpringBoardImportError::Case;
  const Array dock = {appRecord("com.example.dock")};
  struct Case {
    const char* name;
    fx::CaptureEnvelopeParts parts;
    SpringBoardImportError expected;
  };
  auto withIconState = [&](std::vector<uint8_t> iconState) {
    fx::CaptureEnvelopeParts parts;
    parts.iconState = std::move(iconState);
    return parts;
  };
  fx::CaptureEnvelopeParts badMetrics;
  badMetrics.metrics = sb::binary(Value(sb::metrics(0, 6, 4)));
  fx::CaptureEnvelopeParts blankCaptureID;
  // Two blanks are not empty, so they get past the envelope's check of captureID and are refused
  // by the layout import as invalidContext. Empty text already stops at invalidEnvelope.
  blankCaptureID.metadata.set("captureID", Value("  "));

  const Case cases[] = {
      {"invalid metrics", badMetrics, SpringBoardImportError(Code::invalidMetrics)},
      {"blank capture id", blankCaptureID, SpringBoardImportError(Code::invalidContext)},
      {"empty icon state", withIconState({}), SpringBoardImportError(Code::resourceLimitExceeded)},
      // Two large widgets fit neither on the anchors nor freely: the second import's
      // error is the one reported.
      {"widgets that fit nowhere",
       withIconState(sb::binary(sb::iconState(dock, {{widgetRecord("large"), widgetRecord("large")}}))),
       SpringBoardImportError(Code::capacityExceeded)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto error = fx::thrownError<SpringBoardImportError>(
        [&] { SpringBoardCaptureImporter::importCapture(fx::makeCaptureEnvelopeBytes(c.parts)); });
    EXPECT_EQ(error, c.expected) << (error ? error->description() : "imported");
  }
}

TEST(CaptureImportLayout, ProvenanceCarriesTheCaptureFacts) {
  fx::CaptureEnvelopeParts parts = withInventory();
  // A key with no counterpart among the provenance fields, holding an array with a date, shows
  // that the metadata is kept whole and not cut down to the known facts.
  parts.metadata.set("extraFact", Value(Array{Value::integer(3), Value::date(12.5)}));
  const ImportedCustomization imported = SpringBoardCaptureImporter::importCapture(fx::makeCaptureEnvelopeBytes(parts));
  const AcquisitionProvenance& provenance = *imported.layout.acquisition;
  EXPECT_EQ(provenance.captureID, "capture-1");
  EXPECT_EQ(provenance.capturedAt, kCapturedAt);
  EXPECT_EQ(provenance.deviceModel, "iPhone14,5");
  EXPECT_EQ(provenance.osVersion, "17.5");
  EXPECT_EQ(provenance.osBuild, "21F79");
  // Values are compared here, since the metadata is a dictionary inside the envelope and has no
  // bytes of its own to preserve. The icon state and metrics arrive as data, so they are compared
  // byte for byte below.
  EXPECT_EQ(plist::read(provenance.captureMetadata.span()), Value(parts.metadata));

  // What the layout's device state is derived from agrees with the metadata.
  const auto state = capturedDeviceLayoutState(imported.layout);
  EXPECT_EQ(state.identity.identifier, "00008110-001A2B3C4D5E801E");
  EXPECT_EQ(state.iconState, Bytes(parts.iconState));
  EXPECT_EQ(state.metrics, Bytes(parts.metrics));

  // Importing the same bytes again gives the same result.
  EXPECT_EQ(SpringBoardCaptureImporter::importCapture(fx::makeCaptureEnvelopeBytes(parts)), imported);
}

// Text that an XML property list cannot carry (a control character, U+FFFF) arrives in
// binary property lists; a Read holding it is as usable as any other.
TEST(CaptureImportLayout, ReadWithTextXmlCannotCarryYieldsItsDeviceState) {
  fx::CaptureEnvelopeParts parts;
  parts.iconState = sb::binary(sb::iconState(
      {Value(sb::app("com.example.dock", "Dock"))},
      {{Value(sb::app("com.example.bell", "Bell\x07")), Value(sb::app("com.example.odd", "Odd\xEF\xBF\xBF"))}}));
  // The metadata gets a control character as well, because the import has to encode that
  // dictionary again for the provenance, and an XML encoding could not hold it.
  parts.metadata.set("DeviceName", Value("Bell\x07"));
  const ImportedCustomization imported = SpringBoardCaptureImporter::importCapture(fx::makeCaptureEnvelopeBytes(parts));

  const DeviceLayoutState state = capturedDeviceLayoutState(imported.layout);
  EXPECT_EQ(state.iconState, Bytes(parts.iconState));
  // The form that does not throw must find the same state, which also rules out an empty result.
  EXPECT_EQ(tryCapturedDeviceLayoutState(imported.layout), state);

  // Through the JSON forms that the stores keep, the layout and its state come back
  // equal, and so do the canonical forms that an Apply compares.
  const DeviceLayoutState stored = deviceLayoutStateFromJson(nlohmann::json::parse(toJson(state).dump()));
  EXPECT_EQ(stored, state);
  EXPECT_EQ(canonicalizePropertyListData(stored.iconState), canonicalizePropertyListData(state.iconState));
  // Going through dump and parse covers the JSON text, where the control character has to be
  // escaped, and not merely the tree in memory.
  const Layout reloaded = layoutFromJson(nlohmann::json::parse(toJson<nlohmann::json>(imported.layout).dump()));
  EXPECT_EQ(capturedDeviceLayoutState(reloaded), state);

  // The text is compared, not lost: another name gives another canonical form.
  fx::CaptureEnvelopeParts renamed = parts;
  // Only the control character differs, 0x07 against 0x08, so a canonical form that dropped or
  // replaced such characters would make the two equal.
  renamed.iconState = sb::binary(sb::iconState(
      {Value(sb::app("com.example.dock", "Dock"))},
      {{Value(sb::app("com.example.bell", "Bell\x08")), Value(sb::app("com.example.odd", "Odd\xEF\xBF\xBF"))}}));
  EXPECT_NE(canonicalizePropertyListData(renamed.iconState), canonicalizePropertyListData(parts.iconState));
}

// A fact of the wrong type is treated like a missing one, and neither stops the import because
// there is no inventory to demand them. osVersion is still read, so one unusable fact does not
// discard the others.
TEST(CaptureImportLayout, DeviceFactsThatAreNotTextAreAbsent) {
  fx::CaptureEnvelopeParts parts;
  parts.metadata.set("ProductType", Value::integer(14));
  parts.metadata = fx::without(parts.metadata, "BuildVersion");
  const ImportedCustomization imported = SpringBoardCaptureImporter::importCapture(fx::makeCaptureEnvelopeBytes(parts));
  EXPECT_EQ(imported.layout.acquisition->deviceModel, std::nullopt);
  EXPECT_EQ(imported.layout.acquisition->osVersion, "17.5");
  EXPECT_EQ(imported.layout.acquisition->osBuild, std::nullopt);
  // Without installedApps there is no report and no stored inventory, as opposed to empty ones.
  EXPECT_FALSE(imported.inventory);
  EXPECT_FALSE(imported.layout.acquisition->installedAppInventory);
}

// Results follow the apps of the layout, not the icons sent. com.example.dock was sent none and is
// notReturned, com.example.notes got bytes that are not an image, and the icon of
// com.example.other is left out because no app in the layout has that identifier.
TEST(CaptureImportLayout, EveryAppGetsAnIconResult) {
  // The envelope carries only an identifier and bytes for an icon, so the 8 by 8 in the expected
  // result has to be read from the PNG itself.
  const std::vector<uint8_t> mailIcon = fx::makePng({.width = 8, .height = 8});
  fx::CaptureEnvelopeParts parts;
  parts.icons = {
      {"com.example.mail", mailIcon}, {"com.example.notes", {'j', 'p', 'g'}}, {"com.example.other", mailIcon}};
  const ImportedCustomization imported = SpringBoardCaptureImporter::importCapture(fx::makeCaptureEnvelopeBytes(parts));
  const AppIconResults expected = {
      {"com.example.dock", AppIconResult::unavailable(IconUnavailableReason::notReturned)},
      {"com.example.mail", AppIconResult::available(AppIcon{Bytes(mailIcon), 8, 8})},
      {"com.example.notes", AppIconResult::unavailable(IconUnavailableReason::invalidImage)},
  };
  EXPECT_EQ(imported.icons, expected);
}
