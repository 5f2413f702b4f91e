/*
 * Maps each narrow profile key to its validator through a constant table and runs the first row
 * whose key the request holds. The decoded inputs are bundled into one struct of references so
 * that validators with different parameter lists fit one function pointer type. A refusal leaves
 * as an exception; the boolean result only says whether a row matched, which lets the caller fall
 * back to its default checks.
 */
#include "DeviceBridge/gridcommit/entry/narrow_profile_dispatch.h"

#include <array>
#include <string_view>

#include "DeviceBridge/gridcommit/dock/dock_exchange.h"
#include "DeviceBridge/gridcommit/dock/dock_order.h"
#include "DeviceBridge/gridcommit/dock/dock_transfer.h"
#include "DeviceBridge/gridcommit/entry/request_baseline.h"
#include "DeviceBridge/gridcommit/folders/folder_intake.h"
#include "DeviceBridge/gridcommit/folders/folder_name.h"
#include "DeviceBridge/gridcommit/folders/folder_removal.h"
#include "DeviceBridge/gridcommit/folders/folder_removal_general.h"

namespace tessaloom::gridcommit::detail {

namespace {

// What a validator is given: the decoded values and the profile value as it stands.
struct ProfileInputs {
  // These are references to the caller's values, so the struct must not outlive the call it is
  // built for.
  const plist::Value& baseline;
  const plist::Value& expected;
  const plist::Value& modern;
  const plist::Value& profile;
  const plist::Dictionary& metrics;
  const plist::Value& inventory;
};

// The validator is a plain function pointer, so the table's lambdas must capture nothing;
// everything they need comes in through ProfileInputs. The flag asks for the shared page-limit
// check before the validator runs.
struct ProfileRow {
  std::string_view key;
  bool page_limit_first;
  void (*validate)(const ProfileInputs&);
};

// The rows in the order they are tried.
constexpr std::array<ProfileRow, 7> PROFILE_ROWS = {{
    {DOCK_ORDER_APPLY_KEY, true,
     [](const ProfileInputs& in) {
       // The full-Dock requirement is fixed here and cannot be switched off by the request.
       validate_dock_order_qualification_candidate(in.baseline, in.expected, in.modern, in.profile, in.metrics,
                                                   /*require_full_reviewed_dock=*/true);
     }},
    {DOCK_EXCHANGE_APPLY_KEY, true,
     [](const ProfileInputs& in) {
       validate_dock_exchange_candidate(in.baseline, in.expected, in.modern, in.profile, in.metrics);
     }},
    {DOCK_TRANSFER_APPLY_KEY, false,
     [](const ProfileInputs& in) {
       // The inventory goes to the four rows that have no page-limit check first; the three rows
       // with that check do not receive it.
       validate_dock_transfer_candidate(in.baseline, in.expected, in.modern, in.profile, in.metrics, in.inventory);
     }},
    {FOLDER_NAME_APPLY_KEY, true,
     [](const ProfileInputs& in) {
       validate_folder_name_qualification_candidate(in.baseline, in.expected, in.modern, in.profile, in.metrics);
     }},
    {FOLDER_INTAKE_APPLY_KEY, false,
     [](const ProfileInputs& in) {
       validate_folder_intake_apply_candidate(in.baseline, in.expected, in.modern, in.profile, in.metrics,
                                              in.inventory);
     }},
    {FOLDER_REMOVAL_GENERAL_APPLY_KEY, false,
     [](const ProfileInputs& in) {
       // This key and the plain removal key below are distinct and are looked up whole, so neither
       // row can catch the other's request.
       validate_folder_removal_general_apply_candidate(in.baseline, in.expected, in.modern, in.profile, in.metrics,
                                                       in.inventory);
     }},
    {FOLDER_REMOVAL_APPLY_KEY, false,
     [](const ProfileInputs& in) {
       validate_folder_removal_apply_candidate(in.baseline, in.expected, in.modern, in.profile, in.metrics,
                                               in.inventory);
     }},
}};

}  // namespace

bool validate_narrow_profile(const plist::Dictionary& request, const plist::Value& baseline,
                             const plist::Value& expected, const plist::Value& modern, const plist::Dictionary& metrics,
                             const plist::Value& inventory) {
  // With two keys present, only the earlier row would run and the later profile would go
  // unchecked. The request's key-set check therefore has to refuse such a request beforehand.
  for (const ProfileRow& row : PROFILE_ROWS) {
    const plist::Value* profile = request.find(row.key);
    if (profile == nullptr) continue;
    // Runs first so that a request with too many pages is refused with the page-limit sentence,
    // whatever the validator would have said.
    if (row.page_limit_first) require_reported_page_limit(metrics, baseline, expected);
    // The profile value is handed on without a kind check, so it may be something other than a
    // dictionary when the validator gets it.
    row.validate(ProfileInputs{baseline, expected, modern, *profile, metrics, inventory});
    return true;
  }
  return false;
}

}  // namespace tessaloom::gridcommit::detail
