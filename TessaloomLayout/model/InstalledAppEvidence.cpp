// Reading the typed evidence of one inventory record, and the record-level rules built
// on it: bundle identifier validity and the placeable-app test.

#include <string_view>

#include "TessaloomLayout/model/InstalledAppInventory.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::model {

// Turns one inventory record into typed evidence and judges records by it. The small readers look
// up one key and answer what they found there: nothing, a value of the wrong kind, an over-long
// string, or the value itself. readEvidence gathers these answers without refusing the record, so
// a damaged field stays visible to the rules that follow. It bounds the bundle identifier's length
// but does not check its form, so callers pass the result to isValidBundleIdentifier themselves.
// classifyEntry reads the evidence afresh and reduces it to one yes or no.
std::optional<std::string> InstalledAppStringEvidence::value() const {
  if (which != Case::value) return std::nullopt;
  return text;
}

bool InstalledAppStringEvidence::holdsNonBlank() const { return which == Case::value && !text::isBlank(text); }

// Looks at the stored tags and not at `which`, so a caller that must tell unreadable tags from
// absent ones tests for invalidType as well, as classifyEntry does.
bool InstalledAppTagsEvidence::containsHidden() const {
  for (const std::string& tag : tags) {
    if (text::caseInsensitiveEqual(tag, "hidden")) return true;
  }
  return false;
}

