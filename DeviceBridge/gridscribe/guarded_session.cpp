#include "DeviceBridge/gridscribe/guarded_session.h"

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "DeviceBridge/common/plain_equal.h"
#include "DeviceBridge/gridscribe/fresh_observations.h"
#include "DeviceBridge/transport/checked.h"
#include "DeviceBridge/transport/customization_read.h"
#include "DeviceBridge/transport/library_path_validation.h"
#include "DeviceBridge/transport/native_output.h"
#include "DeviceBridge/transport/transport_error.h"

namespace tessaloom::gridscribe::detail {

namespace {

using transport::NativeBridge;
using transport::NativeResult;
using transport::detail::IntCell;
using transport::detail::VoidCell;

// The five handle cells of one session, created empty before any native call.
struct SessionCells {
  VoidCell device;
  VoidCell lockdown;
  VoidCell service;
  VoidCell springboard;
  VoidCell session;
};

void require_held(const VoidCell& cell, const char* message) {
  if (!cell.held()) throw BridgeError(message);
}

// Opening steps, the caller's block and the closing identity check.
void open_and_run(NativeBridge& native, SessionCells& cells, const std::string& udid, const plist::Dictionary& profile,
                  const SessionBlock& block) {
  using transport::detail::checked;
  const std::string host_id = native.existing_host_id(udid);

  checked(native.new_device(cells.device, udid, transport::IDEVICE_LOOKUP_USBMUX), "USB device selection");
  require_held(cells.device, "USB device selection returned no handle.");

  checked(native.new_lockdown(cells.device.value, cells.lockdown, WRITE_CLIENT_LABEL), "lockdown connection");
  require_held(cells.lockdown, "Lockdown connection returned no handle.");

  native.require_iphone(cells.lockdown.value);

  IntCell ssl;
  // The existing pairing's host identifier: no pairing is ever made here.
  checked(native.start_session(cells.lockdown.value, host_id, cells.session, ssl), "existing trusted session");

  verify_native_identity(native, cells.lockdown, udid, profile);

  checked(native.start_service(cells.lockdown.value, transport::SPRINGBOARD_SERVICE, cells.service),
          "SpringBoard service start");
  require_held(cells.service, "SpringBoard service returned no descriptor.");

  checked(native.new_sb(cells.device.value, cells.service.value, cells.springboard), "SpringBoard connection");
  require_held(cells.springboard, "SpringBoard connection returned no handle.");

  block(native, cells.device, cells.lockdown, cells.springboard);

  verify_native_identity(native, cells.lockdown, udid, profile);
}

// Releases every held cell in the fixed order, then flushes. True when every release
// reported success and nothing failed; a failure does not stop the later steps.
bool released_cleanly(NativeBridge& native, SessionCells& cells) {
  using Release = NativeResult (NativeBridge::*)(VoidCell&);
  const std::pair<VoidCell*, Release> releases[] = {
      {&cells.springboard, &NativeBridge::free_sb},    {&cells.service, &NativeBridge::free_service},
      {&cells.lockdown, &NativeBridge::free_lockdown}, {&cells.device, &NativeBridge::free_device},
      {&cells.session, &NativeBridge::free},
  };
  bool clean = true;
  for (const auto& [cell, release] : releases) {
    if (!cell->held()) continue;
    try {
      if (!transport::release_succeeded((native.*release)(*cell))) clean = false;
    } catch (const std::exception&) {
      clean = false;
    }
  }
  try {
    native.flush();
  } catch (const std::exception&) {
    clean = false;
  }
  return clean;
}

// Everything from the creation of the native binding object on, inside the muted scope.
void guarded_part(const transport::detail::NativePaths& paths, const transport::NativeFactory& native_factory,
                  SessionCells& cells, const std::string& udid, const plist::Dictionary& profile,
                  const SessionBlock& block) {
  std::unique_ptr<NativeBridge> native;
  std::exception_ptr failure;
  try {
    native = native_factory(paths);
    if (!native) throw std::runtime_error("no native binding object");
    open_and_run(*native, cells, udid, profile, block);
  } catch (const BridgeError&) {
    failure = std::current_exception();
  } catch (const transport::TransportError& error) {
    // The phone or its connection failed: its stage and native code go along, the
    // message stays the session's.
    failure = std::make_exception_ptr(SessionFailure(error.stage(), error.native_code()));
  } catch (const std::exception&) {
    // Any other failure is carried along as the session's own, with nothing of it.
    failure = std::make_exception_ptr(BridgeError(SESSION_FAILED_MESSAGE));
  } catch (...) {
    // An interruption is not a failure of the session: it passes unchanged.
    failure = std::current_exception();
  }

  if (native) {
    const bool clean = released_cleanly(*native, cells);
    if (!clean && !failure) failure = std::make_exception_ptr(BridgeError(SESSION_CLEANUP_FAILED_MESSAGE));
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

void with_guarded_sb_session(const std::string& udid, const common::LibraryPaths& library_paths,
                             const plist::Dictionary& profile, const SessionBlock& block,
                             const transport::NativeFactory& native_factory) {
  validate_udid(std::string_view(udid), profile);
  const transport::detail::NativePaths paths = transport::detail::validate_paths(library_paths);
  SessionCells cells;
  transport::detail::mute_native_output([&] { guarded_part(paths, native_factory, cells, udid, profile, block); });
}

void verify_native_identity(NativeBridge& native, const VoidCell& lockdown, const std::string& udid,
                            const plist::Dictionary& profile) {
  std::string actual_udid;
  std::optional<plist::Value> metadata;
  try {
    actual_udid = native.unique_device_id(lockdown.value);
    metadata = native.metadata(lockdown.value);
  } catch (const std::exception&) {
    throw BridgeError(IDENTITY_UNVERIFIED_MESSAGE);
  }

  const plist::Dictionary expected = expected_device(profile);
  const plist::Dictionary* reported = metadata ? metadata->asDictionary() : nullptr;
  const auto reported_value = [reported](const char* key) -> const plist::Value* {
    return reported == nullptr ? nullptr : reported->find(key);
  };

  const plist::Value identifier(actual_udid);
  const std::pair<const plist::Value*, const char*> actual[] = {
      {&identifier, "identifier"},
      {reported_value("ProductType"), "model"},
      {reported_value("ProductVersion"), "osVersion"},
      {reported_value("BuildVersion"), "osBuild"},
  };
  bool changed = actual_udid != udid;
  for (const auto& [value, key] : actual) {
    // A member the phone did not report differs from every recorded value.
    if (value == nullptr || !common::plain_equal(*value, *expected.find(key))) changed = true;
  }
  if (changed) throw BridgeError(IDENTITY_CHANGED_MESSAGE);
}

}  // namespace tessaloom::gridscribe::detail
