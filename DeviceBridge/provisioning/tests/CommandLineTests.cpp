/*
 * Tests the worker's command line from argument list to CommandLine, and the exact text the parser
 * writes when it stops. Each test goes through `parse`, which catches the parser's interruption
 * and captures both streams, so a good parse, an option error and a help request can be checked
 * the same way. The expected texts depend on the 80 columns that helper asks for and on the order
 * in which the options are registered.
 */
#include "DeviceBridge/provisioning/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "DeviceBridge/common/errors.h"

namespace tessaloom::provisioning {
namespace {

// Shared by the error and help tests. The line breaks are those of an 80-column layout, so another
// width or a renamed option changes this text.
const char* const USAGE =
    "usage: -c [-h] --authorize-read-only --action {discover,inspect}\n"
    "          [--device-identifier-stdin] --imobiledevice-library\n"
    "          IMOBILEDEVICE_LIBRARY --usbmuxd-library USBMUXD_LIBRARY\n"
    "          --plist-library PLIST_LIBRARY\n";

// Adds the three required library options at the end, so that a case spells out just the arguments
// it is about.
std::vector<std::string> withLibraries(std::vector<std::string> args) {
  for (const char* part :
       {"--imobiledevice-library", "/lib/a.so", "--usbmuxd-library", "/lib/b.so", "--plist-library", "/lib/c.so"})
    args.push_back(part);
  return args;
}

// One of `line` and `interrupted` is set: a parse that ends in an interruption leaves no line, and
// one that succeeds has no status.
struct Parse {
  std::optional<CommandLine> line;
  std::optional<int> interrupted;
  std::string out;
  std::string err;
};

Parse parse(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  // A fixed width, so that the wrapped text can be compared literally.
  common::argparse::ArgumentParser p = detail::parser("-c", 80);
  p.set_streams(out, err);
  Parse result;
  try {
    // An exception other than the interruption is not caught here and fails the test that called.
    result.line = detail::parse_command_line(p, args);
  } catch (const common::Interruption& interruption) {
    result.interrupted = interruption.status();
  }
  result.out = out.str();
  result.err = err.str();
  return result;
}

TEST(ProvisioningCommandLine, ReadsTheActionTheStdinFlagAndTheLibrariesInOrder) {
  const Parse parsed =
      parse(withLibraries({"--authorize-read-only", "--action", "inspect", "--device-identifier-stdin"}));
  ASSERT_TRUE(parsed.line);
  EXPECT_EQ(parsed.line->action, common::argparse::Value(std::string("inspect")));
  EXPECT_TRUE(parsed.line->device_identifier_stdin);
  // Compares the entries as a sequence, so their order is checked along with the paths.
  EXPECT_EQ(
      parsed.line->libraries.entries(),
      (plist::Dictionary{{"imobiledevice", "/lib/a.so"}, {"usbmuxd", "/lib/b.so"}, {"plist", "/lib/c.so"}}.entries()));

  // The same options in another order, with the value joined by "=" and the stdin flag left out.
  const Parse plain = parse(withLibraries({"--action=discover", "--authorize-read-only"}));
  ASSERT_TRUE(plain.line);
  EXPECT_EQ(plain.line->action, common::argparse::Value(std::string("discover")));
  EXPECT_FALSE(plain.line->device_identifier_stdin);
}

TEST(ProvisioningCommandLine, KeepsTheParsersEmptyListAsItIs) {
  // Both "--action=--" and a library given as "--" leave the parser's empty list: the action keeps
  // it as EmptyList, while the library becomes an empty array.
  const Parse parsed = parse({"--authorize-read-only", "--action=--", "--imobiledevice-library=--", "--usbmuxd-library",
                              "/lib/b.so", "--plist-library", "/lib/c.so"});
  ASSERT_TRUE(parsed.line);
  EXPECT_EQ(parsed.line->action, common::argparse::Value(common::argparse::EmptyList{}));
  EXPECT_EQ(*parsed.line->libraries.find("imobiledevice"), plist::Value(plist::Array{}));
}

TEST(ProvisioningCommandLine, AnOptionErrorEndsWithTheUsageAndStatusTwo) {
  // The cases cover the missing flag, several missing options named in one message, a value
  // outside the choices and an unknown option.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {withLibraries({"--action", "discover"}), "the following arguments are required: --authorize-read-only"},
      {{"--authorize-read-only"},
       "the following arguments are required: --action, --imobiledevice-library, --usbmuxd-library, --plist-library"},
      {withLibraries({"--authorize-read-only", "--action", "read"}),
       "argument --action: invalid choice: 'read' (choose from 'discover', 'inspect')"},
      {withLibraries({"--authorize-read-only", "--action", "discover", "--udid", "x"}),
       "unrecognized arguments: --udid x"},
  };
  for (const auto& c : cases) {
    const Parse parsed = parse(c.args);
    // Comparing the optional with 2 also fails for a parse that went through, as it then holds no
    // status.
    EXPECT_EQ(parsed.interrupted, 2) << c.message;
    EXPECT_EQ(parsed.out, "");
    EXPECT_EQ(parsed.err, std::string(USAGE) + "-c: error: " + c.message + "\n");
  }
}

TEST(ProvisioningCommandLine, HelpShowsEveryOptionWithoutADescription) {
  // None of the required options is given: help ends the parse before they are missed.
  const Parse parsed = parse({"--help"});
  EXPECT_EQ(parsed.interrupted, 0);
  EXPECT_EQ(parsed.err, "");
  EXPECT_EQ(parsed.out, std::string(USAGE) +
                            "\n"
                            "options:\n"
                            "  -h, --help            show this help message and exit\n"
                            "  --authorize-read-only\n"
                            "  --action {discover,inspect}\n"
                            "  --device-identifier-stdin\n"
                            "                        inspect: read the device identifier from stdin, never\n"
                            "                        argv\n"
                            "  --imobiledevice-library IMOBILEDEVICE_LIBRARY\n"
                            "  --usbmuxd-library USBMUXD_LIBRARY\n"
                            "  --plist-library PLIST_LIBRARY\n");
}

}  // namespace
}  // namespace tessaloom::provisioning
