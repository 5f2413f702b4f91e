/*
 * Builds the About dialog's version text from the bundle's information dictionary.
 */
#include "TessaloomApp/ui/chrome/WorkspaceDialogContent.h"

namespace tessaloom::ui::chrome {

namespace {

// Null covers both a missing key and a value that is not a string.
const std::string* stringValue(const plist::Dictionary& info, std::string_view key) {
  const plist::Value* value = info.find(key);
  return value ? value->asString() : nullptr;
}

}  // namespace

std::string WorkspaceAboutDialogContent::versionLine(const plist::Dictionary& info) {
  const std::string* shortVersion = stringValue(info, "CFBundleShortVersionString");
  // Without a version the line still reads "Version —", and a build number is added if present, as
  // in "Version 2.1 (Build 340)".
  const std::string version = shortVersion ? *shortVersion : std::string("\u2014");
  if (const std::string* build = stringValue(info, "CFBundleVersion")) {
    return "Version " + version + " (Build " + *build + ")";
  }
  return "Version " + version;
}

}  // namespace tessaloom::ui::chrome
