/*
 * Turns a raw Apply request into the decoded values the worker goes on with, or refuses it. Checks
 * run from cheap to specific: key set, consent, device identity, decoding, state shapes, then the
 * rules of one route. That route is the authored target, a narrow profile, or the default app-only
 * projection. Later steps dereference lookups and conversions without testing them, relying on the
 * earlier checks, so the order must be kept. The page-limit check at the end is also called by the
 * narrow profile dispatch.
 */
#include "DeviceBridge/gridcommit/entry/request_baseline.h"

#include <array>
#include <string_view>
#include <vector>

#include "DeviceBridge/common/exact_kinds.h"
#include "DeviceBridge/gridcommit/authored/authored_target_scope.h"
#include "DeviceBridge/gridcommit/authored/library_preservation.h"
#include "DeviceBridge/gridcommit/entry/device_observation.h"
#include "DeviceBridge/gridcommit/entry/modern_payload.h"
#include "DeviceBridge/gridcommit/entry/narrow_profile_dispatch.h"
#include "DeviceBridge/gridcommit/state/app_identities.h"
#include "DeviceBridge/gridcommit/state/inventory_checks.h"
#include "DeviceBridge/gridcommit/state/state_basics.h"
#include "DeviceBridge/gridcommit/state/state_projections.h"
#include "DeviceBridge/gridscribe/home_state_basics.h"

