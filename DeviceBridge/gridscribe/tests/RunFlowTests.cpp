// gridscribe's run: for each way a run can end, the response file it leaves, its exit
// status and what it writes on standard output and error; and which values reach the
// actions.
#include "DeviceBridge/gridscribe/run_flow.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "DeviceBridge/common/errors.h"
#include "DeviceBridge/common/typed_equal.h"
#include "DeviceBridge/gridscribe/fresh_observations.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/PrivateFileFixtures.h"

namespace tessaloom::gridscribe {
namespace {

namespace fs = std::filesystem;
using plist::Dictionary;
using plist::Value;

// fakeProfile() and the default arguments() both use this value, so an unchanged run passes the
// identifier check. The shipped profile has to carry it too, because the default loader test
// expects a successful read with it.
constexpr const char* UDID = "00008150-000A1B2C3D4E5F60";
const std::string LIBRARIES = "/usr/lib/x86_64-linux-gnu/";

// The profile the fake loader hands out: only what the run itself reads.
Dictionary fakeProfile() {
  return Dictionary{{"device", Value(Dictionary{{"identifier", Value(UDID)},
                                                {"model", Value("iPhone18,1")},
                                                {"osVersion", Value("27.0.1")},
                                                {"osBuild", Value("25A101")}})}};
}

Dictionary readRequest() { return Dictionary{{"action", Value("read")}}; }
// The payload is just six bytes and no whole property list, which is enough because the fake apply
// action stores the request without decoding it.
Dictionary applyRequest() {
  return Dictionary{{"action", Value("apply")}, {"iconState", Value(plist::Data{'b', 'p', 'l', 'i', 's', 't'})}};
}
// observedAtUTC is a fixed string and no clock reading, so the response file can be compared for
// exact equality with what the action returned.
Dictionary readResult() {
  return Dictionary{{"schemaVersion", Value::integer(1)}, {"action", Value("read")}, {"observedAtUTC", Value("now")}};
}
// Without a code the key is left out and not set to 0: applyResult(true, {}) has three keys and
// applyResult(true, 0) has four, so the comparison tells an unknown outcome from a successful one.
Dictionary applyResult(bool writeInvoked, std::optional<int64_t> code) {
  Dictionary result{
      {"schemaVersion", Value::integer(1)}, {"action", Value("apply")}, {"writeInvoked", Value(writeInvoked)}};
  if (code) result.set("sendReturnCode", Value::integer(*code));
  return result;
}

// One run of main in a fresh private directory holding `request`, with fake actions that
// record what they were given.
class ScribeRun {
 public:
  // The fakes capture this and write into the public fields, so the object has to stay where it
  // was constructed; the fakes of a copy would still record into the first object.
  explicit ScribeRun(const Dictionary& request = readRequest()) {
    const std::vector<uint8_t> bytes = plist::writeBinary(Value(request));
    testing::writeFileWithMode(work_ / "request.plist", std::string(bytes.begin(), bytes.end()));
    actions_.load_profile = [this](const std::string& path) {
      loadedFrom = path;
      return fakeProfile();
    };
    actions_.read_action = [this](const Dictionary&, const std::string& udid, const common::LibraryPaths& libraries) {
      ++reads;
      seenUdid = udid;
      seenLibraries = libraries;
      return readResult();
    };
    // The library paths are not recorded here, so seenLibraries is filled by reads alone.
    actions_.apply_action = [this](const Dictionary& profile, const Dictionary& request, const std::string& udid,
                                   const common::LibraryPaths&, Invocation& invocation) {
      ++applies;
      // EXPECT lets the lambda go on to its return; an ASSERT does not compile in a function that
      // returns a value.
      EXPECT_TRUE(common::typed_equal(Value(profile), Value(fakeProfile())));
      seenRequest = request;
      seenUdid = udid;
      // The record is set as well as the result, because the run owns it and can still read it
      // when an action throws instead of returning.
      invocation.write_invoked = true;
      invocation.send_return_code = 0;
      return applyResult(true, 0);
    };
  }

