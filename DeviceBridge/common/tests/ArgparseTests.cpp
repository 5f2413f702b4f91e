/*
 * Checks ArgumentParser against a Python 3.11 script and against fixed expectations. The
 * differential test sends the definitions and the command lines from cases() to the script as
 * JSON, runs the same lines through runCpp and compares the results by position. The tests after
 * it pin exact messages, the mode that hands errors to a report, and the width read from COLUMNS.
 * Arguments and captured output travel as hex because they may hold bytes that are not valid
 * UTF-8.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "DeviceBridge/common/argparse.h"
#include "DeviceBridge/common/errors.h"
#include "test-support/TempDir.h"

namespace tessaloom::common::argparse {
namespace {

using nlohmann::json;

// Plain data, so that one definition can both build a parser here and be described to the script.
struct Definition {
  std::string prog;
  std::string description;
  std::vector<Option> options;
};

// The apply worker's own options, a small parser whose names share prefixes and whose
// help texts wrap, one with a program name too long to share the usage line, and the
// provisioning worker's options (a required flag, a required choice).
const std::vector<Definition>& definitions() {
  // Cases and tests refer to these entries by index, so a new definition belongs at the end;
  // inserting one would silently point existing cases at another parser.
  static const std::vector<Definition> all = {
      {"-c",
       "Tessaloom guarded modern Apply bridge",
       {
           {.name = "--request", .required = true},
           {.name = "--response", .required = true},
           {.name = "--device-identifier-file",
            .required = true,
            .help = "Private file beside the request; keeps the identifier off argv"},
           {.name = "--expected-model", .required = true},
           {.name = "--expected-os-version", .required = true},
           {.name = "--imobiledevice-library", .required = true},
           {.name = "--usbmuxd-library", .required = true},
           {.name = "--plist-library", .required = true},
           {.name = "--authored-target-apply-profile",
            .flag = true,
            .help = "Enable the reviewed ordinary authored-target operation profile"},
       }},
      {"tool",
       "  A  description\twith   well-known, hyphen-separated words -- and a dash run, "
       "plus an extraordinarilylongwordthatcannotfitonanylineatallwhatsoever-really-truly.",
       {
           {.name = "--alpha", .required = true, .help = "first"},
           {.name = "--alphabet", .help = "an optional value with a rather long help text to wrap"},
           {.name = "--beta", .flag = true, .help = "   "},
           {.name = "--gamma-ray"},
           {.name = "--x", .flag = true, .help = "re-read, co-operate and self-contained-ness"},
           {.name = "--mode", .help = "one of two", .choices = {"fast", "it's"}},
       }},
      {"a-program-name-long-enough-to-stand-alone-on-its-usage-line",
       "",
       {
           {.name = "--one", .required = true},
           {.name = "--two", .required = true},
           {.name = "--three-is-longer", .required = true},
       }},
      {"prög",
       "Zurück über Straße — naïve café-bär, "
       "well--known a---b x-y-z été-été 1-2-3 ab-1 --lead trail-- "
       "日本語の説明",
       {
           {.name = "--wide", .help = ""},
           {.name = "--value", .required = true, .help = "größer als\u00a0das"},
       }},
      {"-c",
       "",
       {
           {.name = "--authorize-read-only", .flag = true, .required = true},
           {.name = "--action", .required = true, .choices = {"discover", "inspect"}},
           {.name = "--device-identifier-stdin",
            .flag = true,
            .help = "inspect: read the device identifier from stdin, never argv"},
           {.name = "--imobiledevice-library", .required = true},
           {.name = "--usbmuxd-library", .required = true},
           {.name = "--plist-library", .required = true},
       }},
  };
  return all;
}

// The fixed width keeps the environment out of the output. Options are added in the definition's
// order, which the usage text and the list of missing options follow.
ArgumentParser build(const Definition& d, int columns) {
  ArgumentParser parser(d.prog, d.description, columns);
  for (const Option& option : d.options) parser.add_option(option);
  return parser;
}

std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // Reading bytes as unsigned keeps both indexes within 0 to 15; a signed 0xff would shift to a
  // negative index.
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The inverse of hex for the even-length text it produces; an odd last digit would be dropped.
std::string unhex(const std::string& text) {
  std::string out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  }
  return out;
}

// Gives each alternative its own JSON shape, so that an absent value (null), a false flag and an
// empty text cannot compare equal. The last alternative is written as an empty list without
// looking at its contents.
json valueJson(const Value& value) {
  if (std::holds_alternative<std::monostate>(value)) return nullptr;
  if (const bool* b = std::get_if<bool>(&value)) return *b;
  if (const std::string* s = std::get_if<std::string>(&value)) return json{{"text", hex(*s)}};
  return json{{"list", json::array()}};
}

// What the parser did with one command line, in the differential script's terms.
json runCpp(const Definition& d, int columns, const std::vector<std::string>& args) {
  // A new parser and new streams for each case keep one command line from affecting the next, and
  // keep the parser's output out of the test log.
  ArgumentParser parser = build(d, columns);
  std::ostringstream out;
  std::ostringstream err;
  parser.set_streams(out, err);
  try {
    const Namespace ns = parser.parse_args(args);
    json values = json::array();
    // An array of pairs instead of an object, because a JSON object would sort its keys and hide a
    // difference in the namespace's order.
    for (const auto& [dest, value] : ns.items()) values.push_back(json::array({dest, valueJson(value)}));
    return json{{"values", values}};
  } catch (const Interruption& stop) {
    // What was written before the parser stopped is still in the streams, so help and error output
    // are both captured here.
    return json{{"status", stop.status()}, {"stdout", hex(out.str())}, {"stderr", hex(err.str())}};
  }
}

// What a parser in raising mode hands to its report, thrown so that parsing stops there.
struct Reported {
  std::string message;
};

// The report stays set on the parser for every later call. Reported is unrelated to Interruption,
// so a refusal cannot be mistaken for an exit with a status.
void raiseReports(ArgumentParser& parser) {
  parser.set_error_report([](const std::string& message) { throw Reported{message}; });
}

// The message a parser in raising mode reports for `args`; empty when it parses them.
std::string reportedFor(ArgumentParser& parser, const std::vector<std::string>& args) {
  // Other exceptions pass through and fail the calling test. The messages expected by the callers
  // are not empty, so a line that parses by mistake fails the comparison.
  try {
    parser.parse_args(args);
  } catch (const Reported& r) {
    return r.message;
  }
  return "";
}

// The parser is an index into definitions(), and args leaves out the program name.
struct Case {
  int parser;
  int columns;
  std::vector<std::string> args;
};

// Each of the eight required options of definition 0 once, without its optional flag. Whatever is
// appended is then the one thing that can change the outcome, not a missing option.
std::vector<std::string> full() {
  return {"--request",
          "/w/q",
          "--response",
          "/w/r",
          "--device-identifier-file",
          "/w/d",
          "--expected-model",
          "M",
          "--expected-os-version",
          "V",
          "--imobiledevice-library",
          "/l/libimobiledevice.so",
          "--usbmuxd-library",
          "/l/libusbmuxd.so",
          "--plist-library",
          "/l/libplist.so"};
}

// Takes args by value, so the caller's list can be extended again and again from the same start.
std::vector<std::string> plus(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

std::vector<Case> cases() {
  std::vector<Case> all;
  // Help at several widths, for every parser.
  for (int parser = 0; parser < static_cast<int>(definitions().size()); ++parser) {
    // Ten widths for each definition, from one too narrow for any word to one far wider than
    // usual. The neighbours 80 and 81 catch a wrapping limit that is off by one.
    for (int columns : {1, 20, 33, 40, 52, 60, 80, 81, 100, 200}) all.push_back({parser, columns, {"-h"}});
  }
  // Errors print the usage, wrapped the same way.
  for (int columns : {30, 60, 80, 120}) all.push_back({0, columns, {}});
  // Lines for definition 0: shortened names, values joined with an equals sign, values that begin
  // with a dash, the bare double dash, values given to flags, clusters after -h, and malformed
  // UTF-8. For shortened names, --req fits only --request, --re fits --request and --response, and
  // --expected fits two names. Among the digits, superscript two (U+00B2) is the counterexample,
  // as it is not a decimal digit. The last lines mix -h with errors to show which of them comes
  // first.
  const std::vector<std::vector<std::string>> worker = {
      full(),
      plus(full(), {"--authored-target-apply-profile"}),
      plus(full(), {"--auth"}),
      plus(full(), {"--req=/w/2", "--resp", "/w/3", "--expected-m=", "--dev=x=y"}),
      plus(full(), {"--request=--"}),
      plus(full(), {"--request", "-1"}),
      plus(full(), {"--request", "-1.5"}),
      plus(full(), {"--request", "-.5"}),
      plus(full(), {"--request", "-1\n"}),
      plus(full(), {"--request", "-1x"}),
      plus(full(), {"--request", "-x y"}),
      plus(full(), {"--request", "-"}),
      plus(full(), {"--request", ""}),
      plus(full(), {"--request", "--"}),
      plus(full(), {"--request", "--", "x"}),
      plus(full(), {"--request", "x", "--"}),
      plus(full(), {"--request", "x", "--", "y", "--z"}),
      plus(full(), {"--request", "-x"}),
      plus(full(), {"--request", "---"}),
      plus(full(), {"--request"}),
      plus(full(), {"--request", "--response", "y"}),
      plus(full(), {"--re", "x"}),
      plus(full(), {"--r=x"}),
      plus(full(), {"--=x"}),
      plus(full(), {"--expected", "x"}),
      plus(full(), {"--bogus"}),
      plus(full(), {"--bogus=1", "stray", "-1", "---"}),
      plus(full(), {"-x"}),
      plus(full(), {"--requestx", "1"}),
      plus(full(), {"--authored-target-apply-profile=x"}),
      plus(full(), {"--authored-target-apply-profile="}),
      plus(full(), {"--au=it's"}),
      plus(full(), {"--au=say \"it's\"\t\\"}),
      plus(full(), {"--help=x"}),
      plus(full(), {"-h="}),
      plus(full(), {"-hx"}),
      plus(full(), {"-h=x"}),
      plus(full(), {"-hh"}),
      plus(full(), {"-h-"}),
      plus(full(), {"--request="}),
      plus(full(), {"-hhx"}),
      plus(full(), {"-h\xc3\xa9"}),
      plus(full(), {"-h\xff\xfe"}),
      plus(full(), {"-h\x01\x7f\xc2\x85\xc2\xa0\xc2\xad\xe2\x80\x8b\xee\x80\x80"}),
      plus(full(), {"--bogus\xff", "\xe2\x82"}),
      plus(full(), {"--request", "\xff\xfe", "--response=\xc3\xa9"}),
      // Negative numbers in any script's digits are arguments, never options.
      plus(full(), {"--request", "-\xd9\xa3"}),
      plus(full(), {"--request", "-\xef\xbc\x91.\xd9\xa3"}),
      plus(full(), {"--request", "-\xc2\xb2"}),
      {"-h", "--request"},
      {"--bogus", "-h"},
      {"--re", "-h"},
      {"--request", "-h"},
      {"--request", "x", "-h"},
      {"--request", "x"},
      {"stray"},
      {"--"},
      {"-"},
  };
  for (const auto& args : worker) all.push_back({0, 80, args});
  // In definition 1 one name is the start of another: --alpha is a full name, --alph fits both
  // --alpha and --alphabet, and --alphab fits only the longer one.
  const std::vector<std::vector<std::string>> small = {
      {"--alpha", "a"},
      {"--alph", "a"},
      {"--alpha", "a", "--alphab", "b", "--gam", "g", "--b", "--x"},
      {"--alpha", "a", "--", "b"},
      {"--alpha", "a", "--"},
      {"--alpha=a=b", "--alphabet=--"},
      {"--alpha", "a", "--beta=no"},
      {"--alpha", "a", "--x=1"},
      {"--alpha", "a", "--gamma-ray"},
      {"--gamma-ray", "g"},
      {"--alpha", "1", "--alpha", "2"},
      {"-h", "--alpha"},
  };
  for (const auto& args : small) all.push_back({1, 70, args});
  // Definition 3 has no option of its own that begins with h, so --h is short for --help and
  // prints the non-ASCII texts at each width.
  for (int columns : {20, 40, 80}) all.push_back({3, columns, {"--h"}});
  // The three required library options of definition 4, so that most lines below differ only in
  // the flag and the action.
  const std::vector<std::string> libraries = {"--imobiledevice-library", "/l/i.so", "--usbmuxd-library", "/l/u.so",
                                              "--plist-library",         "/l/p.so"};
  // Wrong case, a trailing space, an empty text and malformed bytes test that a choice is matched
  // exactly. Lines that hold a bad choice together with a missing option, an unknown option or -h
  // test which of them is reported.
  const std::vector<std::vector<std::string>> provisioning = {
      {},
      libraries,
      plus(libraries, {"--action", "discover"}),
      plus(libraries, {"--authorize-read-only", "--action", "discover"}),
      plus(libraries, {"--authorize-read-only", "--action", "inspect", "--device-identifier-stdin"}),
      plus(libraries, {"--auth", "--act=inspect", "--dev"}),
      plus(libraries, {"--authorize-read-only", "--action", "Discover"}),
      plus(libraries, {"--authorize-read-only", "--action", "discover "}),
      plus(libraries, {"--authorize-read-only", "--action", "it's"}),
      plus(libraries, {"--authorize-read-only", "--action", "\xff\xc3\xa9"}),
      plus(libraries, {"--authorize-read-only", "--action", ""}),
      plus(libraries, {"--authorize-read-only", "--action=--"}),
      plus(libraries, {"--authorize-read-only", "--action", "--", "discover"}),
      plus(libraries, {"--authorize-read-only", "--action"}),
      plus(libraries, {"--authorize-read-only=yes", "--action", "discover"}),
      {"--action", "bad"},
      {"--bogus", "--action", "bad"},
      {"--action", "discover", "--action", "bad", "--bogus"},
      {"--action", "bad", "-h"},
  };
  for (const auto& args : provisioning) all.push_back({4, 80, args});
  // The choice with an apostrophe tests how messages quote it. An option name may be shortened, as
  // in --mo, but the value "it" is only the start of a choice.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--alpha", "a", "--mode", "fast"},
           {"--alpha", "a", "--mode", "it"},
           {"--alpha", "a", "--mo=it's"},
           {"--mode", "slow"},
       }) {
    all.push_back({1, 70, args});
  }
  // Command lines drawn from tokens that meet each rule in many orders (fixed seed).
  const std::vector<std::vector<std::string>> tokens = {
      {"--request",
       "--req",
       "--re",
       "--request=",
       "--request=--",
       "--response=r",
       "--dev",
       "d",
       "--expected-model",
       "--expected-os-version=v",
       "--expected",
       "--imobiledevice-library",
       "--usbmuxd-library=u",
       "--plist-library",
       "--auth",
       "--auth=1",
       "-h",
       "-hh",
       "-hx",
       "--",
       "-",
       "",
       "-1",
       "-x",
       "--bogus",
       "x y",
       "v",
       "w"},
      {"--alpha", "--alph", "--alphabet", "--alphab=b", "--beta", "--b=1", "--gamma-ray", "--x", "--", "-1", "a", "b",
       "--z", "-"},
  };
  // The standard fixes the sequence of mt19937, and the draws below use a plain remainder because
  // library distributions may differ. The same lines therefore come out on every platform, and a
  // failure can be repeated.
  std::mt19937 random(20261213);
  for (int parser = 0; parser < 2; ++parser) {
    const auto& pool = tokens[static_cast<size_t>(parser)];
    for (int n = 0; n < 250; ++n) {
      // Every second line for parser 0 starts out complete, so that the added tokens are not
      // always hidden behind missing options. The others start empty.
      std::vector<std::string> args = parser == 0 && n % 2 == 0 ? full() : std::vector<std::string>{};
      const size_t count = random() % 6;
      for (size_t k = 0; k < count; ++k) {
        // The token is drawn in a statement of its own, so it always comes before the draw for the
        // position. Within one call the order of two draws would be up to the compiler.
        const auto& token = pool[random() % pool.size()];
        // The + 1 allows a place after the last argument and keeps the divisor above zero for an
        // empty line. A token may also land between an option and its value.
        args.insert(args.begin() + static_cast<long>(random() % (args.size() + 1)), token);
      }
      all.push_back({parser, 80, args});
    }
  }
  // Only one of three required options is given, so the error prints the usage of the long program
  // name, at two widths.
  all.push_back({2, 80, {"--one", "1"}});
  all.push_back({2, 50, {"--one", "1"}});
  return all;
}

TEST(Argparse, AgreesWithTheInterpreter) {
  const std::vector<Case> table = cases();
  json request;
  request["parsers"] = json::array();
  // Sent in list order, since each case names its parser by index.
  for (const Definition& d : definitions()) {
    json options = json::array();
    for (const Option& o : d.options) {
      options.push_back(
          {{"name", o.name}, {"flag", o.flag}, {"required", o.required}, {"help", o.help}, {"choices", o.choices}});
    }
    request["parsers"].push_back({{"prog", hex(d.prog)}, {"description", d.description}, {"options", options}});
  }
  request["cases"] = json::array();
  for (const Case& c : table) {
    json args = json::array();
    // dump() throws on a string that is not valid UTF-8, and some arguments are deliberately
    // malformed, hence the hex.
    for (const std::string& a : c.args) args.push_back(hex(a));
    request["cases"].push_back({{"parser", c.parser}, {"columns", c.columns}, {"args", args}});
  }
  testing::TempDir dir;
  testing::writeFile(dir / "request.json", request.dump());
  // With -I Python ignores its environment variables and the user's site directory, so local
  // settings cannot change the results. Standard error is not redirected, so a failure of the
  // script shows in the test output.
  const std::string command = std::string("/usr/bin/python3.11 -I ") + BRIDGE_COMMON_TEST_SOURCE_DIR +
                              "/python/argparse_differential.py < " + (dir / "request.json").string() + " > " +
                              (dir / "results.json").string();
  // Without a successful run there are no results to read, so the test must stop here.
  ASSERT_EQ(std::system(command.c_str()), 0);
  const json results = json::parse(testing::readFile(dir / "results.json"));
  // Results carry no case number and are paired by index, so a difference in count would make
  // every later comparison meaningless.
  ASSERT_EQ(results.size(), table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    const Case& c = table[i];
    const json mine = runCpp(definitions()[static_cast<size_t>(c.parser)], c.columns, c.args);
    const json& theirs = results[i];
    std::string label = "parser " + std::to_string(c.parser) + " columns " + std::to_string(c.columns) + " args";
    for (const std::string& a : c.args) label += " [" + a + "]";
    // The script's outcome picks the comparison. Where it parsed the line, the whole JSON is
    // compared, so an exit on this side shows up as a difference.
    if (theirs.contains("values")) {
      EXPECT_EQ(mine, theirs) << label;
    } else {
      // Must stop the test: reading an absent key from a const json is undefined behaviour.
      ASSERT_TRUE(mine.contains("status")) << label << "\n" << mine.dump();
      EXPECT_EQ(mine["status"], theirs["status"]) << label;
      // Decoded first, so that a failure prints readable text instead of hex.
      EXPECT_EQ(unhex(mine["stdout"]), unhex(theirs["stdout"])) << label;
      EXPECT_EQ(unhex(mine["stderr"]), unhex(theirs["stderr"])) << label;
    }
  }
}

TEST(Argparse, DefaultModeWritesUsageAndErrorThenExitsTwo) {
  ArgumentParser parser("prog", "", 80);
  parser.add_option({.name = "--name", .required = true});
  std::ostringstream out;
  std::ostringstream err;
  parser.set_streams(out, err);
  // Stays -1 if parse_args returns, so a line accepted by mistake fails the check on the status.
  int status = -1;
  try {
    parser.parse_args({});
  } catch (const Interruption& stop) {
    status = stop.status();
  }
  EXPECT_EQ(status, 2);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(),
            "usage: prog [-h] --name NAME\n"
            "prog: error: the following arguments are required: --name\n");
}

TEST(Argparse, TheProvisioningCommandLineReadsAsTheApplicationExpects) {
  // 240 columns are enough for the whole usage on one line, so the expected text below does not
  // depend on wrapping.
  ArgumentParser parser = build(definitions()[4], 240);
  std::ostringstream out;
  std::ostringstream err;
  parser.set_streams(out, err);
  raiseReports(parser);
  EXPECT_EQ(parser.format_usage(),
            "usage: -c [-h] --authorize-read-only --action {discover,inspect} [--device-identifier-stdin] "
            "--imobiledevice-library IMOBILEDEVICE_LIBRARY --usbmuxd-library USBMUXD_LIBRARY --plist-library "
            "PLIST_LIBRARY\n");
  const std::vector<std::string> libraries = {"--imobiledevice-library", "/l/i", "--usbmuxd-library", "/l/u",
                                              "--plist-library",         "/l/p"};
  // The first line lacks two options, and they are named in the order of the definition. The
  // second lacks four required ones, yet the bad choice is reported, because values are checked
  // before missing options are.
  const std::pair<std::vector<std::string>, std::string> refusals[] = {
      {libraries, "the following arguments are required: --authorize-read-only, --action"},
      {{"--action", "x"}, "argument --action: invalid choice: 'x' (choose from 'discover', 'inspect')"},
  };
  for (const auto& [args, message] : refusals) EXPECT_EQ(reportedFor(parser, args), message);
  std::vector<std::string> args = libraries;
  args.insert(args.end(), {"--authorize-read-only", "--action", "inspect"});
  // The same parser has just refused two lines, so this also shows that a refused parse leaves
  // nothing behind.
  const Namespace ns = parser.parse_args(args);
  // Names in the namespace lose their leading dashes and have underscores in place of the inner
  // ones. A flag that was not given is present as false.
  EXPECT_EQ(ns.get("authorize_read_only"), Value{true});
  EXPECT_EQ(ns.get("action"), Value{std::string("inspect")});
  EXPECT_EQ(ns.get("device_identifier_stdin"), Value{false});
  EXPECT_EQ(ns.get("usbmuxd_library"), Value{std::string("/l/u")});
}

TEST(Argparse, RaisingModeHandsTheMessageToTheReportAndWritesNothing) {
  ArgumentParser parser("prog", "", 80);
  parser.add_option({.name = "--name"});
  parser.add_option({.name = "--flag", .flag = true});
  std::ostringstream out;
  std::ostringstream err;
  // The streams are set although nothing should reach them, so that the checks for empty output
  // below mean something.
  parser.set_streams(out, err);
  raiseReports(parser);
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--flag=1"}, "argument --flag: ignored explicit argument '1'"},
      {{"--name"}, "argument --name: expected one argument"},
      {{"x", "y"}, "unrecognized arguments: x y"},
      {{"--"}, "unrecognized arguments: --"},
  };
  for (const auto& [args, message] : cases) EXPECT_EQ(reportedFor(parser, args), message);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "");
  // Absent values and flags keep their defaults.
  const Namespace ns = parser.parse_args({});
  // An option that was not given holds the empty Value, not an empty text, so callers can tell the
  // two apart.
  EXPECT_EQ(ns.get("name"), Value{});
  EXPECT_EQ(ns.get("flag"), Value{false});
}

TEST(Argparse, WidthComesFromTheEnvironmentWhenNotFixed) {
  Definition d = definitions()[0];
  ArgumentParser fixed = build(d, 57);
  // Built without a width and before COLUMNS is changed, so the loop passes only if the width is
  // read anew at each format_help call.
  ArgumentParser fromEnvironment(d.prog, d.description);
  for (const Option& option : d.options) fromEnvironment.add_option(option);
  const char* saved = std::getenv("COLUMNS");
  // Copied at once, since the pointer from getenv may no longer be valid after setenv.
  const std::string savedValue = saved ? saved : "";
  // Five spellings of 57 that Python's int() accepts: plain, with spaces and a single underscore,
  // with a plus sign, with a leading zero between white space, and in Arabic-Indic digits (U+0665,
  // U+0667).
  for (const char* value : {"57", " 5_7 ", "+57", "\t057\n", "\xd9\xa5\xd9\xa7"}) {
    setenv("COLUMNS", value, 1);
    EXPECT_EQ(fromEnvironment.format_help(), fixed.format_help()) << value;
  }
  // Not a positive integer, and no terminal on standard output under the test runner: 80.
  setenv("COLUMNS", "5__7", 1);
  // On a terminal the width could be the terminal's own, so the check for 80 is made only without
  // one.
  if (!isatty(1)) {
    EXPECT_EQ(fromEnvironment.format_help(), build(d, 80).format_help());
  }
  // The checks above are EXPECT, not ASSERT, so a failed one still reaches this restore. A
  // variable that was unset is removed again, because unset and empty are different states.
  if (saved) {
    setenv("COLUMNS", savedValue.c_str(), 1);
  } else {
    unsetenv("COLUMNS");
  }
}

}  // namespace
}  // namespace tessaloom::common::argparse
