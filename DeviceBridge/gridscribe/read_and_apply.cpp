/*
 * Reads the phone once and returns its encoded payloads, or carries out one guarded write of the
 * recorded proposal. Both actions check the identifier first, then pass what the full reads return
 * to the observation checks. The apply goes on in a fixed order: request against proposal, two
 * full reads, two icon-state reads inside the session, identity, then prepare, parse, set and
 * free. A throw at one step skips those after it, apart from the freeing of the native plist. The
 * caller's `invocation` is handed down to the setter call, and the response is built from it once
 * the session has returned.
 */
#include "DeviceBridge/gridscribe/read_and_apply.h"

#include <exception>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "DeviceBridge/common/plain_equal.h"
#include "DeviceBridge/common/plistlib.h"
#include "DeviceBridge/common/python_datetime.h"
#include "DeviceBridge/common/typed_equal.h"
#include "DeviceBridge/gridscribe/fresh_observations.h"
#include "DeviceBridge/gridscribe/home_state_basics.h"
#include "DeviceBridge/transport/checked.h"
#include "DeviceBridge/transport/customization_read.h"

namespace tessaloom::gridscribe {

namespace {

using detail::PreparedWrite;
using transport::NativeBridge;
using transport::detail::VoidCell;

// A member the loaded profile always has: its absence is a lookup failure.
const plist::Value& member(const plist::Dictionary& dictionary, const char* key) {
  // The returned reference points into `dictionary`, so it is valid only while that dictionary
  // lives unchanged.
  const plist::Value* value = dictionary.find(key);
  if (value == nullptr) throw std::out_of_range(std::string("missing member ") + key);
  return *value;
}

// The profile holds each payload twice, encoded under its own key and decoded under `_decoded`;
// this returns the decoded tree, ready for typed comparison.
const plist::Value& decoded_payload(const plist::Dictionary& profile, const char* key) {
  const plist::Dictionary* decoded = member(profile, "_decoded").asDictionary();
  if (decoded == nullptr) throw std::out_of_range("member _decoded is not a dictionary");
  return member(*decoded, key);
}

// One full read of the phone, no icons, with the inventory; any ordinary failure of the
// read itself becomes `failure`, with nothing of the read's own error kept.
plist::Value full_read(const DeviceReadFunction& read_fn, const std::string& udid,
                       const common::LibraryPaths& libraries, const char* failure) {
  try {
    // Calling an empty std::function would throw std::bad_function_call, which the catch would
    // report as a failed read, so emptiness is tested first.
    return read_fn ? read_fn(udid, libraries, 0, true) : transport_device_read(udid, libraries, 0, true);
  } catch (const std::exception&) {
    // Only exceptions derived from std::exception are converted; others pass through unchanged.
    throw BridgeError(failure);
  }
}

// Runs before a native plist exists, so a failure here leaves nothing to free.
PreparedWrite prepare(NativeBridge& native, const plist::Value& proposal) {
  try {
    return detail::prepare_write(native, proposal);
  } catch (const std::exception&) {
    throw BridgeError(PROPOSAL_PREPARE_FAILED_MESSAGE);
  }
}

// Parse, plist check, the setter call and its result: the steps after which the native
// plist, if one was made, is freed. A failed parse, a length the parser cannot take
// included, is raised as it is; the session reports it like any other failure.
void parse_and_set(const PreparedWrite& prepared, VoidCell& parsed, const VoidCell& springboard,
                   Invocation& invocation) {
  detail::parse_prepared_plist(prepared, parsed, PROPOSAL_PARSE_STAGE);
  // A parse can return without throwing and still leave the cell empty; the setter must not be
  // reached without a plist.
  if (!parsed.held()) throw BridgeError(PROPOSAL_NO_PLIST_MESSAGE);
  detail::call_setter_once<BridgeError>(prepared, parsed, springboard, invocation);
}

// The two immediate reads through the session, each decoded; either read failing is one
// refusal.
std::pair<std::optional<plist::Value>, std::optional<plist::Value>> immediate_reads(NativeBridge& native,
                                                                                    const VoidCell& springboard) {
  try {
    const plist::Data first_bytes = native.icon_state(springboard.value);
    // A reply that decodes to none does not count as a failed read here; it is returned as it is
    // and matches_baseline treats it as a mismatch.
    std::optional<plist::Value> first = detail::decode(std::span<const uint8_t>(first_bytes));
    const plist::Data second_bytes = native.icon_state(springboard.value);
    std::optional<plist::Value> second = detail::decode(std::span<const uint8_t>(second_bytes));
    return {std::move(first), std::move(second)};
  } catch (const std::exception&) {
    throw BridgeError(IMMEDIATE_READS_FAILED_MESSAGE);
  }
}

bool matches_baseline(const std::optional<plist::Value>& current, const plist::Value& baseline) {
  // The order matters: an empty optional must stop the chain before `*current` is dereferenced.
  return current && detail::valid_state(*current) && common::typed_equal(*current, baseline);
}

}  // namespace

plist::Value transport_device_read(const std::string& udid, const common::LibraryPaths& libraries, int64_t icon_limit,
                                   bool include_installed_apps) {
  return plist::Value(transport::read_customization(udid, libraries, icon_limit, include_installed_apps));
}

plist::Dictionary read_action(const plist::Dictionary& profile, const std::string& udid,
                              const common::LibraryPaths& libraries, const DeviceReadFunction& read_fn) {
  detail::validate_udid(std::string_view(udid), profile);
  const plist::Value result = full_read(read_fn, udid, libraries, READ_FAILED_MESSAGE);
  // False accepts whichever of the recorded states the phone shows; fresh_baseline passes true,
  // which accepts the baseline alone.
  ValidatedObservation observation = detail::validated_observation(result, profile, false);
  // The observation check has proved these three members present as data.
  const plist::Dictionary& envelope = *result.asDictionary();
  // `envelope` refers into `result`, so `result` must live until the response is built. The time
  // is taken after the read and its checks, so it is later than the moment the phone was read.
  return plist::Dictionary{
      {"schemaVersion", plist::Value::integer(1)},
      {"action", plist::Value("read")},
      {"metadata", plist::Value(std::move(observation.metadata))},
      {"iconState", member(envelope, "iconState")},
      {"metrics", member(envelope, "metrics")},
      {"installedApps", member(envelope, "installedApps")},
      {"observedAtUTC",
       plist::Value(common::python_datetime::isoformat(common::python_datetime::now_microseconds(), true))},
  };
}

plist::Dictionary apply_action(const plist::Dictionary& profile, const plist::Dictionary& request,
                               const std::string& udid, const common::LibraryPaths& libraries, Invocation& invocation,
                               const ApplyActionOptions& options) {
  detail::validate_udid(std::string_view(udid), profile);

  const plist::Value* action = request.find("action");
  const plist::Value* icon_state = request.find("iconState");
  // The null tests come before the dereferences they protect. A missing or different action, and
  // an icon state that is not encoded data, end here before the phone is read.
  if (action == nullptr || !common::plain_equal(*action, plist::Value("apply")) || icon_state == nullptr ||
      !icon_state->isData()) {
    throw BridgeError(APPLY_REQUEST_INVALID_MESSAGE);
  }

  const plist::Value& recorded_proposal = decoded_payload(profile, "proposedIconState");
  // The comparison is between decoded values, not bytes, so a request encoded differently passes
  // if it decodes to the same typed value.
  const std::optional<plist::Value> proposed = detail::decode(*icon_state);
  if (!proposed || !common::typed_equal(*proposed, recorded_proposal))
    throw BridgeError(REQUESTED_STATE_INVALID_MESSAGE);
  // The state is already equal to the recorded proposal, so a refusal here is about the proposal
  // itself and comes before the phone is read.
  require_populated_home_pages(*proposed);

  detail::fresh_baseline(profile, udid, libraries, options.read_fn);

  const plist::Value& baseline = decoded_payload(profile, "baselineIconState");
  // The block captures by reference, so a session factory must run it before apply_action returns
  // and must not keep it.
  const SessionBlock block = [&](NativeBridge& native, VoidCell&, VoidCell& lockdown, VoidCell& springboard) {
    const auto [first, second] = immediate_reads(native, springboard);
    // Both reads must match: a first read that shows the baseline does not make up for a second
    // that differs.
    if (!matches_baseline(first, baseline) || !matches_baseline(second, baseline))
      throw BridgeError(IMMEDIATE_STATE_CHANGED_MESSAGE);
    // Identity is checked on this session's own lockdown handle, after the state reads and
    // directly before the write step.
    detail::verify_native_identity(native, lockdown, udid, profile);
    detail::write_proposal_once(native, springboard, recorded_proposal, invocation);
  };
  if (options.session_factory) {
    options.session_factory(udid, libraries, profile, block);
  } else {
    detail::with_guarded_sb_session(udid, libraries, profile, block);
  }

  // Reached only when the session returned normally. If it throws, even after the setter ran,
  // there is no response and the caller has to look at `invocation`.
  plist::Dictionary response{
      {"schemaVersion", plist::Value::integer(1)},
      {"action", plist::Value("apply")},
      {"writeInvoked", plist::Value(invocation.write_invoked)},
  };
  // The test is for presence, not for truth: a recorded 0 is still reported as 0, and the key is
  // left out only when no integer was recorded.
  if (invocation.send_return_code) response.set("sendReturnCode", plist::Value::integer(*invocation.send_return_code));
  return response;
}

namespace detail {

void fresh_baseline(const plist::Dictionary& profile, const std::string& udid, const common::LibraryPaths& libraries,
                    const DeviceReadFunction& read_fn) {
  for (int read = 0; read < 2; ++read) {
    const plist::Value result = full_read(read_fn, udid, libraries, FRESH_READ_FAILED_MESSAGE);
    // The returned observation is dropped on purpose; the check speaks by throwing, which also
    // prevents the second read.
    validated_observation(result, profile, true);
  }
}

void write_proposal_once(NativeBridge& native, const VoidCell& springboard, const plist::Value& proposal,
                         Invocation& invocation) {
  const PreparedWrite prepared = prepare(native, proposal);
  VoidCell parsed;
  // `parsed` starts empty and is filled inside the lambda, but it is declared outside, so the
  // plist can still be found and freed after the lambda throws.
  set_then_free<BridgeError>(
      native, parsed, invocation, {SETTER_CLEANUP_UNCERTAIN_MESSAGE, PROPOSAL_CLEANUP_FAILED_MESSAGE},
      FreeInterruption::passes, [&] { parse_and_set(prepared, parsed, springboard, invocation); });
}

}  // namespace detail

}  // namespace tessaloom::gridscribe
