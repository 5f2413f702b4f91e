// gridscribe's command line: the seven options, the one refusal for every parse fault,
// the help text, and the library path map.
#include "DeviceBridge/gridscribe/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "DeviceBridge/common/errors.h"
#include "DeviceBridge/gridscribe/request_directory.h"
#include "test-support/CommandLineTestSupport.h"
#include "test-support/ThrownError.h"

namespace tessaloom::gridscribe {
namespace {

using common::argparse::EmptyList;
using common::argparse::Value;
using testing::captureParse;
using testing::thrownError;
using testing::with;

// Options and values alternate, so each option name sits at an even index. `without` steps through
// the list on that basis, and an option added here without a value would break it.
std::vector<std::string> fullArgs() {
  return {"--profile",
          "/p/profile.plist",
          "--request",
          "/w/request.plist",
          "--response",
          "/w/response.plist",
          "--udid",
          "00008110-000A1B2C3D4E5F60",
          "--imobiledevice-library",
          "/opt/lib/libimobiledevice-1.0.so.6",
          "--usbmuxd-library",
          "/opt/lib/libusbmuxd-2.0.so.6",
          "--plist-library",
          "/opt/lib/libplist-2.0.so.3"};
}

// Returns the full argument list minus one option and its value. Only even indexes are compared,
// so a value that looks like an option name is never matched. An option that isn't in the list
// leaves the result complete, and a fault case built from it would then parse.
std::vector<std::string> without(const std::string& option) {
  std::vector<std::string> args = fullArgs();
  for (size_t index = 0; index < args.size(); index += 2) {
    if (args[index] == option) {
      // Both elements go together. Erasing the name alone would leave its value behind as a stray
      // positional, a different fault from a missing option.
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(index),
                 args.begin() + static_cast<std::ptrdiff_t>(index) + 2);
      break;
    }
  }
  return args;
}

TEST(CommandLine, ParsesEveryOptionAsGivenWithPrefixesEqualsAndTheLastValue) {
  const auto p = detail::parser("-c", 80);
  const CommandLine plain = p.parse_command_line(fullArgs());
  EXPECT_EQ(plain.profile, Value{"/p/profile.plist"});
  EXPECT_EQ(plain.request, Value{"/w/request.plist"});
  EXPECT_EQ(plain.response, Value{"/w/response.plist"});
  EXPECT_EQ(plain.udid, Value{"00008110-000A1B2C3D4E5F60"});
  EXPECT_EQ(plain.imobiledevice_library, Value{"/opt/lib/libimobiledevice-1.0.so.6"});
  EXPECT_EQ(plain.usbmuxd_library, Value{"/opt/lib/libusbmuxd-2.0.so.6"});
  EXPECT_EQ(plain.plist_library, Value{"/opt/lib/libplist-2.0.so.3"});

  // The extra arguments follow the full list, so `--udid`, `--profile` and `--plist-library` are
  // each given twice and the later value wins. `--ud` and `--prof` are long enough to fit one
  // option only, and a prefix may carry its value after an equals sign. A value of `--` attached
  // that way comes back as `EmptyList`, not as the text.
  const CommandLine varied =
      p.parse_command_line(with(fullArgs(), {"--ud=second", "--prof", "/p/other", "--plist-library=--"}));
  EXPECT_EQ(varied.udid, Value{"second"});
  EXPECT_EQ(varied.profile, Value{"/p/other"});
  EXPECT_EQ(varied.plist_library, Value{EmptyList{}});
}

TEST(CommandLine, EveryParseFaultIsTheSameRefusalAndWritesNothing) {
  // The cases that append to `fullArgs()` start from a line that parses, so the addition alone
  // causes the refusal. The trailing `--udid` is a fault even though an earlier `--udid` already
  // has a value.
  const std::vector<std::vector<std::string>> faults = {
      {},
      without("--profile"),
      without("--udid"),
      without("--plist-library"),
      with(fullArgs(), {"stray"}),
      with(fullArgs(), {"--unknown"}),
      with(fullArgs(), {"--re", "/w/x"}),  // --request or --response
      with(fullArgs(), {"--udid"}),
      with(fullArgs(), {"--help=1"}),
  };
  for (const auto& args : faults) {
    const auto run = captureParse<BridgeError>(detail::parser("-c", 80), args);
    // The assertion stops the test here because the next check dereferences the error.
    ASSERT_TRUE(run.error.has_value()) << ::testing::PrintToString(args);
    EXPECT_STREQ(run.error->what(), "Command-line arguments are invalid.") << ::testing::PrintToString(args);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
  }
}

TEST(CommandLine, HelpPrintsTheTextThenInterrupts) {
  // The usage text wraps at the width of 80 passed to the parser. The first line is 77 characters
  // long, and adding " UDID" would make it 82, so the value moves to the next line. Continuation
  // lines are indented by 10, the length of "usage: -c ".
  const std::string expected =
      "usage: -c [-h] --profile PROFILE --request REQUEST --response RESPONSE --udid\n"
      "          UDID --imobiledevice-library IMOBILEDEVICE_LIBRARY --usbmuxd-library\n"
      "          USBMUXD_LIBRARY --plist-library PLIST_LIBRARY\n"
      "\n"
      "Tessaloom pinned layout bridge\n"
      "\n"
      "options:\n"
      "  -h, --help            show this help message and exit\n"
      "  --profile PROFILE\n"
      "  --request REQUEST\n"
      "  --response RESPONSE\n"
      "  --udid UDID\n"
      "  --imobiledevice-library IMOBILEDEVICE_LIBRARY\n"
      "  --usbmuxd-library USBMUXD_LIBRARY\n"
      "  --plist-library PLIST_LIBRARY\n";
  // None of these lines gives the required options in full, yet help is printed with status 0
  // instead of the refusal. In the last one `-h` comes after an option that has already been read.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-h"}, {"--he"}, {"--profile", "/p", "-h"}}) {
    const auto run = captureParse<BridgeError>(detail::parser("-c", 80), args);
    EXPECT_EQ(run.status, 0) << ::testing::PrintToString(args);
    EXPECT_EQ(run.out, expected) << ::testing::PrintToString(args);
    EXPECT_EQ(run.err, "");
  }
}

