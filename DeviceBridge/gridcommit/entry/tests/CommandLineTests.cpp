/*
 * Checks how the Apply worker turns its arguments into values it can use, in three separate
 * stages. The parser fills a CommandLine and refuses faulty syntax, but it does not judge the
 * values: an empty OS version parses. library_paths then accepts and normalises the three library
 * paths, and validate_cli_identity checks identifier, model and version. Each stage has one fixed
 * message for all of its refusals, so a caller can't tell from the text which argument was at
 * fault. Help is the exception: it prints its text and ends with status 0 instead of an error.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "DeviceBridge/common/errors.h"
#include "DeviceBridge/gridcommit/entry/command_line.h"
#include "test-support/CommandLineTestSupport.h"
#include "test-support/ThrownError.h"

namespace tessaloom::gridcommit {
namespace {

using common::argparse::EmptyList;
using common::argparse::Value;
using testing::captureParse;
using testing::thrownError;
using testing::with;

// Forty hexadecimal digits in mixed case, the longer of the two accepted forms of identifier. The
// identity cases derive their faulty values from it.
const char* const kUdid = "0123456789abcdef0123456789ABCDEF01234567";

// Each required option once, without the optional flag. Tests append to this list, so a refusal
// comes from the appended arguments and not from a missing option, and an appended repeat shows
// which value wins.
std::vector<std::string> fullArgs() {
  return {"--request",
          "/w/request.plist",
          "--response",
          "/w/response.plist",
          "--device-identifier-file",
          "/w/device",
          "--expected-model",
          "iPhone15,2",
          "--expected-os-version",
          "17.4",
          "--imobiledevice-library",
          "/opt/lib/libimobiledevice-1.0.so.6",
          "--usbmuxd-library",
          "/opt/lib/libusbmuxd-2.0.so.6",
          "--plist-library",
          "/opt/lib/libplist-2.0.so.3"};
}

TEST(CommandLine, ParsesEveryOptionAsGiven) {
  // The first argument is the program name, which appears again in the usage line of the help
  // text.
  const auto p = detail::parser("-c", 80);
  const CommandLine line = p.parse_command_line(fullArgs());
  EXPECT_EQ(line.request, Value{"/w/request.plist"});
  EXPECT_EQ(line.response, Value{"/w/response.plist"});
  EXPECT_EQ(line.device_identifier_file, Value{"/w/device"});
  EXPECT_EQ(line.expected_model, Value{"iPhone15,2"});
  EXPECT_EQ(line.expected_os_version, Value{"17.4"});
  EXPECT_EQ(line.imobiledevice_library, Value{"/opt/lib/libimobiledevice-1.0.so.6"});
  EXPECT_EQ(line.usbmuxd_library, Value{"/opt/lib/libusbmuxd-2.0.so.6"});
  EXPECT_EQ(line.plist_library, Value{"/opt/lib/libplist-2.0.so.3"});
  // The flag is off unless given, so the authored-target profile has to be asked for.
  EXPECT_FALSE(line.authored_target_apply_profile);
}

// A prefix is enough when it fits one option: --req can only be --request, since --response parts
// from it at the fourth letter. A repeated option keeps its last value, so the request becomes
// /w/second.
TEST(CommandLine, EqualsFormsPrefixesLastValueAndFlag) {
  const auto p = detail::parser("-c", 80);
  const CommandLine line =
      p.parse_command_line(with(fullArgs(), {"--req=/w/second", "--expected-m", " spaced ", "--expected-os=", "--auth",
                                             "--plist-library=--", "--usbmuxd-library", "-1"}));
  EXPECT_EQ(line.request, Value{"/w/second"});
  // Surrounding spaces are kept; the parser does not trim values.
  EXPECT_EQ(line.expected_model, Value{" spaced "});
  // Nothing after the equals sign is an empty string, not a missing value. The identity check
  // refuses it later.
  EXPECT_EQ(line.expected_os_version, Value{""});
  EXPECT_TRUE(line.authored_target_apply_profile);
  // "--option=--" leaves the interpreter's empty list, never a string.
  EXPECT_EQ(line.plist_library, Value{EmptyList{}});
  // A text that looks like a negative number is taken as a value, because no option here looks
  // like one. The value -x in the same place is read as an option and refused, as the next test
  // shows.
  EXPECT_EQ(line.usbmuxd_library, Value{"-1"});
}

TEST(CommandLine, EveryParseFaultIsTheSameRefusalAndWritesNothing) {
  // The prefix --re fits both --request and --response, and --expected fits both the model and the
  // OS version, so both are ambiguous. The flag takes no value, so even an empty one after an
  // equals sign is refused. The empty list and the list with the request alone fail because
  // required options are missing.
  const std::vector<std::vector<std::string>> faults = {
      {},
      with(fullArgs(), {"extra"}),
      with(fullArgs(), {"--unknown"}),
      with(fullArgs(), {"--unknown=1"}),
      with(fullArgs(), {"--authored-target-apply-profile=x"}),
      with(fullArgs(), {"--authored-target-apply-profile="}),
      with(fullArgs(), {"--auth=yes"}),
      with(fullArgs(), {"--re", "/w/x"}),
      with(fullArgs(), {"--expected", "x"}),
      with(fullArgs(), {"--request"}),
      with(fullArgs(), {"--request", "--response", "/w/r"}),
      with(fullArgs(), {"--request", "--"}),
      with(fullArgs(), {"--request", "--", "/w/r"}),
      with(fullArgs(), {"--request", "-x"}),
      with(fullArgs(), {"-x"}),
      with(fullArgs(), {"-hx"}),
      with(fullArgs(), {"--help=1"}),
      with(fullArgs(), {"--request", "/w/r", "--"}),
      {"--request", "/w/request.plist"},
      // Faults found while reading the arguments come before the help option.
      with(fullArgs(), {"--re", "-h"}),
      with(fullArgs(), {"--request", "-h"}),
  };
  for (const auto& args : faults) {
    const auto run = captureParse<ApplyBridgeError>(detail::parser("-c", 80), args);
    // The arguments are printed on failure because the message is the same for all cases and would
    // not show which one failed.
    ASSERT_TRUE(run.error.has_value()) << ::testing::PrintToString(args);
    EXPECT_STREQ(run.error->what(), "Command-line arguments are invalid.") << ::testing::PrintToString(args);
    // Nothing may be printed on either stream, so a refused argument is not echoed; the exception
    // is the whole report.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
  }
}

TEST(CommandLine, HelpPrintsTheTextThenInterrupts) {
  // The full text, compared as one string, so a change to a description, the option order or the
  // line wrapping fails here.
  const std::string expected =
      "usage: -c [-h] --request REQUEST --response RESPONSE --device-identifier-file\n"
      "          DEVICE_IDENTIFIER_FILE --expected-model EXPECTED_MODEL\n"
      "          --expected-os-version EXPECTED_OS_VERSION --imobiledevice-library\n"
      "          IMOBILEDEVICE_LIBRARY --usbmuxd-library USBMUXD_LIBRARY\n"
      "          --plist-library PLIST_LIBRARY [--authored-target-apply-profile]\n"
      "\n"
      "Tessaloom guarded modern Apply bridge\n"
      "\n"
      "options:\n"
      "  -h, --help            show this help message and exit\n"
      "  --request REQUEST\n"
      "  --response RESPONSE\n"
      "  --device-identifier-file DEVICE_IDENTIFIER_FILE\n"
      "                        Private file beside the request; keeps the identifier\n"
      "                        off argv\n"
      "  --expected-model EXPECTED_MODEL\n"
      "  --expected-os-version EXPECTED_OS_VERSION\n"
      "  --imobiledevice-library IMOBILEDEVICE_LIBRARY\n"
      "  --usbmuxd-library USBMUXD_LIBRARY\n"
      "  --plist-library PLIST_LIBRARY\n"
      "  --authored-target-apply-profile\n"
      "                        Enable the reviewed ordinary authored-target operation\n"
      "                        profile\n";
  // Help wins over options still missing, and over an unknown option seen before it.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-h"}, {"--help"}, {"--he"}, {"-hh"}, {"--bogus", "-h"}, {"-h", "--request"}}) {
    // Help acts as soon as it is reached. In -h --request it comes before the missing value is
    // noticed, whereas --request -h in the faults above fails first, for want of a value. An
    // unknown option is reported only at the end, so a later -h still wins.
    const auto run = captureParse<ApplyBridgeError>(detail::parser("-c", 80), args);
    // Help ends the run through a status of 0, which keeps it apart from the error a refusal
    // raises.
    EXPECT_EQ(run.status, 0) << ::testing::PrintToString(args);
    EXPECT_EQ(run.out, expected) << ::testing::PrintToString(args);
    EXPECT_EQ(run.err, "");
  }
}

// Picks the shared helper for this worker's CommandLine. Its arguments are the imobiledevice,
// usbmuxd and plist paths, in that order.
const auto withLibraries = &testing::withLibraries<CommandLine>;

// Doubled slashes, single dots and a trailing slash are removed, so /opt//lib/./x becomes
// /opt/lib/x. The double dot stays: if the directory before it is a symbolic link, removing the
// pair as text could name a different file.
TEST(CommandLine, LibraryPathsAreNormalisedSharedObjects) {
  const LibraryPaths paths = detail::library_paths(withLibraries(
      "/opt//lib/./libimobiledevice-1.0.so.6", "/opt/lib/libusbmuxd.so/", "/opt/../lib/libplist-2.0.so.3.0.1"));
  const LibraryPaths expected = {{"imobiledevice", "/opt/lib/libimobiledevice-1.0.so.6"},
                                 {"usbmuxd", "/opt/lib/libusbmuxd.so"},
                                 {"plist", "/opt/../lib/libplist-2.0.so.3.0.1"}};
  EXPECT_EQ(paths, expected);
}

// A name needs lib, at least one more character, then .so, optionally followed by numbers that
// each have a dot before them. So lib.so fails with nothing in between, while lib.so.3.so passes
// because .so.3 fills that place. Case counts, and a trailing dot, an empty part or a letter after
// the number is refused.
TEST(CommandLine, LibraryFileNames) {
  struct Case {
    const char* name;
    bool accepted;
  };
  const Case cases[] = {
      {"libplist.so", true},
      {"libx.so", true},
      {"libplist-2.0.so.3", true},
      {"libusbmuxd-2.0.so.6.0.12", true},
      {"lib.so.3.so", true},
      {"lib.so", false},
      {".so", false},
      {"lib", false},
      {"libplist.SO", false},
      {"LIBplist.so", false},
      {"libplist.so.x", false},
      {"libplist.so.", false},
      {"libplist.so.3.", false},
      {"libplist.so..3", false},
      {"libplist.dylib", false},
      {"libplist.so3", false},
      {"plist.so", false},
      {"libplist.so.3a", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(common::is_shared_object_name(c.name), c.accepted) << c.name;
  }
}

TEST(CommandLine, LibraryPathRefusals) {
  // A well-formed path for the places a case is not about, so one bad argument is enough to
  // explain each refusal.
  const Value good = "/opt/lib/libplist.so";
  // Covers relative paths, bad file names, the root with no file name, and values that are not
  // text: the empty list that an option given as =-- leaves, and a default Value.
  const std::vector<CommandLine> refused = {
      withLibraries("opt/lib/libimobiledevice.so", good, good),
      withLibraries(good, "libusbmuxd.so", good),
      withLibraries(good, good, "/opt/lib/libplist.SO"),
      withLibraries(good, good, "/opt/lib/lib.so"),
      withLibraries(good, good, "/opt/lib/.so"),
      withLibraries(good, good, "/opt/lib/libplist.so.x"),
      withLibraries(good, good, "/"),
      withLibraries(good, good, ""),
      withLibraries(good, good, "/opt/lib/libplist.dylib"),
      withLibraries(good, EmptyList{}, good),
      withLibraries(good, good, Value{}),
  };
  for (const CommandLine& line : refused) {
    const auto error = thrownError<ApplyBridgeError>([&] { detail::library_paths(line); });
    ASSERT_TRUE(error.has_value());
    EXPECT_STREQ(error->what(), "Explicit preinstalled library paths are required.");
  }
}

// The identifier is 40 hexadecimal digits, or 8 digits, a dash and 16 digits, in either case. The
// cases with 39 and 41 digits, a dash after the twelfth digit or a g are refused. Model and
// version need only be non-empty text, so a single space passes. The match must cover the whole
// identifier, or a trailing newline would slip through.
TEST(CommandLine, CliIdentity) {
  struct Case {
    Value udid;
    Value model;
    Value version;
    bool valid;
  };
  const std::string hex40 = kUdid;
  const Case cases[] = {
      {hex40, "iPhone15,2", "17.4", true},
      {"00008120-001A2B3C4D5E6F70", "m", "v", true},
      {"ABCDEF01-abcdef0123456789", " ", " ", true},
      {hex40 + "\n", "m", "v", false},
      {" " + hex40, "m", "v", false},
      {hex40.substr(1), "m", "v", false},
      {hex40 + "0", "m", "v", false},
      {"00008120001A-2B3C4D5E6F70", "m", "v", false},
      {"0000812g-001A2B3C4D5E6F70", "m", "v", false},
      {"", "m", "v", false},
      {Value{}, "m", "v", false},
      {hex40, "", "v", false},
      {hex40, "m", "", false},
      {hex40, EmptyList{}, "v", false},
      {hex40, "m", EmptyList{}, false},
  };
  for (const Case& c : cases) {
    const auto error =
        thrownError<ApplyBridgeError>([&] { detail::validate_cli_identity(c.udid, c.model, c.version); });
    EXPECT_EQ(error.has_value(), !c.valid) << ::testing::PrintToString(c.udid);
    // An accepted identity has no error to look at, so the message is checked just for refusals.
    if (error) {
      EXPECT_STREQ(error->what(), "The command-line device identity is invalid.");
    }
  }
}

}  // namespace
}  // namespace tessaloom::gridcommit
