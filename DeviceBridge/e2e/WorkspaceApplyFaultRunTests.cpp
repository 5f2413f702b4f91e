// The faults an Apply meets, one row each, through the workspace model, the release workers
// and the device emulator: a phone locked, no longer trusted, silent, gone, answering
// garbage or changed at one of the checks, a worker killed or changed on disk, a write that
// lands late or never, and a write left open across a restart. Each row reads the phone,
// moves two apps and applies, then applies again, and its transcript says what the owner
// was told each time, how many writes the phone received, and whether a snapshot was saved
// and a write receipt left open.
//
// Where a fault strikes is counted from what the phone is asked: a first run without a
// fault (the calibration, once per test program) records how many requests of each kind
// the Read makes and how many come before the write, and a row's fault knob names the
// n-th request of its kind after one of those points.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/model/CapturedDeviceLayoutState.h"
#include "TessaloomLayout/stores/FileRecoverySnapshotStore.h"
#include "WorkspaceApplySession.h"

namespace tessaloom::e2e {
namespace {

using testing::device_emulator::Fault;
using testing::device_emulator::LogEntry;

// --- What the phone is asked ------------------------------------------------------------

// Requests by label ("lockdown.StartSession", "springboard.getIconState", ...).
using RequestCounts = std::map<std::string, int64_t>;

RequestCounts countsOf(const std::vector<LogEntry>& entries) {
  RequestCounts counts;
  for (const LogEntry& entry : entries) ++counts[entry.label()];
  return counts;
}

// The requests of a run without a fault: those of the Read, and those before the first
// write (the Read's included).
struct Calibration {
  RequestCounts read;
  RequestCounts beforeWrite;
};

// The points a fault is counted from.
enum class After { read, write };

// The occurrence of the n-th request labelled `label` after `point` (n from 1).
int64_t occurrence(const Calibration& calibration, After point, const std::string& label, int64_t n) {
  const RequestCounts& counts = point == After::read ? calibration.read : calibration.beforeWrite;
  const auto found = counts.find(label);
  return (found == counts.end() ? 0 : found->second) + n;
}

fs::path emulatorLog(const TempDir& dir) { return dir.path() / "emulator-log.jsonl"; }

// The emulator's log as far as it is written: a line still being written is left for later.
std::vector<LogEntry> logSoFar(const TempDir& dir) {
  for (int attempt = 0;; ++attempt) {
    try {
      return testing::device_emulator::readLog(emulatorLog(dir));
    } catch (const std::runtime_error&) {
      if (attempt == 100) throw;
    }
  }
}

constexpr const char* kReadRequestsNote = "requests of the Read: ";

// Measured once; none when the calibration run did not read and write as it should.
const std::optional<Calibration>& calibration() {
  static const std::optional<Calibration> measured = []() -> std::optional<Calibration> {
    TempDir dir;
    // The session runs in a process of its own: it says in its transcript where the Read
    // ended in the emulator's log.
    const ApplySessionOutcome outcome =
        runWorkspaceApplySession(dir, phoneToApply(), {true}, [&](WorkspaceApplySession& s) {
          s.startAndRead();
          s.note(kReadRequestsNote + std::to_string(logSoFar(dir).size()));
          s.moveApps();
          s.apply();
        });
    std::optional<size_t> readRequests;
    for (const std::string& line : outcome.transcript) {
      if (line.rfind(kReadRequestsNote, 0) == 0)
        readRequests = std::stoul(line.substr(std::string(kReadRequestsNote).size()));
    }
    const auto write = std::find_if(outcome.log.begin(), outcome.log.end(),
                                    [](const LogEntry& entry) { return entry.label() == "springboard.setIconState"; });
    if (outcome.run.unavailable || !readRequests || *readRequests > outcome.log.size() || write == outcome.log.end()) {
      return std::nullopt;
    }
    Calibration result;
    result.read = countsOf({outcome.log.begin(), outcome.log.begin() + static_cast<std::ptrdiff_t>(*readRequests)});
    result.beforeWrite = countsOf({outcome.log.begin(), write});
    return result;
  }();
  return measured;
}

// --- The session's own notes ------------------------------------------------------------

// What the phone and the recovery store hold now: the writes the phone received, whether a
// before-Apply snapshot was saved and whether a write receipt is still open.
void noteRecovery(WorkspaceApplySession& s, const TempDir& dir) {
  const size_t writes = testing::device_emulator::writesOf(logSoFar(dir)).size();
  stores::FileRecoverySnapshotStore store(s.dataRoot() / "Recovery");
  size_t snapshots = 0;
  if (const auto& read = s.model().readSession().capture.get()) {
    if (const auto state = model::tryCapturedDeviceLayoutState(read->layout)) {
      for (const stores::LayoutRecoverySnapshot& snapshot : store.snapshots(state->identity)) {
        if (snapshot.purpose == stores::LayoutRecoverySnapshotPurpose::beforeApply) ++snapshots;
      }
    }
  }
  const size_t open = store.unresolvedWriteReceipts().size();
  s.note("writes " + std::to_string(writes) + ", snapshots " + std::to_string(snapshots) + ", open receipts " +
         std::to_string(open));
}

// The worker's own account of a refused Apply, as the AI client's record carries it.
void noteAccount(WorkspaceApplySession& s) {
  if (const auto& record = s.model().agentBridge().agentWriteOutcome) {
    if (const std::string* summary = record->member("preflightDiagnostic").member("summary").stringValue()) {
      s.note("account: " + *summary);
    }
  }
}

// The parent of the process `pid` (a directory name under /proc), or 0 when it is gone.
pid_t parentOf(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  // "pid (command) state ppid ...": the command may hold spaces, so read after its ")".
  std::istringstream rest(line.substr(line.rfind(')') + 1));
  char state = 0;
  pid_t parent = 0;
  rest >> state >> parent;
  return parent;
}

// The gridcommit worker this session started (a child of the session's process), killed
// once the emulator has logged `label` stalled: a worker that ends without a word.
std::function<void()> killWorkerWhenStalledAt(const TempDir& dir, const std::string& label) {
  return [&dir, label, killed = false]() mutable {
    if (killed) return;
    const std::vector<LogEntry> log = logSoFar(dir);
    const bool stalled = std::any_of(log.begin(), log.end(), [&](const LogEntry& entry) {
      return entry.label() == label && entry.outcome == "stall";
    });
    if (!stalled) return;
    for (const auto& process : fs::directory_iterator("/proc")) {
      const std::string name = process.path().filename();
      if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return std::isdigit(c) != 0; })) {
        continue;
      }
      if (parentOf(name) != ::getpid()) continue;
      const std::string command = testing::readFile(process.path() / "cmdline");
      if (command.find("import gridcommit") == std::string::npos) continue;
      ::kill(std::stoi(name), SIGKILL);
      killed = true;
    }
  };
}