const auto withLibraries = &testing::withLibraries<CommandLine>;

TEST(CommandLine, LibraryPathsAreNormalisedAbsoluteSharedObjects) {
  // The first path shows repeated slashes collapsing and a `.` component vanishing, and the second
  // loses its trailing slash. The third keeps a version suffix of several numbers after `.so`.
  const LibraryPaths paths = detail::library_paths(withLibraries(
      "//opt//lib/./libimobiledevice-1.0.so.6", "/opt/lib/libusbmuxd.so/", "/opt/lib/libplist-2.0.so.3.0.1"));
  const LibraryPaths expected = {{"imobiledevice", "/opt/lib/libimobiledevice-1.0.so.6"},
                                 {"usbmuxd", "/opt/lib/libusbmuxd.so"},
                                 {"plist", "/opt/lib/libplist-2.0.so.3.0.1"}};
  EXPECT_EQ(paths, expected);
}

TEST(CommandLine, LibraryPathRefusals) {
  const std::string good = "/opt/lib/libplist-2.0.so.3";
  struct Case {
    Value path;
    const char* message;
  };
  // The first four paths fail as absolute paths: relative, containing `..`, the bare root, and the
  // empty list. A `..` is refused, not resolved. The other three are absolute but fail on the file
  // name: a wrong ending, nothing before `.so`, and upper case.
  const Case cases[] = {
      {Value{"lib/libplist-2.0.so.3"}, ABSOLUTE_PATH_INVALID_MESSAGE},
      {Value{"/opt/../lib/libplist-2.0.so.3"}, ABSOLUTE_PATH_INVALID_MESSAGE},
      {Value{"/"}, ABSOLUTE_PATH_INVALID_MESSAGE},
      {Value{EmptyList{}}, ABSOLUTE_PATH_INVALID_MESSAGE},
      {Value{"/opt/lib/libplist-2.0.dylib"}, LIBRARY_PATHS_INVALID_MESSAGE},
      {Value{"/opt/lib/.so"}, LIBRARY_PATHS_INVALID_MESSAGE},
      {Value{"/opt/lib/libplist.SO"}, LIBRARY_PATHS_INVALID_MESSAGE},
  };
  for (const Case& c : cases) {
    // Each of the three options is checked the same way, in order: the first bad one
    // decides.
    for (int position = 0; position < 3; ++position) {
      // Only one position holds the path under test. With position 1, for example, the line is
      // good, bad, good, so the refusal can come only from the second library.
      const CommandLine line = withLibraries(position == 0 ? c.path : Value{good}, position == 1 ? c.path : Value{good},
                                             position == 2 ? c.path : Value{good});
      const auto error = thrownError<BridgeError>([&] { detail::library_paths(line); });
      ASSERT_TRUE(error.has_value()) << ::testing::PrintToString(c.path);
      EXPECT_STREQ(error->what(), c.message) << ::testing::PrintToString(c.path);
    }
  }
  // Two different faults on one line show which is reported. The first path is relative and the
  // second is absolute with a wrong ending, so the absolute path message must win.
  EXPECT_STREQ(thrownError<BridgeError>([&] {
                 detail::library_paths(withLibraries(Value{"relative.so"}, Value{"/x/libx.dylib"}, Value{good}));
               })->what(),
               ABSOLUTE_PATH_INVALID_MESSAGE);
}

}  // namespace
}  // namespace tessaloom::gridscribe