namespace tessaloom::gridcommit::detail {

namespace {

// The request's key set is exactly the base keys, or the base keys and one profile key.
bool allowedKeySet(const plist::Dictionary& request, const std::vector<std::string_view>& profileKeys) {
  // Profiles exclude each other, so two keys are refused even if each is known.
  if (profileKeys.size() > 1) return false;
  NameSet keys;
  for (const auto& [key, value] : request) keys.insert(key);
  if (profileKeys.empty()) return keys == APPLY_REQUEST_KEYS;
  // The size test leaves room for exactly one extra key, and contains() ensures that find() below
  // does not return end(), which must not be erased. Ten base keys and one profile key make
  // eleven; after the erase the ten must match exactly.
  if (keys.size() != APPLY_REQUEST_KEYS.size() + 1 || !keys.contains(profileKeys.front())) return false;
  keys.erase(keys.find(profileKeys.front()));
  return keys == APPLY_REQUEST_KEYS;
}

// Dereferences each lookup directly, so it may run only after allowedKeySet has proved the keys
// present. A schema that is not an integer yields an empty optional, which compares unequal to 1.
bool validConsent(const plist::Dictionary& request) {
  const std::optional<int64_t> schema = common::exact_integer(*request.find("schemaVersion"));
  const std::string* action = common::exact_string(*request.find("action"));
  return schema == 1 && action != nullptr && *action == "apply" &&
         common::is_true_itself(*request.find("confirmWrite")) &&
         common::is_true_itself(*request.find("acceptRecoveryLimitations"));
}

// One element of the state array is not a page, so an array of 4 has 3 pages. The array must not
// be empty, or the unsigned subtraction wraps.
size_t pageCount(const plist::Value& state) { return state.asArray()->size() - 1; }

}  // namespace

plist::Dictionary baseline_request_values(const plist::Value& request, const std::string& udid,
                                          const std::string& model, const std::string& os_version,
                                          bool authored_target_apply_profile) {
  const plist::Dictionary* fields = common::exact_dictionary(request);
  if (fields == nullptr) throw ApplyBridgeError(REQUEST_SCHEMA_MESSAGE);
  std::vector<std::string_view> profileKeys;
  // Collects every known profile key rather than stopping at the first, so that a request with two
  // can be recognised.
  for (std::string_view key : apply_protocol::kProfileKeys) {
    if (fields->contains(key)) profileKeys.push_back(key);
  }
  if (!allowedKeySet(*fields, profileKeys)) throw ApplyBridgeError(REQUEST_SCHEMA_MESSAGE);
  if (!validConsent(*fields)) throw ApplyBridgeError(CONSENT_FIELDS_MESSAGE);

  const plist::Dictionary& device =
      expected_device(*fields->find("device"), CommandLineIdentity{udid, model, os_version});

  // The raw forms are held by reference because two of them, the baseline and the modern payload,
  // are returned beside their decoded forms.
  const plist::Value& baselineRaw = *fields->find("baselineIconState");
  const plist::Value& metricsRaw = *fields->find("metrics");
  const plist::Value& inventoryRaw = *fields->find("installedApps");
  const plist::Value& modernRaw = *fields->find("modernIconState");
  const plist::Value& expectedRaw = *fields->find("expectedReturnedOrder");
  plist::Value baseline = decode(baselineRaw, "baseline Home state");
  plist::Value metrics = decode(metricsRaw, "baseline metrics");
  plist::Value inventory = decode(inventoryRaw, "baseline inventory");
  plist::Value modern = decode(modernRaw, "modern payload");
  plist::Value expected = decode(expectedRaw, "expected returned state");

  // Must come before anything that treats the states as arrays, such as the page counting below.
  if (!valid_state(baseline) || !valid_state(expected)) throw ApplyBridgeError(STATE_SHAPE_MESSAGE);
  // Rethrows the other module's refusal as this worker's error type with its sentence unchanged;
  // exceptions of other types pass through.
  try {
    gridscribe::require_populated_home_pages(expected);
  } catch (const gridscribe::BridgeError& error) {
    throw ApplyBridgeError(error.what());
  }
  // Makes the unchecked metrics.asDictionary() dereferences below valid.
  if (common::exact_dictionary(metrics) == nullptr) throw ApplyBridgeError(METRICS_SHAPE_MESSAGE);
  inventory_by_identifier(inventory);

  const bool authoredTarget = fields->contains(AUTHORED_TARGET_APPLY_KEY);
  // The order of the operands matters: with the flag set, the source validation runs even for a
  // request that has the authored-target key, so its refusals apply there too. A non-empty result
  // is accepted only together with that key.
  if (authored_target_apply_profile && !validate_ordinary_authored_target_source(device, baseline, inventory).empty() &&
      !authoredTarget) {
    throw ApplyBridgeError(LIBRARY_PRESERVATION_MESSAGE);
  }

  if (authoredTarget) {
    // This route takes precedence and skips both the narrow dispatch and the app-only checks.
    validate_authored_target_request(*fields->find(AUTHORED_TARGET_APPLY_KEY), device, baseline, expected, modern,
                                     *metrics.asDictionary(), inventory, authored_target_apply_profile);
  } else if (!validate_narrow_profile(*fields, baseline, expected, modern, *metrics.asDictionary(), inventory)) {
    // Reached only when no profile key is present. The payload is checked with default options, so
    // no widget, structural or library allowance applies.
    validate_app_only_projection(baseline, expected);
    validate_modern_payload(modern, expected);
  }

  // Has to be worked out before modern is moved into the result below. It is true only when the
  // payload holds no icon modification date.
  const bool allowLegacyAppIconDates = !contains_icon_mod_date(modern);
  plist::Dictionary values;
  values.reserve(9);
  values.set("device", plist::Value(device));
  // Decoded values are moved and their locals are not used again; the raw values are copied, as
  // they still belong to the request.
  values.set("baselineIconState", std::move(baseline));
  values.set("baselineIconStateRaw", baselineRaw);
  values.set("metrics", std::move(metrics));
  values.set("installedApps", std::move(inventory));
  values.set("modern", std::move(modern));
  values.set("modernRaw", modernRaw);
  values.set("expectedReturnedOrder", std::move(expected));
  values.set("allowLegacyAppIconDates", plist::Value(allowLegacyAppIconDates));
  return values;
}

void require_reported_page_limit(const plist::Dictionary& metrics, const plist::Value& baseline,
                                 const plist::Value& expected) {
  const plist::Value* reported = metrics.find("homeScreenIconMaxPages");
  // A missing value and one that is not an integer both become an empty optional and take the
  // fallback below, as do zero and negative limits.
  const std::optional<int64_t> limit = reported != nullptr ? common::exact_integer(*reported) : std::nullopt;
  if (limit && *limit > 0) {
    // With a limit of 15, an expected state of 16 elements has 15 pages and passes; 17 elements
    // make 16 pages and are refused. The cast is valid because the limit is known to be positive.
    if (pageCount(expected) > static_cast<size_t>(*limit)) throw ApplyBridgeError(PAGE_LIMIT_EXCEEDED_MESSAGE);
    return;
  }
  // Without a usable limit, the page count may stay or shrink but not grow: from 4 elements to 4
  // passes, to 5 is refused. Whole sizes can be compared because the element that is not a page
  // counts on both sides.
  if (expected.asArray()->size() > baseline.asArray()->size()) throw ApplyBridgeError(PAGE_LIMIT_MISSING_MESSAGE);
}

}  // namespace tessaloom::gridcommit::detail
