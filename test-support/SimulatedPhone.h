// A phone in the test process, behind the transport's native binding object.
//
// A test scripts the phone (identity, Home states, metrics, icons, inventories) and its
// faults, hands `factory()` to the code under test in place of the real libraries, and
// then reads back every native call in order (`calls`), what was written
// (`writtenStates`), and any misuse of handles the phone noticed (`misuse`).
//
// Faults are set per operation, by the name the binding object gives it ("new_device",
// "free_sb", "icon_state", "sbservices_set_icon_state", ...), and apply to every call of
// it, or with `occurrence` n (from 1) to the n-th call only:
//   on("new_device").returns(int64_t{-3})   the call returns -3 and still fills its cell
//   on("new_lockdown").leavesEmpty()         the call returns its result, cell left empty
//   on("free_sb").returns(int64_t{1})        a release that reports failure
//   on("icon_png").throwsTransport("icon PNG read", -5)
//   on("unique_device_id").throwsError(std::runtime_error("gone"))
// The phone never checks a result code itself: it does what its script says.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DeviceBridge/transport/native_bridge.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::testing {

class SimulatedPhone {
 public:
  // What one operation does, beyond its ordinary work.
  struct Fault {
    std::optional<transport::NativeResult> result;  // returned instead of 0
    bool leaveEmpty = false;                        // the opening call fills no cell
    std::exception_ptr error;                       // thrown instead of doing the work

    // Defined out of line: inlined into a test with a constant result, gcc 12 reports the
    // variant's string alternative as maybe-uninitialized when another alternative is held.
    Fault& returns(transport::NativeResult r);
    Fault& leavesEmpty() {
      leaveEmpty = true;
      return *this;
    }
    // Throws TransportError(`message`, `stage`, `code`).
    Fault& throwsTransport(const std::string& stage, std::optional<int64_t> code = std::nullopt,
                           const std::string& message = "simulated failure");
    template <class E>
    Fault& throwsError(E e) {
      error = std::make_exception_ptr(std::move(e));
      return *this;
    }
  };

  // A sound phone: identifier "00008110-000A1B2C3D4E5F60", model "iPhone15,2", OS
  // "27.0.1" build "24A100"; a Dock of two apps and one Home page of three apps; metrics
  // of 15 pages, 6 rows, 4 columns and a Dock of 4; an icon for every app; an inventory
  // of those five apps.
  SimulatedPhone();

  // --- Script ---
  std::string udid;
  // What `device_list` reports; none: the phone itself alone.
  std::optional<std::vector<std::string>> usbDevices;
  plist::Value metadata;  // what `metadata` returns (a dictionary on a sound phone)
  bool hasMetadata = true;
  // The host identifier the phone trusts, and the one the host's pair record holds when
  // it differs (a stale record).
  std::string hostId = "5A6B7C8D-0000-4000-8000-00000000A11C";
  std::optional<std::string> pairRecordHostId;
  bool isIphone = true;
  // Successive Home states that `icon_state` returns; the last one repeats.
  std::vector<plist::Value> homeStates;
  plist::Value metrics;
  std::map<std::string, plist::Data> icons;  // bundle identifier to PNG bytes
  // Successive Browse answers; the last one repeats.
  std::vector<plist::Value> inventories;
  // After this many calls of `unique_device_id`, the phone reports `changedUdid` and
  // `changedMetadata` instead (negative: never).
  int identityChangeAfter = -1;
  std::string changedUdid;
  plist::Value changedMetadata;
  // `factory()` fails instead of making the binding object.
  std::exception_ptr creationError;

  Fault& on(const std::string& operation, int occurrence = 0);

  // --- The binding object ---
  // A factory for the code under test; the phone must outlive what it makes.
  transport::NativeFactory factory();

  // --- What happened ---
  std::vector<std::string> calls;           // operation names in call order
  std::vector<plist::Value> writtenStates;  // what the setter received
  std::vector<std::string> misuse;          // handles used after release, twice released, never released...
  std::vector<transport::detail::NativePaths> createdWith;
  // Handles still open (not yet released), by operation that made them.
  std::vector<std::string> openHandles() const;
  // The calls whose name is one of the release operations, in order.
  std::vector<std::string> releaseCalls() const;

  // --- Used by the binding object ---
  struct Handle {
    std::string kind;  // "device", "lockdown", "service", "springboard", "session", "plist"
    bool open = true;
  };
  std::map<void*, Handle> handles;
  int udidReads = 0;
  int iconStateReads = 0;
  int browses = 0;
  std::map<std::string, int> callCounts;
  std::map<std::string, plist::Value> parsedPlists;     // handle address (as text) to value
  const Fault* faultFor(const std::string& operation);  // counts the call; null when none
  void* newHandle(const std::string& kind);

 private:
  std::map<std::string, std::map<int, Fault>> faults_;
  std::vector<std::unique_ptr<int>> handleStorage_;
};

}  // namespace tessaloom::testing