// --- The rows ---------------------------------------------------------------------------

const std::string kNoChange = " No change was made to your iPhone.";
const std::string kLocked =
    "Your iPhone is locked. Unlock it, keep it connected, then choose Apply again. Your draft is kept." + kNoChange;
const std::string kPairing =
    "Tessaloom couldn\u2019t check that your iPhone trusts this computer. Reconnect it, then choose Apply again. Your "
    "draft is kept, and no new pairing was created." +
    kNoChange;
const std::string kTimedOut =
    "Your iPhone didn\u2019t answer in time. Keep it connected and unlocked, then choose Apply again. Your draft "
    "is kept." +
    kNoChange;
// A worker that ends without a word: the general sentence of a phone that could not be reached.
const std::string kUnreachable =
    "No change was made to your iPhone. Connect and unlock it, make sure it trusts this computer, then choose Apply "
    "again. Your draft is kept.";
const std::string kUnreadable =
    "Your iPhone sent a reply Tessaloom couldn\u2019t read. Keep it connected and unlocked, then choose Apply "
    "again. Your draft is kept." +
    kNoChange;
const std::string kUnfinishedCheck =
    "Tessaloom couldn\u2019t finish checking your iPhone. Connect and unlock it, make sure it trusts this computer, "
    "then choose Apply again. Your draft is kept." +
    kNoChange;
const std::string kGone =
    "Tessaloom couldn\u2019t reach your iPhone. Connect it by USB and unlock it, then choose Apply again. Your "
    "draft is kept." +
    kNoChange;
// The same while the earlier write is still unconfirmed: nothing denies what it may have done.
const std::string kGoneBesideOpenWrite =
    "Tessaloom couldn\u2019t reach your iPhone. Connect it by USB and unlock it, then choose Apply again. Your "
    "draft is kept. Nothing more was written to your iPhone, and your last change is still unconfirmed.";
