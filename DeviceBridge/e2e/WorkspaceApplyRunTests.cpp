// The workspace model's Apply end to end: a model built by the application's own factory on
// a private data folder and this build's application folder reads the device emulator's
// phone through the real provisioning and read workers, takes an edit of the draft, and
// applies it through the Apply coordinator it prepared (the real apply worker and a file
// recovery store), with the owner's confirmations answered by the case's script. The
// emulator plays phones that show a write at once, only after some reads, or never.
//
// The application's side runs inside the emulator's namespace on a manual executor: the
// workers post back in real time, and the coordinator's waits (the read-back spacing and
// the late confirmation) pass on the executor's virtual clock, which the session moves on
// while it waits. Each step writes transcript lines, which the test compares.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "WorkspaceApplySession.h"

namespace tessaloom::e2e {
namespace {

using namespace std::chrono_literals;
using Session = WorkspaceApplySession;
using Outcome = ApplySessionOutcome;

Outcome runSession(const TempDir& dir, const ScenarioBuilder& phone, std::deque<bool> confirmations,
                   const std::function<void(Session&)>& steps) {
  return runWorkspaceApplySession(dir, phone, std::move(confirmations), steps);
}

// Each fresh read of the apply transport asks SpringBoard for the icon state twice.
constexpr int64_t ICON_STATE_READS_PER_FRESH_READ = 2;

const std::string kVerified =
    "said: Your iPhone accepted the change and reported its apps in the expected order. Your draft and Undo history "
    "were kept. Review another edit to Apply it.";
const std::string kUnconfirmed =
    "said: Tessaloom sent the change to your iPhone but couldn\u2019t confirm whether it was applied. Nothing more "
    "was written, and nothing was retried. A copy of the layout from just before this change is saved. When you "
    "choose Apply again, Tessaloom first checks your iPhone and continues only if it shows this change or the layout "
    "from before it.";
const std::string kNotReached =
    "Tessaloom checked your iPhone: your last change didn\u2019t reach it, and it still has the layout from before "
    "that change. Nothing more was written.";

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::string kBankNeedsRead =
    "To apply this change beside the App Bank, Tessaloom needs a new Read of your iPhone. Read your iPhone again, "
    "then choose Apply. Your draft is kept.";
const std::vector<std::string> kReadAndMove = {"read: accepted", "edited: Notes and Maps exchanged", "apply",
                                               "asked to apply 1 changed page(s) on iPhone: yes"};
const std::vector<std::string> kVerifiedEnd = {
    kVerified, "panel: verified", "summary: Applied successfully. Device readback matched the expected state.",
    "record: verified, requiresFreshRead false", "next Apply: allowed"};
const std::vector<std::string> kUnconfirmedEnd = {
    kUnconfirmed, "panel: unverified", "record: recoveryRequired, requiresFreshRead false", "next Apply: allowed"};

struct RunCase {
  const char* name;
  std::function<void(ScenarioBuilder&)> phone;
  std::deque<bool> confirmations;
  std::function<void(Session&)> steps;
  std::vector<std::string> transcript;
  size_t writes;  // setIconState requests the phone received
};

void expectRuns(const std::vector<RunCase>& cases) {
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ScenarioBuilder phone = phoneToApply();
    c.phone(phone);
    Outcome outcome = runSession(dir, phone, c.confirmations, c.steps);
    SKIP_WITHOUT_NAMESPACE(outcome);
    EXPECT_EQ(outcome.run.exitStatus, 0);
    EXPECT_EQ(outcome.standardError, "");
    EXPECT_EQ(outcome.transcript, c.transcript);
    EXPECT_EQ(testing::device_emulator::writesOf(outcome.log).size(), c.writes);
    // Every session of the read and the Apply workers negotiated TLS 1.2 or later.
    const std::vector<std::string> handshakes = testing::device_emulator::tlsHandshakes(outcome.log);
    EXPECT_FALSE(handshakes.empty());
    EXPECT_THAT(handshakes, ::testing::Each(::testing::AnyOf("TLSv1.2", "TLSv1.3")));
  }
}

void readMoveAndApply(Session& s) {
  s.startAndRead();
  s.moveApps();
  s.apply();
}

// News to the App Bank, applied; then Notes and Maps exchanged, applied without a new Read.
void bankMoveThenExchange(Session& s) {
  s.startAndRead();
  s.moveAppToAppBank("com.example.news", "News");
  s.apply();
  s.moveApps();
  s.apply();
}

void readMoveAndApplyTwice(Session& s) {
  readMoveAndApply(s);
  s.apply();
}

TEST(WorkspaceApplyRun, AnEditMovingAppsEndsVerifiedOrIsSettledByTheNextApply) {
  REQUIRE_PACKAGED_WORKERS();
  expectRuns({
      {"a phone that shows the write at once",
       [](ScenarioBuilder&) {},
       {true},
       readMoveAndApply,
       concat(kReadAndMove, kVerifiedEnd),
       1},
      {"a phone with an installed app that is only in the App Library",
       [](ScenarioBuilder& p) {
         p = phoneToApply({{"com.example.weather", "Weather"}});
       },
       {true},
       readMoveAndApply,
       concat(kReadAndMove, kVerifiedEnd),
       1},
      // A name the phone gave goes back byte for byte, even one that XML cannot carry.
      {"a phone whose folder name holds a control character",
       [](ScenarioBuilder& p) { p.iconState(homeStateToApply("Tools\a")); },
       {true},
       readMoveAndApply,
       concat(kReadAndMove, kVerifiedEnd),
       1},
      {"a phone that shows the write only after three read-backs: confirmed late",
       [](ScenarioBuilder& p) { p.writeVisibleAfterReads(3 * ICON_STATE_READS_PER_FRESH_READ); },
       {true},
       readMoveAndApply,
       concat(kReadAndMove, kVerifiedEnd),
       1},
      // The settle finds the draft on the phone, so the Apply it lets go on has nothing left
      // to write.
      {"a phone that shows the write only after the Apply: the next Apply finds it landed",
       [](ScenarioBuilder& p) { p.writeVisibleAfterReads(4 * ICON_STATE_READS_PER_FRESH_READ); },
       {true},
       readMoveAndApplyTwice,
       concat(concat(kReadAndMove, kUnconfirmedEnd),
              {"apply", "said: Tessaloom checked your iPhone: your last change reached it and is now confirmed.",
               "said: There is no iPhone change to apply.", "panel: verified",
               "record: verified, requiresFreshRead false, settled by later reads", "next Apply: allowed"}),
       1},
      // The transport does not send a write it was already given again: the Apply that goes on
      // after the settle is refused before the prompt, and says a new Read comes first, as
      // the panel, the record and the next Apply do.
      {"a phone that never shows the write: the next Apply finds the old layout",
       [](ScenarioBuilder& p) { p.keepStateOnWrite(); },
       {true},
       readMoveAndApplyTwice,
       concat(concat(kReadAndMove, kUnconfirmedEnd),
              {"apply", "said: " + kNotReached,
               "said: Tessaloom already tried to send this change to your iPhone once and doesn\u2019t try the same "
               "change twice. Read your iPhone again, then choose Apply. Your draft is kept.",
               "panel: noWrite: " + kNotReached, "record: notApplied, requiresFreshRead true, settled by later reads",
               "next Apply: after a new Read"}),
       1},
  });
}

// The model binds every folder of the draft to an identity, so a rename on this phone,
// whose Read carries its installed-app evidence, is written as the authored target: the
// payload gives the folder its identity and pins it to its cell, and the phone reads the
// folder back renamed, without that identity. The Apply ends verified, and the workspace
// stays open for another Apply.
TEST(WorkspaceApplyRun, AFolderRenameIsAppliedAfterAVerifiedApplyWithoutANewRead) {
  REQUIRE_PACKAGED_WORKERS();
  const std::vector<std::string> renameAndApply = {"edited: Tools renamed Utilities", "apply",
                                                   "asked to apply 1 changed page(s) on iPhone: yes"};
  expectRuns({
      {"the rename as the second Apply",
       [](ScenarioBuilder&) {},
       {true, true},
       [](Session& s) {
         readMoveAndApply(s);
         s.renameFolder();
         s.apply();
       },
       concat(concat(kReadAndMove, kVerifiedEnd), concat(renameAndApply, kVerifiedEnd)),
       2},
      {"the rename as the first Apply",
       [](ScenarioBuilder&) {},
       {true},
       [](Session& s) {
         s.startAndRead();
         s.renameFolder();
         s.apply();
       },
       concat(concat({"read: accepted"}, renameAndApply), kVerifiedEnd),
       1},
  });
}

// Taking apps off the Home Screen changes what every later read reports of the Home Screen
// (how many apps it shows, which ones), while the installed apps stay the same: the read-backs
// of the written layout are compared with one another, not with the reads from before the
// write, so each Apply ends verified after exactly one write.
TEST(WorkspaceApplyRun, AnEditTakingAppsOffTheHomeScreenEndsVerified) {
  REQUIRE_PACKAGED_WORKERS();
  auto verifiedAfter = [](const std::string& edit) {
    return concat({"read: accepted", "edited: " + edit, "apply", "asked to apply 1 changed page(s) on iPhone: yes"},
                  kVerifiedEnd);
  };
  expectRuns({
      {"an app moved to the App Bank",
       [](ScenarioBuilder&) {},
       {true},
       [](Session& s) {
         s.startAndRead();
         s.moveAppToAppBank("com.example.news", "News");
         s.apply();
       },
       verifiedAfter("News moved to the App Bank"),
       1},
      {"a folder deleted, its app going to the App Bank",
       [](ScenarioBuilder&) {},
       {true},
       [](Session& s) {
         s.startAndRead();
         s.deleteFolder();
         s.apply();
       },
       verifiedAfter("Tools deleted"),
       1},
      // The second Apply starts from the phone the first one verified: its reads show the
      // Home Screen without News, as the first Apply's read-backs did. (An app-only edit
      // beside a non-empty App Bank is written as the authored target only when the Read saw
      // an app that is only in the App Library.)
      {"an app moved to the App Bank, then two apps exchanged without a new Read",
       [](ScenarioBuilder& p) {
         p = phoneToApply({{"com.example.weather", "Weather"}});
       },
       {true, true},
       bankMoveThenExchange,
       concat(verifiedAfter("News moved to the App Bank"),
              concat({"edited: Notes and Maps exchanged", "apply", "asked to apply 1 changed page(s) on iPhone: yes"},
                     kVerifiedEnd)),
       2},
      // The same on a phone whose Read saw no app only in the App Library: the plan needs a
      // new Read, and says so, never that the App Bank be emptied (which would undo the
      // verified move); the panel, the record and the next Apply agree.
      {"an app moved to the App Bank, then two apps exchanged, no Library-only app: a new Read first",
       [](ScenarioBuilder&) {},
       {true},
       bankMoveThenExchange,
       concat(verifiedAfter("News moved to the App Bank"),
              {"edited: Notes and Maps exchanged", "apply", "said: " + kBankNeedsRead, "panel: verified",
               "record: verified, requiresFreshRead true", "next Apply: after a new Read"}),
       1},
  });
}

}  // namespace
}  // namespace tessaloom::e2e
