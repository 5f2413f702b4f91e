/*
 * Runs the apply worker's main end to end with injected actions and checks what a caller can
 * observe: the exit code, the text on stdout and stderr, and the response file. The local
 * WorkerRun installs harmless default actions, a test replaces them or edits the command line, and
 * calling the object performs the run in its own work directory. The builders at the top give the
 * expected dictionaries. The tests follow a run in stages: command line, identifier and request
 * checks, reservation of the response file, the action, and the response that results.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "DeviceBridge/common/errors.h"
#include "DeviceBridge/common/plistlib.h"
#include "DeviceBridge/common/typed_equal.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/entry/run_flow.h"
#include "DeviceBridge/gridcommit/entry/tests/WorkerRun.h"
#include "DeviceBridge/transport/transport_error.h"
#include "test-support/PrivateFileFixtures.h"

namespace tessaloom::gridcommit {
namespace {

namespace fs = std::filesystem;
using plist::Dictionary;
using plist::Value;

// Forty hexadecimal characters, written to the identifier file as they stand, without a line end.
const std::string kUdid = "0123456789abcdef0123456789abcdef01234567";
// A reference rather than a copy: binding it does not read the string, so the order in which the
// two are initialised does not matter.
const std::string& kLibraries = testing::kInstalledLibraries;

Value integer(int64_t v) { return Value::integer(v); }

Dictionary readRequest() { return {{"schemaVersion", integer(1)}, {"action", Value("read")}}; }
Dictionary applyRequest() { return {{"schemaVersion", integer(1)}, {"action", Value("apply")}}; }

// Without a second argument the "preflightFailure" key is absent, not empty, so a comparison tells
// a fallback that gives a reason from one that gives none.
Dictionary fallback(const char* action, std::optional<Dictionary> preflight = {}) {
  Dictionary d{{"schemaVersion", integer(1)},
               {"action", Value(action)},
               {"status", Value("preflight-failed")},
               {"writeInvoked", Value(false)}};
  if (preflight) d.set("preflightFailure", Value(*preflight));
  return d;
}

const Dictionary kInternal{{"category", Value("internal")}};

// The code is what decides the exit: the same dictionary with 0 goes with exit code 0, with 5 it
// goes with exit code 1.
Dictionary dispatched(int64_t code) {
  return {{"schemaVersion", integer(1)},
          {"action", Value("apply")},
          {"status", Value("setter-dispatched")},
          {"writeInvoked", Value(true)},
          {"sendReturnCode", integer(code)}};
}

// Used only to make a failed comparison readable.
std::string xml(const Dictionary& d) {
  auto b = common::plistlib::dumps(Value(d), common::plistlib::Fmt::xml);
  return {b.begin(), b.end()};
}

// Responses are compared as the application reads them: key order does not count.
::testing::AssertionResult sameDictionary(const std::optional<Dictionary>& actual, const Dictionary& expected) {
  // A missing file fails with its own text, so it can't be confused with a response that differs.
  if (!actual) return ::testing::AssertionFailure() << "no response file";
  if (common::typed_equal(Value(*actual), Value(expected))) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "response\n" << xml(*actual) << "expected\n" << xml(expected);
}

// A run whose read answers a small envelope and whose apply dispatches the setter with 0.
class WorkerRun : public testing::WorkerRun {
 public:
  // Both actions are replaced before a test sees the object, so the defaults from
  // default_run_actions() are not called even when a test sets only one of them.
  explicit WorkerRun(const Dictionary& request, const std::string& identifier = kUdid)
      : testing::WorkerRun(request, identifier) {
    // The lambda accepts whatever arguments the action is given. Its return type must be spelled
    // out: a braced list can't be deduced, and an action that only throws would be deduced as
    // void.
    actions().read_action = [](auto&&...) -> Dictionary {
      return {{"schemaVersion", integer(1)}, {"read", Value(true)}};
    };
    actions().apply_action = [](auto&&...) -> Dictionary { return dispatched(0); };
  }
  // Option names sit at even positions and their values at the odd position after them: 3 is the
  // response path, 7 the model, 11 and 15 the first and last library path. Tests that edit the
  // list rely on this layout.
  std::vector<std::string> arguments() const { return testing::WorkerRun::arguments("iPhone15,2", "17.5"); }
  using testing::WorkerRun::operator();
  // Declaring this overload would hide the base class's call with an argument list; the using line
  // above keeps both usable.
  int operator()() { return (*this)(arguments()); }
};

// Exit code 0 needs a served read or an apply whose setter returned 0. In the other rows the run
// ends with 1 and the stop line, yet still leaves a response that says how far it got.
TEST(RunFlow, OutcomesOfServedRequests) {
  struct Case {
    const char* name;
    Dictionary request;
    std::function<void(RunActions&)> inject;
    int result;
    std::optional<Dictionary> response;  // none: the action's own response
  };
  const Case cases[] = {
      {"read served", readRequest(), {}, 0, Dictionary{{"schemaVersion", integer(1)}, {"read", Value(true)}}},
      {"apply dispatched with 0", applyRequest(), {}, 0, dispatched(0)},
      {"apply dispatched with another code", applyRequest(),
       [](RunActions& a) { a.apply_action = [](auto&&...) -> Dictionary { return dispatched(5); }; }, 1, dispatched(5)},
      {"apply answered preflight-failed", applyRequest(),
       [](RunActions& a) { a.apply_action = [](auto&&...) -> Dictionary { return fallback("apply", kInternal); }; }, 1,
       fallback("apply", kInternal)},
      {"apply failed before the write", applyRequest(),
       [](RunActions& a) {
         // The error's text must not reach the caller. The whole response is compared and stderr
         // must equal the stop line exactly, so a leak in either place fails the row; only
         // category, stage and code may appear.
         a.apply_action = [](auto&&...) -> Dictionary {
           throw transport::TransportError("detail that must not leak", "USB device selection", int64_t{-3});
         };
       },
       1,
       fallback("apply", Dictionary{{"category", Value("device_unavailable")},
                                    {"stage", Value("USB device selection")},
                                    {"nativeCode", integer(-3)}})},
      {"apply failed after the setter was invoked", applyRequest(),
       [](RunActions& a) {
         // This row names the invocation parameter because the record, not the exception, must
         // decide the status: the same kind of exception with an untouched record gives
         // "preflight-failed".
         a.apply_action = [](const Dictionary&, auto&&, auto&&, auto&&, auto&&, common::Invocation& invocation,
                             bool) -> Dictionary {
           // Set before the throw, as a setter call already made would leave it. The 7 below then
           // has to come back as "sendReturnCode".
           invocation.write_invoked = true;
           invocation.send_return_code = 7;
           throw ApplyBridgeError("The icon state could not be confirmed.");
         };
       },
       1,
       Dictionary{{"schemaVersion", integer(1)},
                  {"action", Value("apply")},
                  {"status", Value("setter-result-uncertain")},
                  {"writeInvoked", Value(true)},
                  {"sendReturnCode", integer(7)}}},
      {"apply interrupted", applyRequest(),
       [](RunActions& a) { a.apply_action = [](auto&&...) -> Dictionary { throw common::Interruption(2); }; }, 1,
       fallback("apply", kInternal)},
      {"apply response that cannot be written", applyRequest(),
       [](RunActions& a) {
         // The action returns normally here, but a date 1e300 seconds away can't be written to a
         // property list. Its record was never marked, so the answer falls back to
         // "preflight-failed" with writeInvoked false.
         a.apply_action = [](auto&&...) -> Dictionary {
           return {{"status", Value("setter-dispatched")}, {"when", Value::date(1e300)}};
         };
       },
       1, fallback("apply", kInternal)},
      // A read that failed at the phone says why, as an Apply does; an internal failure or a
      // refused request leaves the plain fallback.
      {"read failed", readRequest(),
       [](RunActions& a) { a.read_action = [](auto&&...) -> Dictionary { throw ApplyBridgeError("No phone."); }; }, 1,
       fallback("read")},
      {"read failed at the transport", readRequest(),
       [](RunActions& a) {
         a.read_action = [](auto&&...) -> Dictionary {
           throw transport::TransportError("Locked.", "lockdown connection", int64_t{-17});
         };
       },
       1,
       fallback("read", Dictionary{{"category", Value("device_locked")},
                                   {"stage", Value("lockdown connection")},
                                   {"nativeCode", integer(-17)}})},
      {"read schema with a boolean version",
       Dictionary{{"schemaVersion", Value(true)}, {"action", Value("read")}},
       {},
       1,
       fallback("read")},
      {"read schema with a third key",
       Dictionary{{"schemaVersion", integer(1)}, {"action", Value("read")}, {"x", integer(1)}},
       {},
       1,
       fallback("read")},
      {"unsupported action",
       Dictionary{{"schemaVersion", integer(1)}, {"action", Value("erase")}},
       {},
       1,
       fallback("unknown")},
      {"action that is not text",
       Dictionary{{"schemaVersion", integer(1)}, {"action", integer(1)}},
       {},
       1,
       fallback("unknown")},
      {"no action", Dictionary{{"schemaVersion", integer(1)}}, {}, 1, fallback("unknown")},
  };
  // Each case needs its own run: a response left by an earlier case would make the next one fail.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkerRun run(c.request);
    if (c.inject) c.inject(run.actions());
    EXPECT_EQ(run(), c.result);
    // The stop line must be there exactly when the run fails, and must be the whole of stderr.
    EXPECT_EQ(run.stoppedSafely(), c.result == 1);
    // The check above only shows that stderr is not the stop line; a successful run must print
    // nothing at all.
    if (c.result == 0) {
      EXPECT_EQ(run.err(), "");
    }
    EXPECT_TRUE(sameDictionary(run.response(), *c.response));
    EXPECT_EQ(run.out(), "");
  }
}

TEST(RunFlow, ActionsGetTheCheckedValues) {
  WorkerRun run(applyRequest());
  // The expectations inside the lambda prove nothing if it is never called, so the call itself is
  // checked at the end.
  bool called = false;
  run.actions().apply_action = [&](const Dictionary& request, const std::string& udid, const std::string& model,
                                   const std::string& os, const LibraryPaths& libraries, common::Invocation& invocation,
                                   bool authored) -> Dictionary {
    called = true;
    EXPECT_TRUE(sameDictionary(request, applyRequest()));
    EXPECT_EQ(udid, kUdid);
    EXPECT_EQ(model, "iPhone15,2");
    EXPECT_EQ(os, "17.5");
    // The map is keyed by short library names, while the command line gives each path under its
    // own option.
    EXPECT_EQ(libraries, (LibraryPaths{{"imobiledevice", kLibraries + "libimobiledevice-1.0.so.6"},
                                       {"usbmuxd", kLibraries + "libusbmuxd-2.0.so.6"},
                                       {"plist", kLibraries + "libplist-2.0.so.3"}}));
    EXPECT_FALSE(invocation.write_invoked);
    EXPECT_TRUE(authored);
    return dispatched(0);
  };
  auto argv = run.arguments();
  // The flag takes no value; its presence alone is what the action sees as `authored` being true.
  argv.push_back("--authored-target-apply-profile");
  EXPECT_EQ(run(argv), 0);
  EXPECT_TRUE(called);
}

// The action in the fallback shows how far the run got: "unknown" until the request has been read,
// "apply" after that. In no case may the action be called.
TEST(RunFlow, FailuresBeforeTheRequestIsReadLeaveAnUnknownFallback) {
  struct Case {
    const char* name;
    // The content of the identifier file. The first row adds only a line feed to an otherwise
    // accepted identifier, so nothing else can explain the refusal.
    std::string identifier;
    // Changes one value of the command line by position; an empty function leaves the line as it
    // is.
    std::function<void(std::vector<std::string>&)> edit;
    Dictionary response;
  };
  const Case cases[] = {
      {"identifier with a trailing line feed", kUdid + "\n", {}, fallback("unknown")},
      {"empty model", kUdid, [](auto& argv) { argv[7] = ""; }, fallback("unknown")},
      // The library paths are checked after the request was read: its action is known.
      {"relative library path", kUdid, [](auto& argv) { argv[11] = "libimobiledevice-1.0.so.6"; },
       fallback("apply", kInternal)},
      {"library name in capitals", kUdid, [](auto& argv) { argv[15] = kLibraries + "LIBPLIST-2.0.SO.3"; },
       fallback("apply", kInternal)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkerRun run(applyRequest(), c.identifier);
    bool called = false;
    run.actions().apply_action = [&](auto&&...) -> Dictionary {
      called = true;
      return dispatched(0);
    };
    // A copy of the list, so an edit stays within its case.
    auto argv = run.arguments();
    if (c.edit) c.edit(argv);
    EXPECT_EQ(run(argv), 1);
    EXPECT_FALSE(called);
    EXPECT_TRUE(run.stoppedSafely());
    EXPECT_TRUE(sameDictionary(run.response(), c.response));
  }
}

// A command line that is refused gives the run no accepted place to answer in, so the stop line
// and the exit code are the only signs of failure.
TEST(RunFlow, CommandLineFaultsLeaveNoResponse) {
  struct Case {
    const char* name;
    // Built from the run, because the paths lie in a work directory that exists only once the run
    // has been constructed.
    std::function<std::vector<std::string>(const WorkerRun&)> argv;
  };
  const Case cases[] = {
      {"no arguments", [](const WorkerRun&) { return std::vector<std::string>{}; }},
      {"flag given a value",
       [](const WorkerRun& r) {
         auto a = r.arguments();
         a.push_back("--authored-target-apply-profile=1");
         return a;
       }},
      {"response in another directory",
       [](const WorkerRun& r) {
         auto a = r.arguments();
         a[3] = "/tmp/response.plist";
         return a;
       }},
      {"response path written as an empty list",
       [](const WorkerRun& r) {
         auto a = r.arguments();
         a[2] = "--response=--";
         // The value now sits in the same argument as its option, so the separate path, moved
         // neither up nor down at index 3, has to go; left in, it would be a stray argument and a
         // different fault.
         a.erase(a.begin() + 3);
         return a;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkerRun run(readRequest());
    EXPECT_EQ(run(c.argv(run)), 1);
    EXPECT_TRUE(run.stoppedSafely());
    EXPECT_FALSE(run.response().has_value());
  }
}

// Help counts as a run that did no work: its text goes to stdout, but the exit code is 1 and
// stderr carries the stop line.
TEST(RunFlow, HelpPrintsItsTextThenStopsSafely) {
  WorkerRun run(readRequest());
  EXPECT_EQ(run({"--help"}), 1);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test; the
  // rest of the help text is left open.
  EXPECT_EQ(run.out().rfind("usage: -c [-h] --request REQUEST --response RESPONSE", 0), 0u) << run.out();
  EXPECT_TRUE(run.stoppedSafely());
  EXPECT_FALSE(run.response().has_value());
}

TEST(RunFlow, AResponseThatAlreadyExistsIsNeverReplaced) {
  WorkerRun run(readRequest());
  tessaloom::testing::writeFileWithMode(run.work() / "response.plist", "earlier", 0600);
  EXPECT_EQ(run(), 1);
  EXPECT_TRUE(run.stoppedSafely());
  // Read directly, because "earlier" is no property list and response() would try to parse it.
  std::ifstream in(run.work() / "response.plist");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "earlier");
}

// A response path the run cannot create ends the run before either action runs: nothing
// reaches the phone, no response is written, and the entry already there is left as it is.
TEST(RunFlow, AResponseThatCannotBeCreatedEndsTheRunBeforeAnyAction) {
  struct Case {
    const char* what;
    Dictionary request;
    std::function<void(const fs::path& work)> place;
    // The umask during the run. A file asked for with 0600 keeps 0600 under 022, but under 0277 it
    // comes out as 0600 & ~0277 = 0400, which the owner can't write.
    mode_t mask;
  };
  const auto earlierFile = [](const fs::path& work) {
    tessaloom::testing::writeFileWithMode(work / "response.plist", "earlier", 0600);
  };
  // Writing through the link would damage a file elsewhere, so the target's content is what shows
  // whether the link was followed.
  const auto linkToAFile = [](const fs::path& work) {
    tessaloom::testing::writeFileWithMode(work / "target", "earlier", 0600);
    fs::create_symlink(work / "target", work / "response.plist");
  };
  // Creating through a dangling link would bring "nowhere" into being, which is checked after the
  // run.
  const auto linkToNothing = [](const fs::path& work) {
    fs::create_symlink(work / "nowhere", work / "response.plist");
  };
  const auto nothing = [](const fs::path&) {};
  const Case cases[] = {
      {"apply, a file already there", applyRequest(), earlierFile, 022},
      {"apply, a link to a file", applyRequest(), linkToAFile, 022},
      {"apply, a link to nothing", applyRequest(), linkToNothing, 022},
      {"read, a link to a file", readRequest(), linkToAFile, 022},
      // The new file would not be the user's 0600 file: it is removed again.
      {"apply, a mask that narrows the mode", applyRequest(), nothing, 0277},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorkerRun run(c.request);
    // One counter for both actions, so a call to the wrong one is caught too.
    int actionsRun = 0;
    run.actions().read_action = [&](auto&&...) -> Dictionary {
      ++actionsRun;
      return {{"schemaVersion", integer(1)}, {"read", Value(true)}};
    };
    run.actions().apply_action = [&](auto&&...) -> Dictionary {
      ++actionsRun;
      return dispatched(0);
    };
    c.place(run.work().path());
    // Looks at the entry itself without following a link. For the mask case it records that there
    // is no entry.
    const fs::file_status before = fs::symlink_status(run.work() / "response.plist");
    int result = 0;
    {
      // The umask belongs to the whole process, so it is narrowed only around the run; otherwise
      // the files that later cases create would lose permissions as well.
      tessaloom::testing::ScopedUmask mask(c.mask);
      result = run();
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(actionsRun, 0);
    EXPECT_TRUE(run.stoppedSafely());
    // Type before and after must agree: a link stays a link, and in the mask case "not found" must
    // be "not found" again, which proves the new file was removed.
    EXPECT_EQ(fs::symlink_status(run.work() / "response.plist").type(), before.type());
    if (fs::is_symlink(before)) {
      EXPECT_FALSE(fs::exists(run.work() / "nowhere"));
    }
    // This test follows links, so the dangling link and the mask case skip the reading.
    if (fs::exists(run.work() / "response.plist")) {
      EXPECT_EQ(tessaloom::testing::readFile(run.work() / "response.plist"), "earlier");
    }
  }
}

TEST(RunFlow, TheResponseIsReservedBeforeTheActionRuns) {
  WorkerRun run(applyRequest());
  std::optional<fs::file_status> reserved;
  // Starts at 1 so that the final check for 0 passes only if the action really measured the file.
  uintmax_t reservedSize = 1;
  run.actions().apply_action = [&](auto&&...) -> Dictionary {
    // Taken while the action runs, the one moment when the file is reserved but still has no
    // content.
    reserved = fs::symlink_status(run.work() / "response.plist");
    reservedSize = fs::file_size(run.work() / "response.plist");
    return dispatched(0);
  };
  EXPECT_EQ(run(), 0);
  // An assertion rather than an expectation, since the next lines dereference the value.
  ASSERT_TRUE(reserved.has_value());
  EXPECT_EQ(reserved->type(), fs::file_type::regular);
  EXPECT_EQ(reserved->permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(reservedSize, 0u);
  EXPECT_TRUE(sameDictionary(run.response(), dispatched(0)));
}

}  // namespace
}  // namespace tessaloom::gridcommit
