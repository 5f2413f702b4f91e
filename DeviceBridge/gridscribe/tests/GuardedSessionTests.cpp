/*
 * Drives detail::with_guarded_sb_session against a SimulatedPhone and checks the sentence a caller
 * gets, the native calls made, their order, and what was released. Several tests script one
 * deviation into a fresh phone, pass a block through runSession and compare the result and
 * phone.calls with a table row. Tests that need the type, stage or status of an exception call the
 * session function directly. verify_native_identity is also tested alone, since the session checks
 * identity before the block and again after a block that succeeded. A profile has to be taken from
 * a phone while its metadata is still a dictionary.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "DeviceBridge/common/errors.h"
#include "DeviceBridge/gridscribe/fresh_observations.h"
#include "DeviceBridge/gridscribe/guarded_session.h"
#include "DeviceBridge/transport/transport_error.h"
#include "test-support/SimulatedPhone.h"
#include "test-support/ThrownError.h"

namespace tessaloom::gridscribe {
namespace {

using plist::Dictionary;
using plist::Value;
using testing::SimulatedPhone;
using transport::NativeBridge;
using transport::detail::VoidCell;
using Strings = std::vector<std::string>;

// The order matters here: tests pick entries by position, 0 for imobiledevice, 1 for usbmuxd and 2
// for plist.
const common::LibraryPaths LIBRARIES = {
    {"imobiledevice", "/usr/lib/x86_64-linux-gnu/libimobiledevice-1.0.so.6"},
    {"usbmuxd", "/usr/lib/x86_64-linux-gnu/libusbmuxd-2.0.so.6"},
    {"plist", "/usr/lib/x86_64-linux-gnu/libplist-2.0.so.3"},
};

// The profile of the simulated phone as it is scripted by default.
Dictionary profileFor(const SimulatedPhone& phone) {
  // The metadata must still be a dictionary holding the three names looked up below, because each
  // result is dereferenced unchecked. A script that replaces the metadata therefore has to run
  // after this call.
  const Dictionary& reported = *phone.metadata.asDictionary();
  return Dictionary{{"device", Value(Dictionary{{"identifier", Value(phone.udid)},
                                                {"model", *reported.find("ProductType")},
                                                {"osVersion", *reported.find("ProductVersion")},
                                                {"osBuild", *reported.find("BuildVersion")}})}};
}

// What an Apply does inside the session: one immediate Home read.
void readOnce(NativeBridge& native, VoidCell&, VoidCell&, VoidCell& springboard) {
  // The read also leaves "icon_state" in phone.calls and raises iconStateReads, which is how the
  // tests prove that the block ran and when.
  native.icon_state(springboard.value);
}

// The sentence of the BridgeError the session ended with, or "(completed)".
std::string runSession(SimulatedPhone& phone, const SessionBlock& block = readOnce,
                       std::optional<Dictionary> profile = std::nullopt, const std::string* udid = nullptr) {
  // Without a given profile the phone's present state becomes the expected one, so the identity
  // matches unless the script changes it later. Tests whose script alters the metadata itself pass
  // a profile taken beforehand.
  const Dictionary expected = profile ? *profile : profileFor(phone);
  const std::string identifier = udid ? *udid : phone.udid;
  try {
    // SessionFailure is caught first, so a failure that carries a native code does not reach the
    // check below that the code is empty. Exception types other than these two, an Interruption
    // for example, leave this helper and fail the test that called it.
    detail::with_guarded_sb_session(identifier, LIBRARIES, expected, block, phone.factory());
  } catch (const detail::SessionFailure& failure) {
    // A transport failure under it: its stage and native code go along, nothing else.
    return failure.what();
  } catch (const BridgeError& error) {
    // Any other converted failure carries its sentence and nothing else.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(error.native_code())) << error.what();
    return error.what();
  }
  // The parentheses keep this marker apart from the sentences of real failures, so a table row can
  // expect success in the same column as an error message.
  return "(completed)";
}

// With fewer calls than asked for, the whole list comes back instead of an iterator before its
// start, and the comparison then fails with the calls printed. For the 19 calls of a full session,
// a count of 6 gives the five releases and the flush.
Strings tail(const Strings& calls, size_t count) {
  return count > calls.size() ? calls : Strings(calls.end() - static_cast<std::ptrdiff_t>(count), calls.end());
}

// Takes its list by value, so the expected releases of a table row stay as they are for the other
// comparisons. An empty list becomes just "flush": the session still flushes when nothing was
// held.
Strings withFlush(Strings releases) {
  releases.push_back("flush");
  return releases;
}

// Where fd `fd` points, as device and inode.
std::pair<dev_t, ino_t> target(int fd) {
  // Device and inode together identify a file, so equal pairs mean that a descriptor leads to the
  // same file as before, even if it was closed and duplicated back in between.
  struct stat info {};
  EXPECT_EQ(fstat(fd, &info), 0);
  return {info.st_dev, info.st_ino};
}

// Looks the device up by path rather than through a descriptor, which gives the muted descriptors
// something independent to be compared with.
std::pair<dev_t, ino_t> nullDevice() {
  struct stat info {};
  EXPECT_EQ(stat("/dev/null", &info), 0);
  return {info.st_dev, info.st_ino};
}

// The plain successful run, and the reference for the order that the failure tables cut short.
// Handles are released in the reverse order of opening, then the session identifier with "free",
// then comes the flush.
TEST(GuardedSession, OpensInOrderRunsTheBlockMutedAndReleasesInOrder) {
  SimulatedPhone phone;
  // Both targets are noted before the session opens, since the last two expectations need the
  // state from before the muting.
  const auto outBefore = target(1);
  const auto errBefore = target(2);
  bool ran = false;
  // The block only stores what it sees; the comparison waits until the session is over and stdout
  // has been put back, so a mismatch can be printed.
  std::pair<dev_t, ino_t> outDuring{}, errDuring{};
  const auto block = [&](NativeBridge& native, VoidCell& device, VoidCell& lockdown, VoidCell& springboard) {
    ran = true;
    outDuring = target(1);
    errDuring = target(2);
    EXPECT_TRUE(device.held());
    EXPECT_TRUE(lockdown.held());
    EXPECT_TRUE(springboard.held());
    native.icon_state(springboard.value);
  };
  EXPECT_EQ(runSession(phone, block), "(completed)");
  EXPECT_TRUE(ran);
  // The pair "unique_device_id", "metadata" stands here twice: once after the trusted session
  // starts and before the service is requested, and once after the block while all handles are
  // still held. Moving either check changes this list.
  EXPECT_EQ(phone.calls,
            (Strings{"_Native", "existing_host_id", "new_device", "new_lockdown", "require_iphone", "start_session",
                     "unique_device_id", "metadata", "start_service", "new_sb", "icon_state", "unique_device_id",
                     "metadata", "free_sb", "free_service", "free_lockdown", "free_device", "free", "flush"}));
  EXPECT_TRUE(phone.openHandles().empty());
  EXPECT_TRUE(phone.misuse.empty());
  // An assertion rather than an expectation, because the next lines index the first element and
  // must not run on an empty list.
  ASSERT_EQ(phone.createdWith.size(), 1u);
  EXPECT_EQ(phone.createdWith[0].imobiledevice, LIBRARIES[0].second);
  EXPECT_EQ(phone.createdWith[0].usbmuxd, LIBRARIES[1].second);
  EXPECT_EQ(phone.createdWith[0].plist, LIBRARIES[2].second);
  // Native output is muted for the block and put back afterwards.
  EXPECT_EQ(outDuring, nullDevice());
  EXPECT_EQ(errDuring, nullDevice());
  EXPECT_EQ(target(1), outBefore);
  EXPECT_EQ(target(2), errBefore);
}

// Walks through the opening stage by stage. A cell that was filled is released even if its call
// reported a refusal, while a cell left empty is not. "free" joins the list once start_session has
// filled its cell, so a failure before that point expects four releases at the most.
TEST(GuardedSession, FailureAtEachStageReleasesWhatWasHeldInOrder) {
  constexpr const char* FAILED = SESSION_FAILED_MESSAGE;
  const Strings allFive = {"free_sb", "free_service", "free_lockdown", "free_device", "free"};
  // One deviation with its outcome: the script changes the phone, message is the sentence the
  // caller gets, and releases lists the release calls in order, without the flush.
  struct Case {
    const char* what;
    std::function<void(SimulatedPhone&)> script;
    const char* message;
    Strings releases;
  };
  // A stage succeeds neither with false nor with the text "0", so a result is not judged by
  // whether it looks like zero. Success with an empty cell has a sentence of its own for the
  // device, lockdown, service and SpringBoard stages, while a refusal or a transport error gets
  // the general one. An identity that cannot be read is told apart from one that was read and
  // differs.
  const Case cases[] = {
      {"host identifier lookup fails",
       [](SimulatedPhone& p) { p.on("existing_host_id").throwsTransport("existing pairing lookup", -8); },
       FAILED,
       {}},
      {"device selection refused, cell filled",
       [](SimulatedPhone& p) { p.on("new_device").returns(int64_t{-3}); },
       FAILED,
       {"free_device"}},
      {"device selection answers a boolean",
       [](SimulatedPhone& p) { p.on("new_device").returns(false); },
       FAILED,
       {"free_device"}},
      {"device selection success with no handle",
       [](SimulatedPhone& p) { p.on("new_device").leavesEmpty(); },
       "USB device selection returned no handle.",
       {}},
      {"lockdown refused, cell filled",
       [](SimulatedPhone& p) { p.on("new_lockdown").returns(int64_t{-17}); },
       FAILED,
       {"free_lockdown", "free_device"}},
      {"lockdown throws before filling",
       [](SimulatedPhone& p) { p.on("new_lockdown").throwsTransport("lockdown connection", -17); },
       FAILED,
       {"free_device"}},
      {"lockdown success with no handle",
       [](SimulatedPhone& p) { p.on("new_lockdown").leavesEmpty(); },
       "Lockdown connection returned no handle.",
       {"free_device"}},
      {"not an iPhone", [](SimulatedPhone& p) { p.isIphone = false; }, FAILED, {"free_lockdown", "free_device"}},
      {"trusted session refused, cell filled",
       [](SimulatedPhone& p) { p.on("start_session").returns(int64_t{-21}); },
       FAILED,
       {"free_lockdown", "free_device", "free"}},
      {"identifier unreadable",
       [](SimulatedPhone& p) { p.on("unique_device_id").throwsError(std::runtime_error("gone")); },
       IDENTITY_UNVERIFIED_MESSAGE,
       {"free_lockdown", "free_device", "free"}},
      {"metadata unreadable",
       [](SimulatedPhone& p) { p.on("metadata").throwsTransport("device identity", -19); },
       IDENTITY_UNVERIFIED_MESSAGE,
       {"free_lockdown", "free_device", "free"}},
      {"identity already changed",
       [](SimulatedPhone& p) { p.identityChangeAfter = 0; },
       IDENTITY_CHANGED_MESSAGE,
       {"free_lockdown", "free_device", "free"}},
      {"metadata not a dictionary",
       [](SimulatedPhone& p) { p.metadata = Value(plist::Array{}); },
       IDENTITY_CHANGED_MESSAGE,
       {"free_lockdown", "free_device", "free"}},
      {"no metadata at all",
       [](SimulatedPhone& p) { p.hasMetadata = false; },
       IDENTITY_CHANGED_MESSAGE,
       {"free_lockdown", "free_device", "free"}},
      {"service refused, cell filled",
       [](SimulatedPhone& p) { p.on("start_service").returns(int64_t{-17}); },
       FAILED,
       {"free_service", "free_lockdown", "free_device", "free"}},
      {"service throws before filling",
       [](SimulatedPhone& p) { p.on("start_service").throwsTransport("SpringBoard service start", -17); },
       FAILED,
       {"free_lockdown", "free_device", "free"}},
      {"service success with no descriptor",
       [](SimulatedPhone& p) { p.on("start_service").leavesEmpty(); },
       "SpringBoard service returned no descriptor.",
       {"free_lockdown", "free_device", "free"}},
      {"SpringBoard client refused, cell filled", [](SimulatedPhone& p) { p.on("new_sb").returns(int64_t{-5}); },
       FAILED, allFive},
      {"SpringBoard client success with no handle",
       [](SimulatedPhone& p) { p.on("new_sb").leavesEmpty(); },
       "SpringBoard connection returned no handle.",
       {"free_service", "free_lockdown", "free_device", "free"}},
      {"SpringBoard client answers text", [](SimulatedPhone& p) { p.on("new_sb").returns(std::string("0")); }, FAILED,
       allFive},
      {"a release failing after a failed stage changes nothing",
       [](SimulatedPhone& p) {
         // Two faults at once: the client is refused and a later release returns 1. The first
         // failure decides the sentence, and the releases after the failing one still run.
         p.on("new_sb").returns(int64_t{-5});
         p.on("free_device").returns(int64_t{1});
       },
       FAILED, allFive},
  };
  for (const Case& c : cases) {
    SimulatedPhone phone;
    // Taken before the script runs, because some scripts remove the metadata or turn it into a
    // list, and profileFor needs the dictionary.
    const Dictionary profile = profileFor(phone);
    c.script(phone);
    bool ran = false;
    // This block must not be entered in any of these cases; it touches no native function, so
    // phone.calls holds the session's own calls alone.
    const auto block = [&ran](NativeBridge&, VoidCell&, VoidCell&, VoidCell&) { ran = true; };
    EXPECT_EQ(runSession(phone, block, profile), c.message) << c.what;
    EXPECT_FALSE(ran) << c.what;
    // Compared apart from the tail check below, which looks at the end of the list and would not
    // notice an extra release made earlier.
    EXPECT_EQ(phone.releaseCalls(), c.releases) << c.what;
    // The releases come last, then the flush; nothing else runs after the failure.
    EXPECT_EQ(tail(phone.calls, c.releases.size() + 1), withFlush(c.releases)) << c.what;
    EXPECT_TRUE(phone.openHandles().empty()) << c.what;
    EXPECT_TRUE(phone.misuse.empty()) << c.what;
  }
}

// Without a bridge object there is nothing to release or flush through, so "_Native" remains the
// sole recorded call.
TEST(GuardedSession, FailedCreationReleasesNothing) {
  SimulatedPhone phone;
  phone.creationError = std::make_exception_ptr(transport::TransportError("cannot open", "library load", int64_t{2}));
  EXPECT_EQ(runSession(phone), SESSION_FAILED_MESSAGE);
  EXPECT_EQ(phone.calls, Strings{"_Native"});

  // A factory that answers with nothing is a failed creation too.
  const transport::NativeFactory nothing = [](const transport::detail::NativePaths&) {
    // An empty pointer is no exception, so the session has to test for it before the first native
    // call; the caller then sees the same sentence as for a factory that threw.
    return std::unique_ptr<NativeBridge>();
  };
  SimulatedPhone other;
  // Calls the session directly because runSession passes the phone's own factory and has no
  // parameter for another.
  const auto error = testing::thrownError<BridgeError>(
      [&] { detail::with_guarded_sb_session(other.udid, LIBRARIES, profileFor(other), readOnce, nothing); });
  ASSERT_TRUE(error.has_value());
  EXPECT_STREQ(error->what(), SESSION_FAILED_MESSAGE);
}

// The session identifier is the exception among the cells: when start_session succeeds and leaves
// it empty, the session goes on and completes. Its release is then left out, so "free" is missing
// from the list.
TEST(GuardedSession, SessionIdentifierNotHeldIsNotTestedAndNotReleased) {
  SimulatedPhone phone;
  phone.on("start_session").leavesEmpty();
  EXPECT_EQ(runSession(phone), "(completed)");
  EXPECT_EQ(phone.releaseCalls(), (Strings{"free_sb", "free_service", "free_lockdown", "free_device"}));
}

// Covers failures of the cleanup itself. They surface only if the block succeeded; after a failed
// block its own sentence wins. In both situations the remaining releases and the flush are still
// attempted.
TEST(GuardedSession, ReleaseFailuresTable) {
  struct Case {
    const char* what;
    std::function<void(SimulatedPhone&)> script;
    // Makes the block throw after its read, to show which of the two failures the caller hears
    // about.
    bool blockFails;
    const char* message;
  };
  // A release that answers none counts as done, whereas false and 0.0 count as failures although
  // both equal zero in value. The rows fail different releases, early and late ones, to show that
  // the rest of the sequence does not depend on them.
  const Case cases[] = {
      {"a release returning 1 after a good block", [](SimulatedPhone& p) { p.on("free_sb").returns(int64_t{1}); },
       false, SESSION_CLEANUP_FAILED_MESSAGE},
      {"a release returning 1 after a failed block",
       [](SimulatedPhone& p) { p.on("free_lockdown").returns(int64_t{1}); }, true,
       "The pinned proposal parser returned no plist."},
      {"a release that throws", [](SimulatedPhone& p) { p.on("free_service").throwsError(std::runtime_error("x")); },
       false, SESSION_CLEANUP_FAILED_MESSAGE},
      {"a release that throws after a failed block",
       [](SimulatedPhone& p) { p.on("free_sb").throwsTransport("release", -1); }, true,
       "The pinned proposal parser returned no plist."},
      {"a flush that throws", [](SimulatedPhone& p) { p.on("flush").throwsError(std::runtime_error("x")); }, false,
       SESSION_CLEANUP_FAILED_MESSAGE},
      {"the session release answering false", [](SimulatedPhone& p) { p.on("free").returns(false); }, false,
       SESSION_CLEANUP_FAILED_MESSAGE},
      {"a release answering 0.0", [](SimulatedPhone& p) { p.on("free_device").returns(0.0); }, false,
       SESSION_CLEANUP_FAILED_MESSAGE},
      {"a release answering none", [](SimulatedPhone& p) { p.on("free_device").returns(std::monostate{}); }, false,
       "(completed)"},
  };
  for (const Case& c : cases) {
    SimulatedPhone phone;
    c.script(phone);
    const auto block = [&c](NativeBridge& native, VoidCell&, VoidCell&, VoidCell& springboard) {
      native.icon_state(springboard.value);
      // Thrown after the read, so iconStateReads is 1 in every row whether or not the block fails.
      if (c.blockFails) throw BridgeError("The pinned proposal parser returned no plist.");
    };
    EXPECT_EQ(runSession(phone, block), c.message) << c.what;
    // Every release is still attempted, and the flush, whatever failed before.
    EXPECT_EQ(phone.releaseCalls(), (Strings{"free_sb", "free_service", "free_lockdown", "free_device", "free"}))
        << c.what;
    // The call is recorded even in the row where the flush throws, so this holds for all rows.
    EXPECT_EQ(phone.calls.back(), "flush") << c.what;
    // The block's work was done before the cleanup failed.
    EXPECT_EQ(phone.iconStateReads, 1) << c.what;
  }
}

// Shares the WorkerError base without being a BridgeError. It shows that a block's sentence passes
// through because of the exact error family, not because it is some worker error.
class OwnApplyError : public common::WorkerError {
 public:
  using common::WorkerError::WorkerError;
};

// Decides which failures of a block keep their words. A BridgeError passes with its sentence; the
// lookup, transport and foreign worker errors are replaced by the general session sentence, so
// their own text does not reach the caller.
TEST(GuardedSession, BlockFailureConversion) {
  struct Case {
    const char* what;
    std::function<void()> raise;
    const char* message;
  };
  const Case cases[] = {
      {"its own BridgeError", [] { throw BridgeError("The one-shot setter outcome is unknown."); },
       "The one-shot setter outcome is unknown."},
      {"a lookup failure", [] { throw std::out_of_range("key"); }, SESSION_FAILED_MESSAGE},
      {"a transport failure with its code",
       [] { throw transport::TransportError("x", "proposal plist parsing", int64_t{-2}); }, SESSION_FAILED_MESSAGE},
      {"another module's apply error", [] { throw OwnApplyError("The modern dictionary cleanup failed."); },
       SESSION_FAILED_MESSAGE},
  };
  for (const Case& c : cases) {
    SimulatedPhone phone;
    const auto block = [&c](NativeBridge&, VoidCell&, VoidCell&, VoidCell&) { c.raise(); };
    EXPECT_EQ(runSession(phone, block), c.message) << c.what;
    // A failed block skips the closing identity check; every handle is still released.
    EXPECT_EQ(phone.udidReads, 1) << c.what;
    // Five releases and the flush make the six calls; the block makes no native call here, so
    // nothing of its own can appear among them.
    EXPECT_EQ(tail(phone.calls, 6), withFlush({"free_sb", "free_service", "free_lockdown", "free_device", "free"}))
        << c.what;
  }
}

// A transport failure in the session keeps its stage and native code under the session's
// sentence, for the apply worker's preflight account.
TEST(GuardedSession, ATransportFailureKeepsItsStageAndNativeCode) {
  // Written without runSession, which returns only the sentence and would drop the stage and the
  // code checked here. The inner text "x" must not appear: the session's sentence replaces it.
  SimulatedPhone phone;
  const auto block = [](NativeBridge&, VoidCell&, VoidCell&, VoidCell&) {
    throw transport::TransportError("x", "icon-state read", int64_t{-5});
  };
  try {
    detail::with_guarded_sb_session(phone.udid, LIBRARIES, profileFor(phone), block, phone.factory());
    // Reached only if nothing was thrown; without this line a session that swallowed the error
    // would pass the test.
    ADD_FAILURE() << "the session completed";
  } catch (const detail::SessionFailure& failure) {
    EXPECT_STREQ(failure.what(), SESSION_FAILED_MESSAGE);
    EXPECT_EQ(failure.stage(), "icon-state read");
    EXPECT_EQ(failure.native_code(), common::NativeCode(int64_t{-5}));
  }
}

TEST(GuardedSession, InterruptionPassesUnchangedAfterTheCleanup) {
  SimulatedPhone phone;
  // A release is made to fail as well, to prove that a cleanup failure does not take the place of
  // the interruption. After a successful block the same answer would give the cleanup sentence.
  phone.on("free_sb").returns(int64_t{1});
  const auto block = [](NativeBridge&, VoidCell&, VoidCell&, VoidCell&) { throw common::Interruption(2); };
  // Stays empty if no interruption arrives, and an empty optional does not equal 2, so a session
  // that completes fails the test too.
  std::optional<int> status;
  try {
    detail::with_guarded_sb_session(phone.udid, LIBRARIES, profileFor(phone), block, phone.factory());
  } catch (const common::Interruption& interruption) {
    status = interruption.status();
  }
  EXPECT_EQ(status, 2);
  EXPECT_EQ(tail(phone.calls, 6), withFlush({"free_sb", "free_service", "free_lockdown", "free_device", "free"}));
}

// The closing check is what notices these changes: the opening one still sees the recorded phone,
// the block does its read, and the session then fails although the block succeeded.
TEST(GuardedSession, IdentityChangeDuringTheBlockSurfacesOnLeaving) {
  struct Case {
    const char* what;
    std::function<void(SimulatedPhone&)> script;
  };
  // identityChangeAfter counts identity checks passed before the phone changes. With 1 the opening
  // check sees the old identity and the closing one the new; the value 0 in the stage table fails
  // the opening check already.
  const Case cases[] = {
      {"another identifier", [](SimulatedPhone& p) { p.identityChangeAfter = 1; }},
      {"another build, same identifier",
       [](SimulatedPhone& p) {
         p.identityChangeAfter = 1;
         // Keeping the identifier leaves the metadata as the one thing that differs, so the row
         // fails if the closing check compares identifiers alone.
         p.changedUdid = p.udid;
         p.changedMetadata = Value(Dictionary{{"ProductType", Value("iPhone15,2")},
                                              {"ProductVersion", Value("27.0.1")},
                                              {"BuildVersion", Value("24A101")}});
       }},
      {"metadata turned into text",
       [](SimulatedPhone& p) {
         p.identityChangeAfter = 1;
         p.changedUdid = p.udid;
         p.changedMetadata = Value("locked");
       }},
  };
  for (const Case& c : cases) {
    SimulatedPhone phone;
    const Dictionary profile = profileFor(phone);
    c.script(phone);
    EXPECT_EQ(runSession(phone, readOnce, profile), IDENTITY_CHANGED_MESSAGE) << c.what;
    EXPECT_EQ(phone.iconStateReads, 1) << c.what;
    // Nine calls: the block's read, the two identity reads, five releases and the flush. The
    // metadata is read even in the row where the identifier has already changed.
    EXPECT_EQ(tail(phone.calls, 9), (Strings{"icon_state", "unique_device_id", "metadata", "free_sb", "free_service",
                                             "free_lockdown", "free_device", "free", "flush"}))
        << c.what;
    EXPECT_TRUE(phone.openHandles().empty()) << c.what;
  }
}

// Input that can be judged without a phone is refused before the factory is called, and each kind
// of refusal leaves as its own exception type instead of the general session sentence.
TEST(GuardedSession, RefusedBeforeAnyLibraryIsTouched) {
  SimulatedPhone phone;
  const Dictionary profile = profileFor(phone);
  const auto outBefore = target(1);
  int factoryCalls = 0;
  // Wraps the phone's factory only to count. If a check were moved behind the creation, the count
  // at the end would no longer be zero.
  const transport::NativeFactory counting = [&](const transport::detail::NativePaths& paths) {
    ++factoryCalls;
    return phone.factory()(paths);
  };
  const auto open = [&](const std::string& udid, const common::LibraryPaths& libraries, const Dictionary& expected) {
    detail::with_guarded_sb_session(udid, libraries, expected, readOnce, counting);
  };

  // The identifier has to match exactly. The values cover lower-case letters, text of another
  // form, a trailing line break and a different last digit, and all of them get the mismatch
  // sentence.
  for (const std::string& udid : {std::string("00008110-000a1b2c3d4e5f60"), std::string("not a device"),
                                  phone.udid + "\n", std::string("00008110-000A1B2C3D4E5F61")}) {
    const auto error = testing::thrownError<BridgeError>([&] { open(udid, LIBRARIES, profile); });
    ASSERT_TRUE(error.has_value()) << udid;
    EXPECT_STREQ(error->what(), UDID_MISMATCH_MESSAGE);
  }
  // A refused path map arrives as the transport module raised it, unconverted.
  common::LibraryPaths relative = LIBRARIES;
  // Position 2 is the plist entry. The other two stay absolute, so one relative path is enough to
  // refuse the whole map.
  relative[2].second = "lib/libplist-2.0.so.3";
  const auto pathError = testing::thrownError<transport::TransportError>([&] { open(phone.udid, relative, profile); });
  ASSERT_TRUE(pathError.has_value());
  EXPECT_EQ(pathError->stage(), "library paths");
  // A profile without its identity is a lookup failure of the identifier check.
  EXPECT_THROW(open(phone.udid, LIBRARIES, Dictionary{}), std::out_of_range);

  // These three hold for all the refusals above together: no bridge was created, no native call
  // was made, and stdout leads where it did before.
  EXPECT_EQ(factoryCalls, 0);
  EXPECT_TRUE(phone.calls.empty());
  EXPECT_EQ(target(1), outBefore);
}

// Calls the identity check from inside the block with a profile whose device is text. There the
// lookup failure becomes the general session sentence, while the same kind of failure before the
// session opens leaves as std::out_of_range.
TEST(GuardedSession, ProfileWithoutIdentityInsideTheBlockIsASessionFailure) {
  SimulatedPhone phone;
  const auto block = [&phone](NativeBridge& native, VoidCell&, VoidCell& lockdown, VoidCell&) {
    detail::verify_native_identity(native, lockdown, phone.udid, Dictionary{{"device", Value("none")}});
  };
  EXPECT_EQ(runSession(phone, block), SESSION_FAILED_MESSAGE);
  EXPECT_TRUE(phone.openHandles().empty());
}

// Tests the identity check without a session around it. The phone's identifier must match the
// expected one and its metadata must match the profile; extra metadata members are ignored, and a
// missing one counts as a change.
TEST(GuardedSession, NativeIdentityTable) {
  SimulatedPhone sound;
  const Dictionary profile = profileFor(sound);
  const auto metadata = [](Value model, Value version, Value build) {
    return Value(Dictionary{{"ProductType", model}, {"ProductVersion", version}, {"BuildVersion", build}});
  };
  // The kinds differ from what the phone reports on purpose: 15.0 here meets the integer 15, and
  // the integer 1 meets true. The row that uses this profile is accepted.
  const Dictionary numericProfile{{"device", Value(Dictionary{{"identifier", Value(sound.udid)},
                                                              {"model", Value::real(15.0)},
                                                              {"osVersion", Value::integer(1)},
                                                              {"osBuild", Value("24A100")}})}};
  struct Case {
    const char* what;
    std::function<void(SimulatedPhone&)> script;
    const Dictionary* profile;
    // Separate from the profile, so that one row can expect an identifier that neither the phone
    // nor the profile has.
    std::string udid;
    const char* message;
    // Both reads are expected by default. The row with the unreadable identifier overrides this,
    // because the check stops there and the metadata is not asked for.
    Strings reads = {"unique_device_id", "metadata"};
  };
  const std::string udid = sound.udid;
  const Case cases[] = {
      {"as recorded", [](SimulatedPhone&) {}, &profile, udid, "(accepted)"},
      {"extra metadata members",
       [](SimulatedPhone& p) {
         Dictionary more = *p.metadata.asDictionary();
         more.set("DeviceName", Value("Phone"));
         p.metadata = Value(more);
       },
       &profile, udid, "(accepted)"},
      {"no build reported",
       [&](SimulatedPhone& p) {
         p.metadata = Value(Dictionary{{"ProductType", Value("iPhone15,2")}, {"ProductVersion", Value("27.0.1")}});
       },
       &profile, udid, IDENTITY_CHANGED_MESSAGE},
      {"metadata a list", [](SimulatedPhone& p) { p.metadata = Value(plist::Array{}); }, &profile, udid,
       IDENTITY_CHANGED_MESSAGE},
      {"no metadata", [](SimulatedPhone& p) { p.hasMetadata = false; }, &profile, udid, IDENTITY_CHANGED_MESSAGE},
      {"identifier in another case", [](SimulatedPhone& p) { p.udid = "00008110-000a1b2c3d4e5f60"; }, &profile, udid,
       IDENTITY_CHANGED_MESSAGE},
      {"the expected udid differs from the phone and the profile", [](SimulatedPhone&) {}, &profile,
       "00008110-000A1B2C3D4E5F61", IDENTITY_CHANGED_MESSAGE},
      // Plain value equality: numbers compare by value across kinds.
      {"numbers equal in value",
       [&](SimulatedPhone& p) { p.metadata = metadata(Value::integer(15), Value(true), Value("24A100")); },
       &numericProfile, udid, "(accepted)"},
      {"identifier unreadable",
       [](SimulatedPhone& p) { p.on("unique_device_id").throwsError(std::logic_error("x")); },
       &profile,
       udid,
       IDENTITY_UNVERIFIED_MESSAGE,
       {"unique_device_id"}},
      {"metadata unreadable", [](SimulatedPhone& p) { p.on("metadata").throwsError(BridgeError("inner")); }, &profile,
       udid, IDENTITY_UNVERIFIED_MESSAGE},
  };
  for (const Case& c : cases) {
    SimulatedPhone phone;
    c.script(phone);
    auto native = phone.factory()(transport::detail::NativePaths{});
    // The check reads through a lockdown cell that the caller already holds, so the test makes one
    // itself in place of the opening stages.
    VoidCell lockdown{phone.newHandle("lockdown")};
    const auto error = testing::thrownError<BridgeError>(
        [&] { detail::verify_native_identity(*native, lockdown, c.udid, *c.profile); });
    EXPECT_EQ(error ? std::string(error->what()) : "(accepted)", c.message) << c.what;
    // Only as many calls as the row expects are compared. With one expected read, the last call
    // must be "unique_device_id", which shows that "metadata" did not follow it.
    EXPECT_EQ(tail(phone.calls, c.reads.size()), c.reads) << c.what;
  }

  // The profile is read after the phone; without its identity it is a lookup failure.
  SimulatedPhone phone;
  auto native = phone.factory()(transport::detail::NativePaths{});
  VoidCell lockdown{phone.newHandle("lockdown")};
  EXPECT_THROW(detail::verify_native_identity(*native, lockdown, phone.udid, Dictionary{}), std::out_of_range);
  // The count proves the order: the phone was read once although the empty profile could not have
  // matched.
  EXPECT_EQ(phone.udidReads, 1);
  // An interruption while reading passes unchanged.
  phone.on("metadata").throwsError(common::Interruption(3));
  // Other exceptions from a read become the unverified sentence, but an interruption must keep its
  // type so that a stop request is not reported as an identity problem.
  EXPECT_THROW(detail::verify_native_identity(*native, lockdown, phone.udid, profile), common::Interruption);
}

}  // namespace
}  // namespace tessaloom::gridscribe
