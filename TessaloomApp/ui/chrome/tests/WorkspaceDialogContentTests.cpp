/*
 * Checks the version line of the About dialog, as built from the two version entries of an
 * information dictionary.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TessaloomApp/ui/chrome/WorkspaceDialogContent.h"

namespace tessaloom::ui::chrome {
namespace {

using plist::Dictionary;
using plist::Value;

TEST(WorkspaceAboutDialogContent, VersionLineFromTheInformationDictionary) {
  struct Case {
    const char* name;
    Dictionary info;
    const char* expected;
  };
  // A short version that is absent or not a string becomes a dash, whereas such a build drops its
  // whole bracket. An empty string counts as present, which leaves "Version  (Build )" with two
  // spaces and nothing after Build.
  const std::vector<Case> cases = {
      {"short version and build",
       Dictionary{{"CFBundleShortVersionString", Value("1.4")}, {"CFBundleVersion", Value("27")}},
       "Version 1.4 (Build 27)"},
      {"no build", Dictionary{{"CFBundleShortVersionString", Value("1.4")}}, "Version 1.4"},
      {"no short version", Dictionary{{"CFBundleVersion", Value("27")}}, "Version \xE2\x80\x94 (Build 27)"},
      {"nothing", Dictionary{}, "Version \xE2\x80\x94"},
      {"values that are not strings",
       Dictionary{{"CFBundleShortVersionString", Value::real(1.4)}, {"CFBundleVersion", Value::integer(27)}},
       "Version \xE2\x80\x94"},
      {"empty strings", Dictionary{{"CFBundleShortVersionString", Value("")}, {"CFBundleVersion", Value("")}},
       "Version  (Build )"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WorkspaceAboutDialogContent::versionLine(c.info), c.expected);
  }
}

}  // namespace
}  // namespace tessaloom::ui::chrome