namespace InstalledAppInventory {

namespace {

// Limits are in bytes, not characters, and inclusive: an application type of 128 bytes is kept,
// one of 129 becomes invalidValue.
constexpr size_t kMaxApplicationTypeBytes = 128;
constexpr size_t kMaxPackageTypeBytes = 32;
constexpr size_t kMaxNameBytes = 1024;

// An over-long string is reported as invalidValue and its text dropped, not cut short, so a
// truncated value can't be mistaken for a real one.
InstalledAppStringEvidence readString(const plist::Dictionary& record, std::string_view key, size_t maxBytes) {
  const plist::Value* value = record.find(key);
  if (value == nullptr) return InstalledAppStringEvidence::missing();
  const std::string* text = value->asString();
  if (text == nullptr) return InstalledAppStringEvidence::invalidType();
  if (text->size() > maxBytes) return InstalledAppStringEvidence::invalidValue();
  return InstalledAppStringEvidence::ofValue(*text);
}

InstalledAppBooleanEvidence readBoolean(const plist::Dictionary& record, std::string_view key) {
  const plist::Value* value = record.find(key);
  if (value == nullptr) return InstalledAppBooleanEvidence::missing();
  const bool* flag = value->asBoolean();
  if (flag == nullptr) return InstalledAppBooleanEvidence::invalidType();
  return InstalledAppBooleanEvidence::ofValue(*flag);
}

// All or nothing: one element that is not text, or is too long, makes the whole list invalidType.
// Keeping the readable rest could lose a "hidden" tag without a trace.
InstalledAppTagsEvidence readTags(const plist::Dictionary& record) {
  const plist::Value* value = record.find("SBAppTags");
  if (value == nullptr) return InstalledAppTagsEvidence::missing();
  const plist::Array* array = value->asArray();
  // The count is checked before the reserve below, so an oversized array costs no allocation.
  if (array == nullptr || array->size() > kMaxTags) return InstalledAppTagsEvidence::invalidType();
  std::vector<std::string> tags;
  tags.reserve(array->size());
  for (const plist::Value& element : *array) {
    const std::string* tag = element.asString();
    if (tag == nullptr || tag->size() > kMaxTagBytes) return InstalledAppTagsEvidence::invalidType();
    tags.push_back(*tag);
  }
  return InstalledAppTagsEvidence::ofValues(std::move(tags));
}

// A non-blank value of the three name keys wins in key order; without one, the first
// key that is present shows what it held.
InstalledAppStringEvidence readDisplayName(const plist::Dictionary& record) {
  // With "CFBundleDisplayName" blank and "CFBundleName" "Maps", the answer is "Maps". With the
  // first an array and the other two absent, the answer is invalidType, not missing.
  InstalledAppStringEvidence displayName = readString(record, "CFBundleDisplayName", kMaxNameBytes);
  InstalledAppStringEvidence bundleName = readString(record, "CFBundleName", kMaxNameBytes);
  InstalledAppStringEvidence name = readString(record, "Name", kMaxNameBytes);
  for (InstalledAppStringEvidence* evidence : {&displayName, &bundleName, &name}) {
    if (evidence->holdsNonBlank()) return std::move(*evidence);
  }
  if (displayName.which != InstalledAppStringEvidence::Case::missing) return displayName;
  if (bundleName.which != InstalledAppStringEvidence::Case::missing) return bundleName;
  return name;
}

// Compares against ASCII ranges, so the result does not depend on the locale, and the bytes of a
// non-ASCII UTF-8 character are refused. The dot is left to isValidBundleIdentifier.
bool isIdentifierCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

Evidence readEvidence(const plist::Dictionary& record) {
  Evidence evidence;
  // A missing, non-text or over-long identifier all leave the field empty; makeReport answers the
  // three alike with malformedIdentifier.
  if (const plist::Value* value = record.find("CFBundleIdentifier")) {
    const std::string* identifier = value->asString();
    if (identifier != nullptr && identifier->size() <= kMaxBundleIdentifierBytes) {
      evidence.bundleIdentifier = *identifier;
    }
  }
  evidence.applicationType = readString(record, "ApplicationType", kMaxApplicationTypeBytes);
  evidence.isAppClip = readBoolean(record, "IsAppClip");
  evidence.isHidden = readBoolean(record, "IsHidden");
  evidence.isPlaceholder = readBoolean(record, "IsPlaceholder");
  evidence.appTags = readTags(record);
  evidence.packageType = readString(record, "CFBundlePackageType", kMaxPackageTypeBytes);
  evidence.executable = readString(record, "CFBundleExecutable", kMaxNameBytes);
  evidence.bundleName = readString(record, "CFBundleName", kMaxNameBytes);
  evidence.displayName = readDisplayName(record);
  return evidence;
}

// `pieces` counts the dots passed and `pieceLength` the characters since the last one.
// "com.example.app" ends with 2 and 3 and is valid; "com..app" fails at its second dot, "com."
// ends with length 0, and "app" ends without a dot.
bool isValidBundleIdentifier(std::string_view identifier) {
  if (identifier.empty() || identifier.size() > kMaxBundleIdentifierBytes) return false;
  size_t pieces = 0;
  size_t pieceLength = 0;
  for (char c : identifier) {
    if (c == '.') {
      if (pieceLength == 0) return false;
      ++pieces;
      pieceLength = 0;
    } else if (isIdentifierCharacter(c)) {
      ++pieceLength;
    } else {
      return false;
    }
  }
  // At least one dot, so at least two pieces.
  return pieceLength != 0 && pieces >= 1;
}

bool isNonBlank(std::string_view text) { return !text::isBlank(text); }

// Accepts "System" as well as "User" apps, where classifyByType makes candidates of "User" apps
// alone.
bool classifyEntry(const plist::Dictionary& record) {
  const Evidence evidence = readEvidence(record);
  const bool placeableType = evidence.applicationType.holds("System") || evidence.applicationType.holds("User");
  // An absent flag passes as false, but one of the wrong type does not, since its meaning is
  // unknown. The app clip flag below gets no such leniency and has to be present and false.
  const auto missingOrFalse = [](const InstalledAppBooleanEvidence& flag) {
    return flag.which == InstalledAppBooleanEvidence::Case::missing || flag.holds(false);
  };
  return placeableType && evidence.packageType.holds("APPL") && evidence.isAppClip.holds(false) &&
         missingOrFalse(evidence.isHidden) && missingOrFalse(evidence.isPlaceholder) &&
         evidence.appTags.which != InstalledAppTagsEvidence::Case::invalidType && !evidence.appTags.containsHidden() &&
         evidence.executable.holdsNonBlank() && evidence.displayName.holdsNonBlank();
}

}  // namespace InstalledAppInventory

}  // namespace tessaloom::model