const std::string kChangedInWorker =
    "Your iPhone\u2019s layout changed during the final checks. Read your iPhone again and review its current "
    "layout before you Apply." +
    kNoChange;
const std::string kChangedAtFreshRead =
    "The iPhone Home Screen no longer matches the read used for this draft. No change was made to your iPhone. Read "
    "your iPhone again before you try again.";
const std::string kFilesChanged =
    "Tessaloom\u2019s own files failed their integrity check, so it didn\u2019t contact your iPhone. Quit "
    "Tessaloom and reinstall the current app build, then choose Apply again. No change was made to your iPhone.";
const std::string kFreshReadRequired =
    "Read your iPhone again before another Apply. Your draft and Undo history were kept.";
const std::string kUnconfirmed =
    "Tessaloom sent the change to your iPhone but couldn\u2019t confirm whether it was applied. Nothing more was "
    "written, and nothing was retried. A copy of the layout from just before this change is saved. When you choose "
    "Apply again, Tessaloom first checks your iPhone and continues only if it shows this change or the layout from "
    "before it.";
const std::string kMaybeSent =
    "Tessaloom may have sent the change to your iPhone but couldn\u2019t confirm whether it was applied. Nothing "
    "more was written, and nothing was retried. A copy of the layout from just before this change is saved. When you "
    "choose Apply again, Tessaloom first checks your iPhone and continues only if it shows this change or the layout "
    "from before it.";
const std::string kReached = "Tessaloom checked your iPhone: your last change reached it and is now confirmed.";
const std::string kNotReached =
    "Tessaloom checked your iPhone: your last change didn\u2019t reach it, and it still has the layout from before "
    "that change. Nothing more was written.";
const std::string kAlreadySent =
    "Tessaloom already tried to send this change to your iPhone once and doesn\u2019t try the same change twice. "
    "Read your iPhone again, then choose Apply. Your draft is kept.";
const std::string kVerified =
    "Your iPhone accepted the change and reported its apps in the expected order. Your draft and Undo history were "
    "kept. Review another edit to Apply it.";
const std::string kEarlierWriteOpen =
    "Tessaloom couldn\u2019t confirm the result of an earlier change to your iPhone. Read iPhone to see its "
    "current layout before doing anything else. Nothing was retried or restored.";

using Lines = std::vector<std::string>;

