/*
 * Runs the provisioning command's main in this process with its outside actions replaced by
 * scripts, and checks exit status, output and the order of calls. Each test fills in a fresh Run,
 * passes go an argument list usually built by command, then compares what go recorded. The call
 * list shows how far a run got: an inspection reads the identifier, then provenance is checked,
 * then the isolated call is made, and a failure leaves the later entries out. Expected error lines
 * come from the receipt helper, so only one test spells a receipt out in full.
 */
#include "DeviceBridge/provisioning/run.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "DeviceBridge/common/errors.h"
#include "DeviceBridge/customization/read_failure.h"
#include "DeviceBridge/transport/transport_error.h"

namespace tessaloom::provisioning {
namespace {

using customization::failure_receipt;
using customization::ReadFailure;

// Accepted exactly as it stands: eight hexadecimal digits, a hyphen and sixteen more. The refusal
// cases below are made by changing one character or adding one.
const char* const UDID = "00008030-001A2B3C4D5E6F70";

// The order matters to tests that edit the result by position: index 0 is the authorization flag,
// 1 is "--action" and 2 is its value.
std::vector<std::string> command(const std::string& action, bool identifierOnStdin = false) {
  std::vector<std::string> args = {"--authorize-read-only", "--action", action};
  if (identifierOnStdin) args.push_back("--device-identifier-stdin");
  for (const char* part :
       {"--imobiledevice-library", "/lib/a.so", "--usbmuxd-library", "/lib/b.so", "--plist-library", "/lib/c.so"})
    args.push_back(part);
  return args;
}

// One run with scripted actions: what each was called with, in order, and what came out.
struct Run {
  std::optional<std::string> identifier = "";  // none: reading it fails
  std::function<void()> provenance = [] {};
  std::function<plist::Value()> device = [] { return plist::Value(plist::Array{}); };

  // Entries are appended and never cleared, so one Run serves one call of go.
  std::vector<std::string> calls;
  std::optional<std::string> isolatedIdentifier;
  plist::Dictionary isolatedLibraries;
  std::string out;
  std::string err;
  std::optional<int> status;
  std::optional<int> interrupted;

