/*
 * Turns the bytes of a capture envelope, a property list, into a layout with its app icons and,
 * when the envelope has one, an installed-app inventory. importCapture checks in stages, from the
 * byte size through parsing and the tree walk to the keys and the icon sizes, and builds the
 * layout only after them. The checked Envelope points into the parsed root, so the root has to
 * outlive it. These checks refuse through fail(), with invalidEnvelope for a wrong shape and
 * resourceLimit for a size out of bounds. Errors of the layout importer pass through, except the
 * one that leads to a second import without widget anchors.
 */
#include "TessaloomLayout/model/CaptureImport.h"

#include <string>
#include <utility>
#include <vector>

#include "TessaloomLayout/model/SpringBoardImporter.h"
#include "platform/plist/PlistCodec.h"
#include "platform/text/UnicodeText.h"
#include "platform/time/Iso8601.h"

namespace tessaloom::model {

namespace SpringBoardCaptureImporter {

namespace {

using Case = CaptureImportError::Case;

// Being noreturn, it can end parseEnvelope and parseCaptureTime without a return value after it.
[[noreturn]] void fail(Case errorCase) { throw CaptureImportError(errorCase); }

// The reader's own bounds sit well above the tree walk's, so that the walk decides which
// values are too many or too deep. Strings and data may be as long as the envelope; the
// icon and nested property-list bounds are checked on them afterwards.
plist::ReadLimits readerLimits() {
  // A tree twice as deep as kMaxEnvelopeDepth is therefore still parsed in full, and checkTree
  // then refuses it.
  return plist::ReadLimits::forInput(kMaxEnvelopeBytes, 10 * kMaxEnvelopeValues, 4 * kMaxEnvelopeDepth);
}

plist::Value parseEnvelope(std::span<const uint8_t> bytes) {
  try {
    return plist::read(bytes, readerLimits());
  } catch (const plist::PlistError& error) {
    using Code = plist::PlistError::Case;
    // Folds the reader's errors into the importer's two cases, so that callers need not know
    // PlistError. A tree too large for the reader gets the same resourceLimit as one that
    // checkTree refuses.
    switch (error.errorCase()) {
      // Past the reader's generous bounds the tree is beyond the walk's bounds too.
      case Code::TooLarge:
      case Code::TooManyValues:
      case Code::TooDeep:
      case Code::StringTooLong:
      case Code::KeyTooLong:
      case Code::DataTooLong: fail(Case::resourceLimit);
      default: fail(Case::invalidEnvelope);
    }
  }
}

// At most 100,000 values, none deeper than 32, walked with an explicit stack.
void checkTree(const plist::Value& root) {
  // The stack holds pointers into the root, so no value is copied, and the nesting of the input
  // cannot exhaust the call stack. The root has depth 0.
  std::vector<std::pair<const plist::Value*, size_t>> stack{{&root, 0}};
  size_t handled = 0;
  while (!stack.empty()) {
    const auto [value, depth] = stack.back();
    stack.pop_back();
    // Tested before the value is counted, so exactly kMaxEnvelopeValues values pass and the next
    // one fails. A value at depth kMaxEnvelopeDepth still passes. Dictionary keys are not counted.
    if (handled == kMaxEnvelopeValues || depth > kMaxEnvelopeDepth) fail(Case::resourceLimit);
    ++handled;
    if (const plist::Dictionary* dictionary = value->asDictionary()) {
      for (const auto& [key, child] : *dictionary) stack.emplace_back(&child, depth + 1);
    } else if (const plist::Array* array = value->asArray()) {
      for (const plist::Value& child : *array) stack.emplace_back(&child, depth + 1);
    }
  }
}

// The required helpers answer references into the dictionary, valid as long as the parsed root
// lives. A missing key and a value of the wrong type give the same invalidEnvelope.
const plist::Value& requiredKey(const plist::Dictionary& dictionary, std::string_view key) {
  const plist::Value* value = dictionary.find(key);
  if (!value) fail(Case::invalidEnvelope);
  return *value;
}

const plist::Data& requiredData(const plist::Dictionary& dictionary, std::string_view key) {
  const plist::Data* data = requiredKey(dictionary, key).asData();
  if (!data) fail(Case::invalidEnvelope);
  return *data;
}

const plist::Dictionary& requiredDictionary(const plist::Dictionary& dictionary, std::string_view key) {
  const plist::Dictionary* value = requiredKey(dictionary, key).asDictionary();
  if (!value) fail(Case::invalidEnvelope);
  return *value;
}

const std::string& requiredString(const plist::Dictionary& dictionary, std::string_view key) {
  const std::string* value = requiredKey(dictionary, key).asString();
  if (!value) fail(Case::invalidEnvelope);
  return *value;
}

// A value that is not text counts as missing and does not refuse the import here. When there is an
// inventory, checkInventoryMetadata is stricter about the same metadata keys.
std::optional<std::string> optionalString(const plist::Dictionary& dictionary, std::string_view key) {
  const plist::Value* value = dictionary.find(key);
  if (!value || !value->isString()) return std::nullopt;
  return *value->asString();
}

// A number that is not a boolean, whose decimal text is "1": the integer 1 or the
// floating-point 1.0.
bool isSchemaVersionOne(const plist::Value& value) {
  // Comparing the decimal text treats signed and unsigned storage alike. A boolean is neither an
  // Integer nor a Real, so true falls through to the last return, as does the text "1".
  if (const plist::Integer* integer = value.asInteger()) return integer->decimal() == "1";
  if (const plist::Real* real = value.asReal()) return real->value == 1.0;
  return false;
}

double parseCaptureTime(const std::string& text) {
  // The form with a fraction of a second is tried before the one without; text that neither parser
  // takes refuses the envelope.
  if (auto seconds = iso8601::parseInternetDateTimeWithFraction(text)) return *seconds;
  if (auto seconds = iso8601::parseInternetDateTime(text)) return *seconds;
  fail(Case::invalidEnvelope);
}

// The envelope's keys as checked.
struct Envelope {
  // The pointers are borrowed from the parsed root; only the capture ID and time are held by
  // value. installedApps stays null when the envelope has no inventory, and importCapture then
  // skips the inventory steps.
  const plist::Data* iconState = nullptr;
  const plist::Data* metrics = nullptr;
  const plist::Dictionary* metadata = nullptr;
  const plist::Dictionary* icons = nullptr;
  const plist::Value* installedApps = nullptr;
  std::string captureID;
  double capturedAt = 0;
};

// Checks keys and types only. Icon sizes are left to checkIconBounds, the type of installedApps to
// checkInventoryMetadata, and the contents of iconState and metrics to SpringBoardImporter.
Envelope checkEnvelope(const plist::Value& root) {
  const plist::Dictionary* dictionary = root.asDictionary();
  if (!dictionary) fail(Case::invalidEnvelope);

  Envelope envelope;
  if (!isSchemaVersionOne(requiredKey(*dictionary, "schemaVersion"))) fail(Case::invalidEnvelope);
  envelope.iconState = &requiredData(*dictionary, "iconState");
  envelope.metrics = &requiredData(*dictionary, "metrics");
  envelope.metadata = &requiredDictionary(*dictionary, "metadata");
  envelope.icons = &requiredDictionary(*dictionary, "icons");
  // checkIconBounds and importCapture dereference asData() on each icon without a test and rely on
  // this loop.
  for (const auto& [bundleIdentifier, png] : *envelope.icons)
    if (!png.isData()) fail(Case::invalidEnvelope);
  // An empty list passes; a missing key, or an entry that is not text, does not.
  const plist::Array* unavailable = requiredKey(*dictionary, "unavailableBundleIdentifiers").asArray();
  if (!unavailable) fail(Case::invalidEnvelope);
  for (const plist::Value& bundleIdentifier : *unavailable)
    if (!bundleIdentifier.isString()) fail(Case::invalidEnvelope);
  envelope.installedApps = dictionary->find("installedApps");

  envelope.captureID = requiredString(*envelope.metadata, "captureID");
  if (envelope.captureID.empty()) fail(Case::invalidEnvelope);
  envelope.capturedAt = parseCaptureTime(requiredString(*envelope.metadata, "capturedAtUTC"));
  return envelope;
}

void checkIconBounds(const plist::Dictionary& icons) {
  if (icons.size() > kMaxIcons) fail(Case::resourceLimit);
  size_t total = 0;
  for (const auto& [bundleIdentifier, png] : icons) {
    const size_t size = png.asData()->size();
    if (size > kMaxIconBytes) fail(Case::resourceLimit);
    // The sum is tested after each icon, so the loop stops at the first one that takes it past the
    // limit.
    total += size;
    if (total > kMaxTotalIconBytes) fail(Case::resourceLimit);
  }
}

// The SpringBoard import with qualified widget anchors, and without them when the
// widgets of some page cannot be packed on the anchors.
Layout importSpringBoard(const Envelope& envelope, const SpringBoardImportContext& context) {
  try {
    return SpringBoardImporter::importLayout(*envelope.iconState, *envelope.metrics, context, true);
  } catch (const SpringBoardImportError& error) {
    // Only this refusal leads to a second attempt; any other import error is rethrown unchanged.
    if (error.errorCase() != SpringBoardImportError::Case::qualifiedWidgetPackingUnavailable) throw;
  }
  // Runs the whole import again from the same bytes with anchors off. An error of this run goes to
  // the caller, and the flag set below tells such a layout from one made with anchors.
  Layout layout = SpringBoardImporter::importLayout(*envelope.iconState, *envelope.metrics, context, false);
  layout.acquisition->widgetAnchorsUnavailable = true;
  return layout;
}

// Non-empty and free of white space and line ends at both ends.
bool isCleanIdentityText(const plist::Dictionary& metadata, std::string_view key) {
  const plist::Value* value = metadata.find(key);
  const std::string* text = value ? value->asString() : nullptr;
  // Text with white space around it is refused, not trimmed: "18.0 " differs from its trimmed form
  // "18.0".
  return text && !text->empty() && text::trimWhitespaceAndNewlines(*text) == *text;
}

// Must run only when installedApps is set, because it dereferences that pointer untested. The
// metadata has to name the supported source and hold a boolean true for the repeat check; a
// missing key or another type fails like a wrong value.
void checkInventoryMetadata(const Envelope& envelope) {
  const plist::Dictionary& metadata = *envelope.metadata;
  const plist::Value* source = metadata.find("installedInventorySource");
  const plist::Value* repeatEqual = metadata.find("installedInventoryRepeatEqual");
  const bool stated = envelope.installedApps->isData() && source && source->isString() &&
                      *source->asString() == kSupportedInventorySource && repeatEqual && repeatEqual->isBoolean() &&
                      *repeatEqual->asBoolean();
  if (!stated) fail(Case::invalidEnvelope);
  for (std::string_view key : {"UniqueDeviceID", "ProductType", "ProductVersion", "BuildVersion"})
    if (!isCleanIdentityText(metadata, key)) fail(Case::invalidEnvelope);
}

}  // namespace

ImportedCustomization importCapture(std::span<const uint8_t> envelope) {
  return importCapture(envelope, InstalledAppInventory::makeReport);
}

ImportedCustomization importCapture(std::span<const uint8_t> bytes, const InventoryReportMaker& makeReport) {
  // Tested before parsing, so that an oversized input costs no parse. Empty input is also
  // resourceLimit, not invalidEnvelope.
  if (bytes.empty() || bytes.size() > kMaxEnvelopeBytes) fail(Case::resourceLimit);
  const plist::Value root = parseEnvelope(bytes);
  checkTree(root);
  const Envelope envelope = checkEnvelope(root);
  checkIconBounds(*envelope.icons);

  SpringBoardImportContext context;
  context.captureID = envelope.captureID;
  context.capturedAt = envelope.capturedAt;
  context.deviceModel = optionalString(*envelope.metadata, "ProductType");
  context.osVersion = optionalString(*envelope.metadata, "ProductVersion");
  context.osBuild = optionalString(*envelope.metadata, "BuildVersion");

  ImportedCustomization result;
  result.layout = importSpringBoard(envelope, context);
  // Keeps the whole metadata dictionary, not just the fields copied into the context:
  // AcquisitionProvenance::matchesDeviceIdentifier reads UniqueDeviceID back from these bytes. It
  // is stored before makeReport is handed the layout.
  result.layout.acquisition->captureMetadata = Bytes(plist::writeBinary(plist::Value(*envelope.metadata)));

  if (envelope.installedApps) {
    checkInventoryMetadata(envelope);
    InstalledAppInventoryReport report = makeReport(Bytes(*envelope.installedApps->asData()), result.layout);
    // The report maker can come from the caller, so its report is taken only if it names an equal
    // layout. The comparison has to come before the next assignment, which changes the layout.
    if (!(report.matchingLayout == result.layout))
      throw InstalledAppInventoryImportError(InstalledAppInventoryImportError::Case::foreignLayout);
    // Read from the report before the report is moved into the result.
    result.layout.acquisition->installedAppInventory = report.rawInventory;
    result.inventory = std::move(report);
  }

  ReturnedIcons icons;
  for (const auto& [bundleIdentifier, png] : *envelope.icons) icons.emplace(bundleIdentifier, Bytes(*png.asData()));
  // Needs the finished layout, whose apps are handed to the loader together with the icons by
  // bundle identifier.
  result.icons = AppIconLoader::load(result.layout.apps.get(), icons);
  return result;
}

}  // namespace SpringBoardCaptureImporter

// Each return is a string literal, which what() depends on: it hands out data() as a C string, so
// the text must be null-terminated and outlive the error.
std::string_view caseName(CaptureImportError::Case errorCase) noexcept {
  switch (errorCase) {
    case CaptureImportError::Case::invalidEnvelope: return "invalidEnvelope";
    case CaptureImportError::Case::resourceLimit: return "resourceLimit";
  }
  return "";
}

const char* CaptureImportError::what() const noexcept { return caseName(errorCase()).data(); }

}  // namespace tessaloom::model