  // Options sit at even indexes with their values right after them. Tests rely on this order:
  // args[1] is the profile path, args[9] the first library, and the last two entries are the
  // --plist-library pair. The profile path need not exist while the fake loader is in place.
  std::vector<std::string> arguments(const std::string& udid = UDID) const {
    return {"--profile",
            "/profiles/pinned.plist",
            "--request",
            (work_ / "request.plist").string(),
            "--response",
            (work_ / "response.plist").string(),
            "--udid",
            udid,
            "--imobiledevice-library",
            LIBRARIES + "libimobiledevice-1.0.so.6",
            "--usbmuxd-library",
            LIBRARIES + "libusbmuxd-2.0.so.6",
            "--plist-library",
            LIBRARIES + "libplist-2.0.so.3"};
  }

  RunActions& actions() { return actions_; }
  const testing::PrivateWorkDir& work() const { return work_; }

  // The environment is built anew for each call, so an action replaced through actions() takes
  // effect on the next run. "-c" is the program name that the usage text shows.
  int operator()(const std::vector<std::string>& argv) {
    const RunEnvironment environment{"-c", &out_, &err_, actions_};
    return main(argv, environment);
  }
  int operator()() { return (*this)(arguments()); }

  std::string out() const { return out_.str(); }
  std::string err() const { return err_.str(); }

  // The response file's dictionary and mode; none when there is no file.
  std::optional<Dictionary> response() const {
    // A file that cannot be opened counts as absent.
    std::ifstream in(work_ / "response.plist", std::ios::binary);
    if (!in) return std::nullopt;
    const std::string data((std::istreambuf_iterator<char>(in)), {});
    struct stat status {};
    EXPECT_EQ(::stat((work_ / "response.plist").c_str(), &status), 0);
    // The mask drops the file type and keeps the permission, set-id and sticky bits, so 0640 fails
    // and so does 04600.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    return *plist::read(plist::bytesOf(data)).asDictionary();
  }

  // Stays empty until the fake loader is called, which is how a test sees that a run stopped
  // before it asked for the profile.
  std::optional<std::string> loadedFrom;
  // The counters are not reset between calls on one object, so a second run adds to the first.
  int reads = 0;
  int applies = 0;
  std::optional<std::string> seenUdid;
  std::optional<common::LibraryPaths> seenLibraries;
  std::optional<Dictionary> seenRequest;