std::string joined(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Lines kReadAndMove = {"read: accepted", "edited: Notes and Maps exchanged"};
const Lines kAsked = {"apply", "asked to apply 1 changed page(s) on iPhone: yes"};

// An Apply refused before anything was written, with `sentence`.
Lines refused(const std::string& sentence, bool freshRead) {
  const std::string fresh = freshRead ? "true" : "false";
  return kAsked + Lines{"said: " + sentence, "panel: noWrite: " + sentence,
                        "record: noWrite, requiresFreshRead " + fresh,
                        std::string("next Apply: ") + (freshRead ? "after a new Read" : "allowed")};
}

// An Apply the model refuses before it asks, after the first Apply ended as `before` said.
Lines refusedAgain(const std::string& sentence, const std::string& before) {
  return {"apply", "said: " + sentence, "panel: noWrite: " + before, "record: noWrite, requiresFreshRead true",
          "next Apply: after a new Read"};
}

const Lines kVerifiedApply =
    kAsked + Lines{"said: " + kVerified, "panel: verified",
                   "summary: Applied successfully. Device readback matched the expected state.",
                   "record: verified, requiresFreshRead false", "next Apply: allowed"};
const Lines kUnconfirmedApply =
    kAsked + Lines{"said: " + kUnconfirmed, "panel: unverified", "record: recoveryRequired, requiresFreshRead false",
                   "next Apply: allowed"};

Lines recovery(size_t writes, size_t snapshots, size_t open) {
  return {"writes " + std::to_string(writes) + ", snapshots " + std::to_string(snapshots) + ", open receipts " +
          std::to_string(open)};
}

struct FaultRow {
  const char* name;
  // The fault knob, placed by the calibration.
  std::function<void(ScenarioBuilder&, const Calibration&)> fault;
  // Between the Read and the first Apply (the worker changed on disk, say); may be empty.
  std::function<void(WorkspaceApplySession&, const TempDir&)> beforeApply;
  // What runs while the first Apply does (the worker killed, say); may be empty.
  std::function<std::function<void()>(const TempDir&)> meanwhile;
  // What the owner does after the first Apply: Apply again, unless this says otherwise.
  std::function<void(WorkspaceApplySession&, const TempDir&)> then;
  Lines transcript;
};

void readMoveApply(WorkspaceApplySession& s, const TempDir& dir, const FaultRow& row) {
  s.startAndRead();
  s.moveApps();
  if (row.beforeApply) row.beforeApply(s, dir);
  s.apply(row.meanwhile ? row.meanwhile(dir) : std::function<void()>());
  noteAccount(s);
  noteRecovery(s, dir);
  if (row.then) {
    row.then(s, dir);
  } else {
    s.apply();
  }
  noteRecovery(s, dir);
}

// The phone with two apps of the first page (Clock, Books) exchanged on the phone itself.
plist::Value changedHomeState() {
  plist::Value state = homeStateToApply();
  plist::Array& firstPage = *(*state.asArray())[1].asArray();
  std::swap(firstPage[2], firstPage[3]);
  return state;
}

Fault faultAt(const std::string& at, const std::string& action, int64_t occurrence) {
  Fault fault;
  fault.at = at;
  fault.action = action;
  fault.occurrence = occurrence;
  return fault;
}

// A row whose fault knob answers the first request `label` after the Read with `action`.
std::function<void(ScenarioBuilder&, const Calibration&)> firstAfterRead(const std::string& label,
                                                                         const std::string& action) {
  return [label, action](ScenarioBuilder& p, const Calibration& c) {
    p.fault(faultAt(label, action, occurrence(c, After::read, label, 1)));
  };
}

// The last request `label` before the write of a run without a fault: one of the write's own
// session, which the apply worker opens just before its setter.
int64_t lastBeforeWrite(const Calibration& calibration, const std::string& label) {
  const auto found = calibration.beforeWrite.find(label);
  return found == calibration.beforeWrite.end() ? 0 : found->second;
}

// The worker's account of the first Apply's refusal, as its record carries it.
Lines account(const std::string& summary) { return {"account: " + summary}; }

// Garbage from a service: the Apply's first fresh read gets a reply it cannot read, and
// the next Apply goes through.
FaultRow garbageFrom(const char* name, const std::string& label, const std::string& summary) {
  return {name,
          firstAfterRead(label, "garbage"),
          {},
          {},
          {},
          kReadAndMove + refused(kUnreadable, false) + account(summary) + recovery(0, 0, 0) + kVerifiedApply +
              recovery(1, 1, 0)};
}

// A fault the Apply meets once, before anything is written: the owner is told `sentence`
// and the worker's account `summary`, nothing is saved or written, and the next Apply goes
// through.
FaultRow onceBeforeTheWrite(const char* name, std::function<void(ScenarioBuilder&, const Calibration&)> fault,
                            const std::string& sentence, const std::string& summary) {
  Lines transcript = kReadAndMove + refused(sentence, false);
  if (!summary.empty()) transcript = transcript + account(summary);
  return {name, std::move(fault), {}, {}, {}, transcript + recovery(0, 0, 0) + kVerifiedApply + recovery(1, 1, 0)};
}

std::vector<FaultRow> faultRows() {
  const auto changedAtIconRead = [](int64_t n) {
    return [n](ScenarioBuilder& p, const Calibration& c) {
      p.iconStateChange(occurrence(c, After::read, "springboard.getIconState", n), changedHomeState());
    };
  };
  return {
      // The phone refuses, is gone or is silent at the Apply's first fresh read.
      onceBeforeTheWrite(
          "a locked phone",
          [](ScenarioBuilder& p, const Calibration& c) {
            p.lockdownError("StartSession", -17, occurrence(c, After::read, "lockdown.StartSession", 1));
          },
          kLocked, "category=device_locked; stage=lockdown connection; native_code=-17"),
      onceBeforeTheWrite("a phone that no longer trusts this computer (no pair record)",
                         firstAfterRead("usbmux.ReadPairRecord", "missing"), kPairing,
                         "category=pairing_record; stage=existing pairing lookup; native_code=-2"),
      // Unplugged, it stays gone: the next Apply is told the same.
      {"a phone gone before the write",
       firstAfterRead("usbmux.ListDevices", "detach"),
       {},
       {},
       {},
       kReadAndMove + refused(kGone, false) +
           account("category=device_unavailable; stage=USB device selection; native_code=-3") + recovery(0, 0, 0) +
           refused(kGone, false) + recovery(0, 0, 0)},
      // The same faults as the write's own session opens, just before the setter: the owner
      // is told what happened to the phone, never to reinstall.
      {"a phone locked as the write's own session starts",
       [](ScenarioBuilder& p, const Calibration& c) {
         p.lockdownError("StartSession", -17, lastBeforeWrite(c, "lockdown.StartSession"));
       },
       {},
       {},
       {},
       kReadAndMove + refused(kLocked, false) +
           account("category=device_locked; stage=existing trusted session; native_code=-17") + recovery(0, 1, 0) +
           kVerifiedApply + recovery(1, 2, 0)},
      {"a phone without its pair record as the write's own session opens",
       [](ScenarioBuilder& p, const Calibration& c) {
         // The lookup before the session's lockdown handshake, which reads the record once
         // more itself and once for each of its two sessions' TLS.
         p.fault(faultAt("usbmux.ReadPairRecord", "missing", lastBeforeWrite(c, "usbmux.ReadPairRecord") - 3));
       },
       {},
       {},
       {},
       kReadAndMove + refused(kPairing, false) +
           account("category=pairing_record; stage=existing pairing lookup; native_code=-2") + recovery(0, 1, 0) +
           kVerifiedApply + recovery(1, 2, 0)},
      {"a phone unplugged as the write's own session opens",
       [](ScenarioBuilder& p, const Calibration& c) {
         p.fault(faultAt("usbmux.ListDevices", "detach", lastBeforeWrite(c, "usbmux.ListDevices")));
       },
       {},
       {},
       {},
       kReadAndMove + refused(kGone, false) +
           account("category=device_unavailable; stage=USB device selection; native_code=-3") + recovery(0, 1, 0) +
           refused(kGone, false) + recovery(0, 1, 0)},
      // SpringBoard does not answer for the metrics: the worker's read gives up.
      onceBeforeTheWrite("a phone that stops answering (the worker's time-out)",
                         firstAfterRead("springboard.getHomeScreenIconMetrics", "stall"), kTimedOut,
                         "category=timeout; stage=metrics response receive; native_code=-5"),
      // The library reports a Home Screen that never came as a cut connection; the worker
      // knows it waited the library's whole time-out.
      onceBeforeTheWrite("a phone that stops answering for its Home Screen",
                         firstAfterRead("springboard.getIconState", "stall"), kTimedOut,
                         "category=timeout; stage=icon-state read; native_code=-5"),
      // At the write's own session's guard, just before the setter: told as at any other read.
      {"a phone that stops answering at the guard just before the write",
       [](ScenarioBuilder& p, const Calibration& c) {
         p.stallAt("springboard.getIconState", lastBeforeWrite(c, "springboard.getIconState"));
       },
       {},
       {},
       {},
       kReadAndMove + refused(kTimedOut, false) + account("category=timeout; stage=icon-state read; native_code=-5") +
           recovery(0, 1, 0) + kVerifiedApply + recovery(1, 2, 0)},
      {"garbage at the guard just before the write",
       [](ScenarioBuilder& p, const Calibration& c) {
         p.fault(faultAt("springboard.getIconState", "garbage", lastBeforeWrite(c, "springboard.getIconState")));
       },
       {},
       {},
       {},
       kReadAndMove + refused(kUnreadable, false) +
           account("category=transport; stage=icon-state read; native_code=-2") + recovery(0, 1, 0) + kVerifiedApply +
           recovery(1, 2, 0)},
      // The worker ends without a word while the phone keeps it waiting.
      {"a worker killed",
       firstAfterRead("springboard.getIconState", "stall"),
       {},
       [](const TempDir& dir) { return killWorkerWhenStalledAt(dir, "springboard.getIconState"); },
       {},
       kReadAndMove + refused(kUnreachable, false) + recovery(0, 0, 0) + kVerifiedApply + recovery(1, 1, 0)},
      // Killed at the guard just before its setter: nothing was written, but the application
      // cannot know that, so it keeps the receipt and its caution without saying it sent.
      {"a worker killed at the guard just before the write",
       [](ScenarioBuilder& p, const Calibration& c) {
         p.stallAt("springboard.getIconState", lastBeforeWrite(c, "springboard.getIconState"));
       },
       {},
       [](const TempDir& dir) { return killWorkerWhenStalledAt(dir, "springboard.getIconState"); },
       {},
       kReadAndMove + kAsked +
           Lines{"said: " + kMaybeSent, "panel: unverified", "record: recoveryRequired, requiresFreshRead false",
                 "next Apply: allowed"} +
           recovery(0, 1, 1) +
           Lines{"apply", "said: " + kNotReached, "said: " + kAlreadySent, "panel: noWrite: " + kNotReached,
                 "record: notApplied, requiresFreshRead true, settled by later reads", "next Apply: after a new Read"} +
           recovery(0, 1, 0)},
      garbageFrom("garbage from getIconState", "springboard.getIconState",
                  "category=transport; stage=icon-state read; native_code=-2"),
      garbageFrom("garbage from the icon metrics", "springboard.getHomeScreenIconMetrics",
                  "category=transport; stage=metrics response receive; native_code=-2"),
      garbageFrom("garbage from Browse", "installation_proxy.Browse",
                  "category=transport; stage=inventory Browse; native_code=-2"),
      // The library's handshake reads past a version it cannot read and validates its
      // pairing instead, which the phone's broken stream fails: the phone's general answer.
      onceBeforeTheWrite("garbage from GetValue", firstAfterRead("lockdown.GetValue", "garbage"), kUnfinishedCheck,
                         "category=transport; stage=lockdown connection; native_code=-256"),
      garbageFrom("garbage from StartSession", "lockdown.StartSession",
                  "category=transport; stage=lockdown connection; native_code=-3"),
      garbageFrom("garbage from QueryType", "lockdown.QueryType",
                  "category=transport; stage=lockdown connection; native_code=-3"),
      // The Home Screen changes at each check: every Apply then waits for a new Read.
      {"a Home Screen changed at the application's fresh read",
       changedAtIconRead(0),
       {},
       {},
       {},
       kReadAndMove + refused(kChangedAtFreshRead, true) + recovery(0, 0, 0) +
           refusedAgain(kFreshReadRequired, kChangedAtFreshRead) + recovery(0, 0, 0)},
      // Each fresh read asks for the icon state twice; the application reads twice before
      // the worker does.
      {"a Home Screen changed at the worker's fresh read",
       changedAtIconRead(4),
       {},
       {},
       {},
       kReadAndMove + refused(kChangedInWorker, true) + account("category=state_changed; stage=layout consistency") +
           recovery(0, 1, 0) + refusedAgain(kFreshReadRequired, kChangedInWorker) + recovery(0, 1, 0)},
      {"a Home Screen changed at the worker's immediate guard",
       changedAtIconRead(8),
       {},
       {},
       {},
       kReadAndMove + refused(kChangedInWorker, true) + account("category=state_changed; stage=layout consistency") +
           recovery(0, 1, 0) + refusedAgain(kFreshReadRequired, kChangedInWorker) + recovery(0, 1, 0)},
      // The write itself: it shows late, never, or the phone goes right after it.
      {"a write that lands after the Apply",
       [](ScenarioBuilder& p, const Calibration&) { p.writeVisibleAfterReads(8); },
       {},
       {},
       {},
       kReadAndMove + kUnconfirmedApply + recovery(1, 1, 1) +
           Lines{"apply", "said: " + kReached, "said: There is no iPhone change to apply.", "panel: verified",
                 "record: verified, requiresFreshRead false, settled by later reads", "next Apply: allowed"} +
           recovery(1, 1, 0)},
      // The settle finds the old layout; the same change is not sent a second time.
      {"a write that never lands",
       [](ScenarioBuilder& p, const Calibration&) { p.keepStateOnWrite(); },
       {},
       {},
       {},
       kReadAndMove + kUnconfirmedApply + recovery(1, 1, 1) +
           Lines{"apply", "said: " + kNotReached, "said: " + kAlreadySent, "panel: noWrite: " + kNotReached,
                 "record: notApplied, requiresFreshRead true, settled by later reads", "next Apply: after a new Read"} +
           recovery(1, 1, 0)},
      // The worker's identity check after the setter finds no phone; the settle cannot read
      // it either, so the write stays held for the next Apply to settle.
      {"a phone gone right after the write",
       [](ScenarioBuilder& p, const Calibration& c) {
         p.detachAt("lockdown.GetValue", occurrence(c, After::write, "lockdown.GetValue", 1));
       },
       {},
       {},
       {},
       kReadAndMove + kUnconfirmedApply + recovery(1, 1, 1) +
           Lines{"apply", "said: " + kGoneBesideOpenWrite, "panel: unverified",
                 "record: recoveryRequired, requiresFreshRead false", "next Apply: allowed"} +
           recovery(1, 1, 1)},
      // Started again, the application finds the open receipt and asks for a new Read first.
      {"a write left open across a restart",
       [](ScenarioBuilder& p, const Calibration&) { p.keepStateOnWrite(); },
       {},
       {},
       [](WorkspaceApplySession& s, const TempDir&) {
         s.restart();
         if (const auto& message = s.model().apply().unresolvedWriteMessage.get()) s.note("on start: " + *message);
         s.apply();
       },
       kReadAndMove + kUnconfirmedApply + recovery(1, 1, 1) +
           Lines{"on start: " + kEarlierWriteOpen, "apply", "said: " + kFreshReadRequired,
                 "next Apply: after a new Read"} +
           recovery(1, 1, 1)},
      // Tessaloom's own files: the Apply refuses to start its worker, and keeps refusing.
      {"a worker module changed after the Read",
       [](ScenarioBuilder&, const Calibration&) {},
       [](WorkspaceApplySession& s, const TempDir& dir) {
         // One byte of the copied application's gridscribe module.
         const fs::path module = dir.path() / "Tessaloom.app/Contents/Resources/DeviceBridge/gridscribe.so";
         std::fstream file(module, std::ios::in | std::ios::out | std::ios::binary);
         file.seekg(100);
         const char byte = static_cast<char>(file.get() ^ 1);
         file.seekp(100);
         file.put(byte);
         s.note("changed: gridscribe.so");
       },
       {},
       {},
       kReadAndMove + Lines{"changed: gridscribe.so"} + refused(kFilesChanged, false) + recovery(0, 0, 0) +
           refused(kFilesChanged, false) + recovery(0, 0, 0)},
  };
}

// The application folder a row runs from: its own copy when the row changes it.
bool changesApplicationFolder(const FaultRow& row) { return static_cast<bool>(row.beforeApply); }

class WorkspaceApplyFault : public ::testing::TestWithParam<size_t> {};

TEST_P(WorkspaceApplyFault, TellsTheOwnerWhatHappenedAndWhatTheNextApplyDoes) {
  REQUIRE_PACKAGED_WORKERS();
  const std::vector<FaultRow> rows = faultRows();
  const FaultRow& row = rows.at(GetParam());
  SCOPED_TRACE(row.name);
  const std::optional<Calibration>& measured = calibration();
  ASSERT_TRUE(measured.has_value()) << "the run without a fault did not read and write the phone";
  const Calibration& counts = *measured;
  // Beside the program: a copy of the application folder in the system's temporary folder
  // would not be trusted.
  TempDir dir = TempDir::besideProgram();
  ScenarioBuilder phone = phoneToApply();
  row.fault(phone, counts);
  if (changesApplicationFolder(row)) {
    const fs::path contents = dir.path() / "Tessaloom.app" / "Contents";
    fs::create_directories(contents);
    fs::copy(fs::path(TESSALOOM_APP_RESOURCES).parent_path(), contents, fs::copy_options::recursive);
  }
  const ApplySessionOutcome outcome =
      runWorkspaceApplySession(dir, phone, {true, true, true}, [&](WorkspaceApplySession& s) {
        if (changesApplicationFolder(row)) s.useApplicationFolder(dir.path() / "Tessaloom.app");
        readMoveApply(s, dir, row);
      });
  SKIP_WITHOUT_NAMESPACE(outcome);
  EXPECT_EQ(outcome.run.exitStatus, 0);
  // One line a step, so that a failure shows the steps that differ.
  EXPECT_EQ(joined(outcome.transcript), joined(row.transcript));
}

INSTANTIATE_TEST_SUITE_P(Rows, WorkspaceApplyFault, ::testing::Range<size_t>(0, faultRows().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           std::string name;
                           for (char c : std::string(faultRows().at(info.param).name)) {
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           }
                           return name;
                         });

}  // namespace
}  // namespace tessaloom::e2e