  // Both streams belong to this call, so their text is copied into out and err before it returns.
  // That happens after an interruption as well, which is how the usage text can be checked.
  Run& go(const std::vector<std::string>& args, bool outputFails = false) {
    std::ostringstream outStream;
    std::ostringstream errStream;
    // The bad state is set before main starts, so every write to standard output fails and out
    // stays empty.
    if (outputFails) outStream.setstate(std::ios::badbit);
    ProvisioningEnvironment environment;
    environment.prog = "-c";
    environment.standard_output = &outStream;
    environment.standard_error = &errStream;
    environment.actions.read_device_identifier = [this] {
      calls.push_back("read identifier");
      // Carries the same message as a refused identifier, so both situations must end in the same
      // receipt.
      if (!identifier) throw customization::ProbeError(customization::EXPLICIT_DEVICE_REQUIRED_MESSAGE);
      return *identifier;
    };
    environment.actions.source_provenance = [this] {
      // Recorded before the scripted step runs, so a step that throws still appears in the list.
      calls.push_back("provenance");
      provenance();
    };
    environment.actions.isolated = [this](const std::string& action, const std::optional<std::string>& id,
                                          const plist::Dictionary& libraries) {
      calls.push_back("isolated " + action);
      isolatedIdentifier = id;
      isolatedLibraries = libraries;
      return device();
    };
    try {
      status = main(args, environment);
    } catch (const common::Interruption& interruption) {
      interrupted = interruption.status();
    }
    out = outStream.str();
    err = errStream.str();
    return *this;
  }
};

std::string receipt(const std::exception& error) { return failure_receipt(error) + "\n"; }

const customization::ProbeError EXPLICIT_DEVICE_REQUIRED(customization::EXPLICIT_DEVICE_REQUIRED_MESSAGE);

TEST(ProvisioningRun, DiscoverAnswersTheListOnOneLine) {
  for (bool withFlag : {false, true}) {
    Run run;
    run.device = [] { return plist::Value(plist::Array{UDID, "0000000000000000000000000000000000000001"}); };
    run.go(command("discover", withFlag));
    EXPECT_EQ(run.status, 0);
    // Standard input is never read for a discovery.
    EXPECT_EQ(run.calls, (std::vector<std::string>{"provenance", "isolated discover"}));
    // This is also the field's initial value, so it proves something only together with the call
    // list above, which shows that the isolated call was made.
    EXPECT_EQ(run.isolatedIdentifier, std::nullopt);
    // The keys are the option names without their dashes and "-library" ending: "--plist-library"
    // arrives as "plist".
    EXPECT_EQ(run.isolatedLibraries.entries(),
              (plist::Dictionary{{"imobiledevice", "/lib/a.so"}, {"usbmuxd", "/lib/b.so"}, {"plist", "/lib/c.so"}}
                   .entries()));
    EXPECT_EQ(run.out, std::string("{\"result\": [\"") + UDID +
                           "\", \"0000000000000000000000000000000000000001\"], \"schemaVersion\": 1}\n");
    EXPECT_EQ(run.err, "");
  }
}

TEST(ProvisioningRun, AnswersAreSortedAndEscapedAsTheInterpretersEncoderWritesThem) {
  const struct {
    plist::Value result;
    std::string line;
  } cases[] = {
      {plist::Value(plist::Array{}), "{\"result\": [], \"schemaVersion\": 1}\n"},
      {plist::Value(plist::Dictionary{
           {"osVersion", "17.0"}, {"model", "Phone\xC3\xA9"}, {"identifier", "x"}, {"osBuild", "21A\xF0\x9F\x98\x80"}}),
       "{\"result\": {\"identifier\": \"x\", \"model\": \"Phone\\u00e9\", \"osBuild\": \"21A\\ud83d\\ude00\", "
       "\"osVersion\": \"17.0\"}, \"schemaVersion\": 1}\n"},
  };
  for (const auto& c : cases) {
    Run run;
    run.identifier = UDID;
    run.device = [&c] { return c.result; };
    run.go(command("inspect", true));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.line);
    EXPECT_EQ(run.err, "");
  }
}

TEST(ProvisioningRun, InspectTakesAWholeIdentifierFromStdinBeforeTheProvenanceCheck) {
  Run run;
  run.identifier = UDID;
  run.device = [] { return plist::Value(plist::Dictionary{{"identifier", UDID}}); };
  run.go(command("inspect", true));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.calls, (std::vector<std::string>{"read identifier", "provenance", "isolated inspect"}));
  EXPECT_EQ(run.isolatedIdentifier, UDID);
}

TEST(ProvisioningRun, InspectWithoutAnAcceptableIdentifierIsRefusedBeforeAnyCheckOrChild) {
  // Without the flag nothing is read, although the Run holds a good identifier. In the other cases
  // it is read once and the run stops there. The line feed case shows that input is not trimmed
  // before it is judged.
  const struct {
    const char* name;
    bool flag;
    std::optional<std::string> identifier;
    std::vector<std::string> calls;
  } cases[] = {
      {"no --device-identifier-stdin", false, UDID, {}},
      {"empty standard input", true, "", {"read identifier"}},
      {"unreadable standard input", true, std::nullopt, {"read identifier"}},
      {"a trailing character", true, std::string(UDID) + "0", {"read identifier"}},
      {"a trailing line feed", true, std::string(UDID) + "\n", {"read identifier"}},
      {"not hexadecimal", true, "0000803g-001A2B3C4D5E6F70", {"read identifier"}},
  };
  for (const auto& c : cases) {
    Run run;
    run.identifier = c.identifier;
    run.go(command("inspect", c.flag));
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(run.calls, c.calls) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_EQ(run.err, receipt(EXPLICIT_DEVICE_REQUIRED)) << c.name;
  }
}