 private:
  testing::PrivateWorkDir work_;
  RunActions actions_;
  // Both streams collect the output of successive calls; an exact comparison therefore needs an
  // object that has run once.
  std::ostringstream out_, err_;
};

// The table pins one difference above the rest: a read that fails leaves no response file, while
// an apply that fails still leaves one, made from the invocation record, so that the caller learns
// whether the write was started.
TEST(RunFlow, OutcomeTable) {
  struct Case {
    const char* name;
    Dictionary request;
    // Sets the invocation record as far as the apply got, then acts (returns, or throws).
    std::function<void(ScribeRun&)> script;
    int status;
    // Without a value, the case demands that no file is there.
    std::optional<Dictionary> response;
  };
  // Makes a script that swaps the apply action. The record is copied into the run's Invocation
  // before the ending is called, because after a throw that reference is the only thing the action
  // leaves behind. With {true, 7} and a throw, the response must say writeInvoked true and
  // sendReturnCode 7, and the status is 1.
  const auto applyEnding = [](Invocation reached, std::function<Dictionary()> ending) {
    return [reached, ending](ScribeRun& run) {
      run.actions().apply_action = [reached, ending](const Dictionary&, const Dictionary&, const std::string&,
                                                     const common::LibraryPaths&, Invocation& invocation) {
        invocation = reached;
        return ending();
      };
    };
  };
  const auto returning = [](Dictionary result) { return [result] { return result; }; };
  // The auto parameter keeps the concrete error type, so the run's handlers meet a BridgeError, a
  // runtime_error or an Interruption as such. The return type is spelled out because a body that
  // only throws would deduce void, which does not fit std::function<Dictionary()>.
  const auto throwing = [](auto error) { return [error]() -> Dictionary { throw error; }; };
  // Status 0 for an apply needs a return code of exactly 0: code 5 and a missing code both give 1,
  // although the action's own result is written unchanged. An empty Invocation stands for an apply
  // that never reached the write, hence applyResult(false, {}).
  const Case cases[] = {
      {"read succeeds", readRequest(), [](ScribeRun&) {}, 0, readResult()},
      {"apply completes with 0", applyRequest(), [](ScribeRun&) {}, 0, applyResult(true, 0)},
      {"apply completes with 5", applyRequest(), applyEnding({true, 5}, returning(applyResult(true, 5))), 1,
       applyResult(true, 5)},
      {"apply completes without a code", applyRequest(), applyEnding({true, {}}, returning(applyResult(true, {}))), 1,
       applyResult(true, {})},
      {"apply fails before the write", applyRequest(),
       applyEnding({}, throwing(BridgeError("Fresh Home Screen state is outside the pinned profile."))), 1,
       applyResult(false, {})},
      {"apply fails after the setter returned", applyRequest(),
       applyEnding({true, 7}, throwing(BridgeError("Connected device identity or metadata changed."))), 1,
       applyResult(true, 7)},
      {"apply fails with an error of another kind", applyRequest(),
       applyEnding({true, {}}, throwing(std::runtime_error("x"))), 1, applyResult(true, {})},
      {"apply interrupted before the write", applyRequest(), applyEnding({}, throwing(common::Interruption(130))), 1,
       applyResult(false, {})},
      {"apply interrupted after the setter was called", applyRequest(),
       applyEnding({true, {}}, throwing(common::Interruption(130))), 1, applyResult(true, {})},
      {"read fails after the reservation", readRequest(),
       [](ScribeRun& run) {
         // The response name is already reserved when the action runs, so this failure also shows
         // that the run removes the reservation: one directory entry is left, the request.
         run.actions().read_action = [](const Dictionary&, const std::string&,
                                        const common::LibraryPaths&) -> Dictionary {
           throw BridgeError("The bounded device read failed.");
         };
       },
       1, std::nullopt},
      {"read interrupted", readRequest(),
       [](ScribeRun& run) {
         // The interruption carries 130, yet the expected status is 1 like that of other failures.
         run.actions().read_action = [](const Dictionary&, const std::string&,
                                        const common::LibraryPaths&) -> Dictionary { throw common::Interruption(130); };
       },
       1, std::nullopt},
      {"the read result cannot be written", readRequest(),
       [](ScribeRun& run) {
         run.actions().read_action = [](const Dictionary&, const std::string&, const common::LibraryPaths&) {
           // The data alone has the size of the limit, so with the encoding around it the file is
           // larger than allowed. A read then leaves nothing; the apply case below falls back to
           // the response made from its record, {true, 0}, and ends with 1 despite the code 0.
           return Dictionary{{"iconState", Value(plist::Data(MAX_PRIVATE_FILE_BYTES, 0))}};
         };
       },
       1, std::nullopt},
      {"the apply result cannot be written", applyRequest(),
       applyEnding({true, 0}, returning(Dictionary{{"iconState", Value(plist::Data(MAX_PRIVATE_FILE_BYTES, 0))}})), 1,
       applyResult(true, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object per case gives an empty directory, zero counters and empty streams, so no case
    // sees traces of the one before.
    ScribeRun run(c.request);
    c.script(run);
    EXPECT_EQ(run(), c.status);
    const std::optional<Dictionary> response = run.response();
    // ASSERT ends the whole table at the first mismatch, which keeps the comparison below from
    // reading an absent expected value.
    ASSERT_EQ(response.has_value(), c.response.has_value());
    if (response) {
      EXPECT_TRUE(common::typed_equal(Value(*response), Value(*c.response)));
    }
    EXPECT_EQ(run.out(), "");
    EXPECT_EQ(run.err(), c.status == 0 ? "" : STOPPED_SAFELY_LINE);
    // Nothing but the request and the response is left in the directory.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(run.work().path())) ++entries;
    // The count also catches a temporary file left over from writing the response.
    EXPECT_EQ(entries, response ? 2u : 1u);
  }
}

// These cases stop before the response name is taken, so even an apply leaves no file, unlike the
// failed applies in OutcomeTable. The profile may or may not have been loaded by then, as the
// identifier can be checked only against it.
TEST(RunFlow, RefusalsBeforeTheReservationLeaveNoResponseAndCallNoAction) {
  struct Case {
    const char* name;
    Dictionary request;
    std::function<std::vector<std::string>(const ScribeRun&)> arguments;
    std::function<void(ScribeRun&)> script;
  };
  const auto standard = [](const ScribeRun& run) { return run.arguments(); };
  const auto none = [](ScribeRun&) {};
  // Steps through the list two at a time, so only option names are compared and a value that looks
  // like an option is not mistaken for one. An option that is not in the list changes nothing.
  const auto replacing = [](const std::string& option, const std::string& value) {
    return [option, value](const ScribeRun& run) {
      std::vector<std::string> args = run.arguments();
      for (size_t index = 0; index + 1 < args.size(); index += 2)
        if (args[index] == option) args[index + 1] = value;
      return args;
    };
  };
  // The first wrong identifier keeps the length and changes one character, the second lacks the
  // last digit (24 characters instead of 25), and the third differs in letter case alone, so the
  // check has to compare the full text exactly.
  const Case cases[] = {
      {"a wrong identifier with a read", readRequest(),
       [](const ScribeRun& run) { return run.arguments("1" + std::string(UDID).substr(1)); }, none},
      {"a wrong identifier with an apply", applyRequest(),
       [](const ScribeRun& run) { return run.arguments("00008150-000A1B2C3D4E5F6"); }, none},
      {"the identifier in another case", readRequest(), replacing("--udid", "00008150-000a1b2c3d4e5f60"), none},
      {"an identifier given as --udid=--", readRequest(),
       [](const ScribeRun& run) {
         // The correct --udid pair stays in place and the joined form follows it, so the run must
         // not settle for the earlier valid value.
         std::vector<std::string> args = run.arguments();
         args.push_back("--udid=--");
         return args;
       },
       none},
      {"an unsupported action", Dictionary{{"action", Value("write")}}, standard, none},
      {"a read request with a state", Dictionary{{"action", Value("read")}, {"iconState", Value(plist::Data{1})}},
       standard, none},
      {"a library that is no shared object", readRequest(),
       replacing("--plist-library", LIBRARIES + "libplist-2.0.dylib"), none},
      {"a relative library path", readRequest(), replacing("--usbmuxd-library", "libusbmuxd-2.0.so.6"), none},
      {"a relative response path", readRequest(), replacing("--response", "response.plist"), none},
      {"the profile cannot be loaded", readRequest(), standard,
       [](ScribeRun& run) {
         run.actions().load_profile = [](const std::string&) -> Dictionary {
           throw BridgeError("The pinned private profile did not match its approved digest.");
         };
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScribeRun run(c.request);
    c.script(run);
    EXPECT_EQ(run(c.arguments(run)), 1);
    EXPECT_FALSE(fs::exists(run.work() / "response.plist"));
    EXPECT_EQ(run.out(), "");
    EXPECT_EQ(run.err(), STOPPED_SAFELY_LINE);
    // Neither counter goes below zero, so a sum of 0 means that neither action was called.
    EXPECT_EQ(run.reads + run.applies, 0);
  }
}

TEST(RunFlow, CommandLineFaultsAndHelpStopBeforeTheProfile) {
  ScribeRun missing;
  std::vector<std::string> args = missing.arguments();
  // Dropping the last two entries removes the option together with its value, so what remains is
  // well formed and only incomplete.
  args.resize(args.size() - 2);  // no --plist-library
  EXPECT_EQ(missing(args), 1);
  EXPECT_EQ(missing.out(), "");
  // The text is written out here, where other tests use STOPPED_SAFELY_LINE, so a change to the
  // constant's wording makes this test fail.
  EXPECT_EQ(missing.err(), "Tessaloom native bridge stopped safely.\n");
  EXPECT_FALSE(missing.loadedFrom);

  ScribeRun help;
  // Help is honoured although required options are missing. It prints the usage on standard output
  // but still counts as a stop: status 1 and the usual line on standard error.
  EXPECT_EQ(help({"--profile", "/p", "--help"}), 1);
  EXPECT_TRUE(help.out().starts_with("usage: -c [-h] --profile PROFILE --request REQUEST")) << help.out();
  EXPECT_NE(help.out().find("Tessaloom pinned layout bridge"), std::string::npos);
  EXPECT_EQ(help.err(), "Tessaloom native bridge stopped safely.\n");
  EXPECT_FALSE(help.loadedFrom);
  EXPECT_FALSE(fs::exists(help.work() / "response.plist"));
}

TEST(RunFlow, TheActionsGetTheCheckedValues) {
  ScribeRun read;
  std::vector<std::string> args = read.arguments();
  // The doubled slashes and the "/./" step must be gone when the path reaches the action: the
  // expected value below is the plain path with one leading slash.
  args[9] = "//usr//lib/x86_64-linux-gnu/./libimobiledevice-1.0.so.6";
  ASSERT_EQ(read(args), 0);
  EXPECT_EQ(read.loadedFrom, "/profiles/pinned.plist");
  EXPECT_EQ(read.seenUdid, UDID);
  EXPECT_EQ(read.seenLibraries, (common::LibraryPaths{{"imobiledevice", LIBRARIES + "libimobiledevice-1.0.so.6"},
                                                      {"usbmuxd", LIBRARIES + "libusbmuxd-2.0.so.6"},
                                                      {"plist", LIBRARIES + "libplist-2.0.so.3"}}));

  // The apply half checks that the request arrives with its payload bytes and types unchanged.
  ScribeRun apply(applyRequest());
  ASSERT_EQ(apply(), 0);
  EXPECT_EQ(apply.applies, 1);
  ASSERT_TRUE(apply.seenRequest);
  EXPECT_TRUE(common::typed_equal(Value(*apply.seenRequest), Value(applyRequest())));
}

// The run may only create the response, not replace one. It has to find the name taken before it
// calls an action, since an apply that ran first could change the device and have nowhere to
// report it.
TEST(RunFlow, AResponseNameThatAlreadyExistsIsLeftAlone) {
  for (const Dictionary& request : {readRequest(), applyRequest()}) {
    ScribeRun run(request);
    testing::writeFileWithMode(run.work() / "response.plist", "someone else's");
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(testing::readFile(run.work() / "response.plist"), "someone else's");
    EXPECT_EQ(run.reads + run.applies, 0);
    EXPECT_EQ(run.err(), STOPPED_SAFELY_LINE);
  }
}

TEST(RunFlow, TheDefaultLoaderReadsTheShippedProfile) {
  // The real loader accepts the shipped file (a copy, 0600): the run gets as far as the
  // identifier, which is not the profile's, and stops without a response.
  ScribeRun run;
  // Only the loader is the real one; the read action stays fake, so the test needs no device.
  run.actions().load_profile = default_run_actions().load_profile;
  testing::writeFileWithMode(run.work() / "pinned.plist", testing::readFile(TESSALOOM_PINNED_PROFILE));
  // Only the last digit differs from the profile's identifier, 1 instead of 0.
  std::vector<std::string> args = run.arguments("00008150-000A1B2C3D4E5F61");
  args[1] = (run.work() / "pinned.plist").string();
  EXPECT_EQ(run(args), 1);
  EXPECT_FALSE(fs::exists(run.work() / "response.plist"));

  // The same copy with the profile's own identifier reaches the read action.
  args = run.arguments();
  args[1] = (run.work() / "pinned.plist").string();
  // This succeeds only because the refused run before it left no file under the response name.
  EXPECT_EQ(run(args), 0);
  EXPECT_EQ(run.reads, 1);

  // A 0644 copy cannot load.
  ::chmod((run.work() / "pinned.plist").c_str(), 0644);
  // The successful run left its response here. If it stayed, the next run would be refused for the
  // existing name, and the file mode would not be tested.
  fs::remove(run.work() / "response.plist");
  EXPECT_EQ(run(args), 1);
  // Still 1 from the run before, so the refused run did not reach the read action.
  EXPECT_EQ(run.reads, 1);
}

}  // namespace
}  // namespace tessaloom::gridscribe
