// The apply worker's limits, key sets, operation sets, failure vocabularies, text
// patterns and error type. Built once, before anything of the module runs; never changed.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "DeviceBridge/common/device_identifier.h"
#include "DeviceBridge/common/errors.h"
#include "DeviceBridge/common/invocation.h"
#include "DeviceBridge/transport/limits.h"
#include "apply-protocol/ApplyProfileKeys.h"

namespace tessaloom::gridcommit {

// Sets of names: membership and equality matter, never order.
using NameSet = std::set<std::string, std::less<>>;

// The worker's one error type. Every refusal of its own checks carries one fixed sentence.
class ApplyBridgeError : public common::WorkerError {
 public:
  explicit ApplyBridgeError(const std::string& message) : common::WorkerError(message) {}
};

// A refusal of the worker's own checks that found the phone other than the request says:
// its Home state, metrics, installed apps or metadata changed, or it reports another
// identity. It names the stage of the device conversation the check belongs to ("layout
// consistency", "inventory consistency", "device metadata consistency" or "device
// identity"), so that the preflight failure record can tell the application that the phone
// changed rather than that a check of the worker failed.
class ApplyConsistencyError : public ApplyBridgeError {
 public:
  ApplyConsistencyError(const std::string& message, std::string stage)
      : ApplyBridgeError(message), stage_(std::move(stage)) {}

  const std::string& stage() const noexcept { return stage_; }

 private:
  std::string stage_;
};

using Invocation = common::Invocation;

// Limits.
inline constexpr int64_t MAX_PRIVATE_FILE_BYTES = 33'554'432;
// Bound on every property-list payload decoded from the request: the transport module's
// payload limit.
inline constexpr int64_t MAX_STATE_BYTES = transport::MAX_PAYLOAD_BYTES;
inline constexpr unsigned MAX_DIRECTORY_MODE = 0700;
inline constexpr unsigned MAX_PRIVATE_MODE = 0600;

// Device and request keys.
extern const NameSet DEVICE_KEYS;
extern const NameSet READ_REQUEST_KEYS;
extern const NameSet APPLY_REQUEST_KEYS;

// Apply profile request keys: the names the application writes (apply-protocol/).
inline constexpr std::string_view AUTHORED_TARGET_APPLY_KEY = apply_protocol::kAuthoredTargetApplyKey;
inline constexpr std::string_view DOCK_ORDER_APPLY_KEY = apply_protocol::kDockOrderApplyKey;
inline constexpr std::string_view DOCK_EXCHANGE_APPLY_KEY = apply_protocol::kDockExchangeApplyKey;
inline constexpr std::string_view DOCK_TRANSFER_APPLY_KEY = apply_protocol::kDockTransferApplyKey;
inline constexpr std::string_view FOLDER_NAME_APPLY_KEY = apply_protocol::kFolderNameApplyKey;
inline constexpr std::string_view FOLDER_INTAKE_APPLY_KEY = apply_protocol::kFolderIntakeApplyKey;
inline constexpr std::string_view FOLDER_REMOVAL_APPLY_KEY = apply_protocol::kFolderRemovalApplyKey;
inline constexpr std::string_view FOLDER_REMOVAL_GENERAL_APPLY_KEY = apply_protocol::kFolderRemovalGeneralApplyKey;

// Profile member sets. The Dock-exchange and folder-name sets are the Dock-order set
// itself, not copies of it.
extern const NameSet AUTHORED_TARGET_APPLY_KEYS;
extern const NameSet DOCK_ORDER_QUALIFICATION_KEYS;
inline const NameSet& DOCK_EXCHANGE_QUALIFICATION_KEYS = DOCK_ORDER_QUALIFICATION_KEYS;
inline const NameSet& FOLDER_NAME_QUALIFICATION_KEYS = DOCK_ORDER_QUALIFICATION_KEYS;
extern const NameSet DOCK_TRANSFER_APPLY_KEYS;
extern const NameSet FOLDER_INTAKE_APPLY_KEYS;
extern const NameSet FOLDER_REMOVAL_APPLY_KEYS;
extern const NameSet FOLDER_REMOVAL_GENERAL_APPLY_KEYS;

// Operation sets: raw names of the draft operation kinds a profile grants.
extern const NameSet DEFAULT_LAYOUT_OPERATIONS;
extern const NameSet ORDINARY_AUTHORED_TARGET_OPERATIONS;
extern const NameSet STRUCTURAL_TRIAL_OPERATIONS;
extern const NameSet ALL_LAYOUT_OPERATIONS;

// State and payload keys.
extern const NameSet ENVELOPE_KEYS;
extern const NameSet MODERN_ROOT_KEYS;
extern const NameSet SPRINGBOARD_HIDDEN_SYSTEM_APPS;

namespace detail {

// The closed vocabularies of the preflight failure record.
extern const NameSet PREFLIGHT_STAGES;
extern const NameSet PREFLIGHT_CATEGORIES;

// Whole-string matches of the module's two text patterns: a device identifier (the form
// both modules share), and one dot-separated part of a bundle identifier (one or more
// ASCII letters, digits or hyphens).
using common::matches_udid;
bool matches_inventory_bundle_component(std::string_view text) noexcept;

}  // namespace detail

}  // namespace tessaloom::gridcommit