TEST(ProvisioningRun, EveryFailureAfterParsingIsOneReceiptLineAndNothingOnStandardOutput) {
  const ReadFailure provenanceFailure("The worker source record is unavailable.", "configuration");
  const ReadFailure transportFailure("USB inspection failed", "transport", "lockdown connection", int64_t{-17});
  const ReadFailure timeout("Read timed out", "timeout");
  // The lambdas throw copies of the errors declared above, and the expected receipts are made from
  // those same objects. The data value fails only when the answer is encoded, after the isolated
  // call has succeeded, so its call list is complete. The thrown 42 has no exception type to
  // describe and needs the receipt for unknown errors.
  const struct {
    const char* name;
    std::function<void()> provenance;
    std::function<plist::Value()> device;
    std::string err;
    std::vector<std::string> calls;
  } cases[] = {
      {"provenance", [&] { throw provenanceFailure; }, nullptr, receipt(provenanceFailure), {"provenance"}},
      {"transport",
       [] {},
       [&]() -> plist::Value { throw transportFailure; },
       receipt(transportFailure),
       {"provenance", "isolated discover"}},
      {"timeout",
       [] {},
       [&]() -> plist::Value { throw timeout; },
       receipt(timeout),
       {"provenance", "isolated discover"}},
      {"a result JSON cannot carry",
       [] {},
       [] { return plist::Value(plist::Array{plist::Value(plist::Data{1})}); },
       receipt(std::runtime_error("")),
       {"provenance", "isolated discover"}},
      {"no std::exception",
       [] {},
       []() -> plist::Value { throw 42; },
       customization::failure_receipt_of_unknown() + "\n",
       {"provenance", "isolated discover"}},
  };
  for (const auto& c : cases) {
    Run run;
    run.provenance = c.provenance;
    // The provenance case has no device script. Keeping the default avoids installing an empty
    // function, and the call list proves that it is not reached.
    if (c.device) run.device = c.device;
    run.go(command("discover"));
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(run.calls, c.calls) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_EQ(run.err, c.err) << c.name;
  }
  // Pins the receipt format itself, which the comparisons above cannot do because they build both
  // sides with the same function. The error's text, "USB inspection failed", does not appear, and
  // the native code is a number.
  EXPECT_EQ(
      receipt(transportFailure),
      "TESSALOOM_READ_FAILURE {\"category\": \"transport\", \"nativeCode\": -17, \"schemaVersion\": 1, \"stage\": "
      "\"lockdown connection\"}\n");
}

TEST(ProvisioningRun, AReplyThatCannotBeWrittenIsReportedByReceipt) {
  Run run;
  // The default device script answers an empty list, so the write is the only step that fails.
  run.go(command("discover"), /*outputFails=*/true);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, receipt(std::runtime_error("")));
}

TEST(ProvisioningRun, AnOptionErrorGoesOnAsTheParsersExitWithoutAReceipt) {
  // "inspect" comes here without the standard input flag, which would otherwise end in a receipt
  // and status 1. The parser's exit has to win.
  for (const char* action : {"discover", "inspect"}) {
    std::vector<std::string> args = command(action);
    args.erase(args.begin());  // --authorize-read-only
    Run run;
    run.go(args);
    EXPECT_EQ(run.interrupted, 2);
    EXPECT_TRUE(run.calls.empty());
    EXPECT_EQ(run.out, "");
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // usage line opens the error text.
    EXPECT_EQ(run.err.rfind("usage: -c [-h] --authorize-read-only --action {discover,inspect}\n", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find("TESSALOOM_READ_FAILURE"), std::string::npos);
  }
}

TEST(ProvisioningRun, TheParsersEmptyListAsActionRunsAsAnInspectionOfNoDevice) {
  std::vector<std::string> args = command("discover");
  // Turns "--action", "discover" into the single argument "--action=--". The old value has to be
  // erased too, or it would stay behind as a stray positional argument.
  args[1] = "--action=--";
  args.erase(args.begin() + 2);
  Run run;
  run.go(args);
  EXPECT_EQ(run.status, 0);
  // The trailing space with nothing after it shows that the action reached the isolated call as an
  // empty string. Such an action does not ask for an identifier, so standard input is not read.
  EXPECT_EQ(run.calls, (std::vector<std::string>{"provenance", "isolated "}));
  EXPECT_EQ(run.isolatedIdentifier, std::nullopt);
}

}  // namespace
}  // namespace tessaloom::provisioning
