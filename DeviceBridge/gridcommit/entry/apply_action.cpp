/*
 * Runs one apply as a sequence of gates: the request is turned into a baseline, the device is read
 * in full twice, and a session block reads the state twice more, verifies identity and makes the
 * write. The helpers signal a failed gate by throwing, so a later step is reached only if the
 * earlier ones passed. The invocation record is shared between the session block and the code
 * after it. That record, not the kind of error, decides whether a failure counts as preflight or
 * as an uncertain write.
 */
#include "DeviceBridge/gridcommit/entry/apply_action.h"

#include <exception>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "DeviceBridge/common/truthiness.h"
#include "DeviceBridge/gridcommit/entry/command_line.h"
#include "DeviceBridge/gridcommit/entry/request_baseline.h"
#include "DeviceBridge/gridcommit/entry/single_write.h"
#include "DeviceBridge/gridcommit/state/preflight_failure.h"
#include "DeviceBridge/gridcommit/state/state_basics.h"
#include "DeviceBridge/gridcommit/state/state_projections.h"
#include "DeviceBridge/transport/transport_error.h"

namespace tessaloom::gridcommit {

namespace {

using transport::NativeBridge;
using transport::detail::VoidCell;

// The defaults in place of what the caller left empty, resolved before any device access.
struct ResolvedParts {
  DeviceReadFunction read;
  SessionFactory session;
  IdentityVerifier verify;
  ImmediateReader immediate;
};

// An empty std::function tests false, which is how an unset option is recognised. The result holds
// its own copies of the chosen functions.
ResolvedParts resolve(const ApplyActionOptions& options) {
  ResolvedParts parts;
  parts.read = options.read_fn ? options.read_fn : DeviceReadFunction(transport_device_read);
  parts.session = options.session_factory
                      ? options.session_factory
                      : SessionFactory([](const std::string& udid, const common::LibraryPaths& libraries,
                                          const plist::Dictionary& profile, const gridscribe::SessionBlock& block) {
                          gridscribe::detail::with_guarded_sb_session(udid, libraries, profile, block);
                        });
  parts.verify =
      options.verify_identity ? options.verify_identity : IdentityVerifier(gridscribe::detail::verify_native_identity);
  parts.immediate = options.immediate_read ? options.immediate_read : ImmediateReader(immediate_home_state);
  return parts;
}

// The returned reference points into the dictionary, so the baseline must outlive every use of it.
// A missing key throws std::out_of_range.
const plist::Value& member(const plist::Dictionary& baseline, const char* key) {
  const plist::Value* value = baseline.find(key);
  if (value == nullptr) throw std::out_of_range(key);
  return *value;
}

// One fresh full read, validated against the baseline at once. A transport failure keeps
// its stage and native code; any other failure of the read itself is replaced.
Observation fresh_observation(const DeviceReadFunction& read, const std::string& udid,
                              const common::LibraryPaths& libraries, const plist::Dictionary& device,
                              const plist::Dictionary& baseline) {
  plist::Value result;
  try {
    result = read(udid, libraries, 0, true);
  } catch (const transport::TransportError&) {
    // This handler must come before the std::exception one, which could otherwise swap the error
    // for the generic message.
    throw;
  } catch (const std::exception&) {
    throw ApplyBridgeError(detail::FRESH_READ_FAILED_MESSAGE);
  }
  // Validation stays outside the try, so its own errors reach the caller instead of being reported
  // as a failed read.
  return detail::validated_observation(result, device, &baseline);
}

// One immediate read through the session, compared with the baseline's Home state.
void immediate_guard(const ImmediateReader& immediate, NativeBridge& native, const VoidCell& springboard,
                     const plist::Value& baseline_state, bool allow_icon_dates) {
  plist::Value state;
  try {
    state = immediate(native, springboard);
  } catch (const transport::TransportError&) {
    throw;
  } catch (const std::exception&) {
    throw ApplyBridgeError(detail::IMMEDIATE_GUARD_FAILED_MESSAGE);
  }
  // Compared after the try block, so that a difference is raised as a consistency error and cannot
  // be rewritten as a failed guard.
  if (!detail::apply_state_equal(state, baseline_state, allow_icon_dates))
    throw ApplyConsistencyError(detail::IMMEDIATE_GUARD_DIFFERED_MESSAGE, detail::LAYOUT_CONSISTENCY_STAGE);
}

}  // namespace

plist::Value immediate_home_state(NativeBridge& native, const VoidCell& springboard) {
  // The bytes need a named owner because the span passed to the decoder only views them.
  const plist::Data bytes = native.icon_state(springboard.value);
  return detail::decode(std::span<const uint8_t>(bytes), "immediate Home state");
}

plist::Dictionary apply_action(const plist::Value& request, const std::string& udid, const std::string& model,
                               const std::string& os_version, const common::LibraryPaths& libraries,
                               const ApplyActionOptions& options) {
  detail::validate_cli_identity(udid, model, os_version);
  // Device, state and modern below are references into this dictionary, and the session block uses
  // them too, so it stays alive and const for the whole run.
  const plist::Dictionary baseline =
      detail::baseline_request_values(request, udid, model, os_version, options.authored_target_apply_profile);
  const plist::Dictionary* device_fields = member(baseline, "device").asDictionary();
  if (device_fields == nullptr) throw std::logic_error("the checked baseline holds no device");
  const plist::Dictionary& device = *device_fields;
  const plist::Value& baseline_state = member(baseline, "baselineIconState");
  const plist::Value& modern = member(baseline, "modern");
  const bool allow_icon_dates = common::truthy(member(baseline, "allowLegacyAppIconDates"));

  const ResolvedParts parts = resolve(options);
  const plist::Dictionary profile{{"device", plist::Value(device)}};
  std::optional<Invocation> own_invocation;
  // Declared outside the try so the handlers and the response can still read what was recorded
  // before an exception.
  Invocation& invocation = options.invocation ? *options.invocation : own_invocation.emplace();

  const char* status = "preflight-failed";
  std::optional<plist::Dictionary> classification;
  // A changed phone found by the immediate guards: the session replaces every error that
  // leaves it by its own, so the finding is kept here to be classified.
  std::optional<ApplyConsistencyError> changedInSession;
  try {
    std::vector<Observation> observations;
    observations.reserve(2);
    for (int read = 0; read < 2; ++read)
      observations.push_back(fresh_observation(parts.read, udid, libraries, device, baseline));
    // A value here names the stage at which the two reads differ; an empty optional means they
    // agree.
    if (const std::optional<std::string_view> stage =
            detail::observations_difference(observations[0], observations[1], allow_icon_dates)) {
      throw ApplyConsistencyError(detail::FRESH_READS_DIFFERED_MESSAGE, std::string(*stage));
    }
    // The observations have served their purpose and are released before the session opens.
    observations.clear();

    parts.session(udid, libraries, profile,
                  [&](NativeBridge& native, VoidCell&, VoidCell& lockdown, VoidCell& springboard) {
                    try {
                      // Each read is compared with the baseline, not with the other read. The
                      // first mismatch throws, so the second read, the identity check and the
                      // write are skipped.
                      for (int read = 0; read < 2; ++read)
                        immediate_guard(parts.immediate, native, springboard, baseline_state, allow_icon_dates);
                    } catch (const ApplyConsistencyError& changed) {
                      changedInSession = changed;
                      // Rethrown so the block ends in failure and nothing after the guards runs.
                      throw;
                    }
                    // Identity is checked after the guards and directly before the write; a throw
                    // here leaves the setter uninvoked.
                    parts.verify(native, lockdown, udid, profile);
                    detail::write_modern_once(native, springboard, modern, invocation);
                  });
    // The return code is optional, and an empty one never equals 0. So 0 gives setter-dispatched,
    // while 5 or no code at all gives setter-result-uncertain.
    status = invocation.send_return_code == 0 ? "setter-dispatched" : "setter-result-uncertain";
  } catch (const std::exception& error) {
    // Tested first because once the setter has been invoked the phone may have changed, whatever
    // error followed, so no preflight classification is made.
    if (invocation.write_invoked) {
      status = "setter-result-uncertain";
    } else if (changedInSession) {
      // Classifies the saved finding, since the caught error may be the session's replacement for
      // it.
      classification = detail::safe_preflight_failure(*changedInSession);
    } else {
      classification = detail::safe_preflight_failure(error);
    }
  } catch (...) {
    // An interruption or any other non-error ends the run the same way; it carries no
    // stage or native code, so it classifies as an internal failure.
    if (invocation.write_invoked) {
      status = "setter-result-uncertain";
    } else {
      classification = detail::safe_preflight_failure(std::exception());
    }
  }

  plist::Dictionary response{
      {"schemaVersion", plist::Value::integer(1)},
      {"action", plist::Value("apply")},
      {"status", plist::Value(status)},
      {"writeInvoked", plist::Value(invocation.write_invoked)},
  };
  // Independent of the status: if the setter returned 0 and closing the session then threw, the
  // response holds setter-result-uncertain together with a sendReturnCode of 0.
  if (invocation.send_return_code) response.set("sendReturnCode", plist::Value::integer(*invocation.send_return_code));
  if (classification) response.set("preflightFailure", plist::Value(std::move(*classification)));
  return response;
}

}  // namespace tessaloom::gridcommit
