// The narrow Apply profiles' validators, each called directly with the decoded parts of
// its canonical case built at two sizes, and the whole request check for one realistic
// case:
//   Realistic  8 pages, 150 apps, 10 folders, 300 installed-app records; aim < 20 ms
//   Large      64 pages of 24 entries, 1,500 folders, 4,096 installed-app records;
//              aim < 1 s (the general folder removal over its 1,500 folders included)
// Each request is built once, outside the timing, and must be admitted by one untimed
// call first.
#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DeviceBridge/gridcommit/dock/dock_exchange.h"
#include "DeviceBridge/gridcommit/dock/dock_order.h"
#include "DeviceBridge/gridcommit/dock/dock_transfer.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/entry/request_baseline.h"
#include "DeviceBridge/gridcommit/folders/folder_intake.h"
#include "DeviceBridge/gridcommit/folders/folder_name.h"
#include "DeviceBridge/gridcommit/folders/folder_removal.h"
#include "DeviceBridge/gridcommit/folders/folder_removal_general.h"
#include "test-support/DockProfileRequestFixtures.h"
#include "test-support/DockTransferRequestFixtures.h"
#include "test-support/FolderProfileRequestFixtures.h"
#include "test-support/FolderRemovalRequestFixtures.h"
#include "test-support/GeneralFolderRemovalRequestFixtures.h"
#include "test-support/ProfileRequestFixtures.h"

namespace {

using namespace tessaloom;
using plist::Value;
using testing::ProfileFixtureSize;
using testing::ProfileRequestCase;
namespace detail = tessaloom::gridcommit::detail;

// One validator called as the request check calls it, with a case's decoded parts.
using Validator = std::function<void(const ProfileRequestCase&, const plist::Dictionary& metrics)>;

// One row of the benchmark table. The name serves both as the cache key in caseOf and as the stem
// of the benchmark's name, so it must be unique: two rows with the same name would share the case
// built for whichever ran first.
struct Profile {
  const char* name;
  // Called by caseOf the first time a size is asked for. It may be slow, because the case is kept
  // and the build falls outside the timing.
  std::function<ProfileRequestCase(ProfileFixtureSize)> make;
  // Returns nothing: a refusal shows only as a thrown gridcommit::ApplyBridgeError, which
  // timeValidator looks for before it starts timing.
  Validator validate;
};

// The table is a function-local static that is filled once and not changed afterwards, so a
// reference to one of its rows stays good until the program ends. The callbacks registered in main
// depend on that.
const std::vector<Profile>& profiles() {
  static const std::vector<Profile> kProfiles = {
      {"DockOrder", [](ProfileFixtureSize size) { return testing::dockOrderCase(size); },
       [](const ProfileRequestCase& c, const plist::Dictionary& metrics) {
         // The closing flag is the same constant for both sizes, in the untimed call and in the
         // timed ones. Like the DockExchange and FolderName checks, this one is not given the
         // installed-app inventory.
         detail::validate_dock_order_qualification_candidate(c.parts.baseline, c.parts.expected, c.parts.modern,
                                                             c.profile, metrics, true);
       }},
      {"DockExchange", [](ProfileFixtureSize size) { return testing::dockExchangeCase(size); },
       [](const ProfileRequestCase& c, const plist::Dictionary& metrics) {
         detail::validate_dock_exchange_candidate(c.parts.baseline, c.parts.expected, c.parts.modern, c.profile,
                                                  metrics);
       }},
      {"DockToHomeTransfer", [](ProfileFixtureSize size) { return testing::dockTransferCase("dockToHome", size); },
       [](const ProfileRequestCase& c, const plist::Dictionary& metrics) {
         // Both transfer rows call this same validator with the same arguments. The direction lies
         // only in the case that was built, so a difference between their times comes from the
         // data.
         detail::validate_dock_transfer_candidate(c.parts.baseline, c.parts.expected, c.parts.modern, c.profile,
                                                  metrics, c.parts.inventory);
       }},
      {"HomeToDockTransfer", [](ProfileFixtureSize size) { return testing::dockTransferCase("homeToDock", size); },
       [](const ProfileRequestCase& c, const plist::Dictionary& metrics) {
         detail::validate_dock_transfer_candidate(c.parts.baseline, c.parts.expected, c.parts.modern, c.profile,
                                                  metrics, c.parts.inventory);
       }},
      {"FolderName", [](ProfileFixtureSize size) { return testing::folderNameCase(size); },
       [](const ProfileRequestCase& c, const plist::Dictionary& metrics) {
         detail::validate_folder_name_qualification_candidate(c.parts.baseline, c.parts.expected, c.parts.modern,
                                                              c.profile, metrics);
       }},
      {"FolderIntake", [](ProfileFixtureSize size) { return testing::folderIntakeCase(true, 8, size); },
       [](const ProfileRequestCase& c, const plist::Dictionary& metrics) {
         // The first two arguments of folderIntakeCase above are the same for both sizes, so
         // Realistic and Large differ only in the size passed.
         detail::validate_folder_intake_apply_candidate(c.parts.baseline, c.parts.expected, c.parts.modern, c.profile,
                                                        metrics, c.parts.inventory);
       }},
      {"FolderRemoval", [](ProfileFixtureSize size) { return testing::folderRemovalCase(size); },
       [](const ProfileRequestCase& c, const plist::Dictionary& metrics) {
         detail::validate_folder_removal_apply_candidate(c.parts.baseline, c.parts.expected, c.parts.modern, c.profile,
                                                         metrics, c.parts.inventory);
       }},
      {"GeneralFolderRemoval", [](ProfileFixtureSize size) { return testing::generalFolderRemovalCase(size); },
       [](const ProfileRequestCase& c, const plist::Dictionary& metrics) {
         detail::validate_folder_removal_general_apply_candidate(c.parts.baseline, c.parts.expected, c.parts.modern,
                                                                 c.profile, metrics, c.parts.inventory);
       }},
  };
  return kProfiles;
}

// A case is built when its benchmark first runs, so that a filtered run builds only what
// it times.
const ProfileRequestCase& caseOf(const Profile& profile, ProfileFixtureSize size) {
  // Keyed by name and size together, so DockOrder Realistic and DockOrder Large are two separate
  // cases. The map owns them for the rest of the run, which keeps the returned references valid.
  static std::map<std::pair<std::string, ProfileFixtureSize>, std::unique_ptr<ProfileRequestCase>> cases;
  // Indexing a missing key inserts a null pointer, and null is what marks a case as not built yet.
  // If make throws, the slot stays null and the next call tries again.
  std::unique_ptr<ProfileRequestCase>& built = cases[{profile.name, size}];
  if (!built) built = std::make_unique<ProfileRequestCase>(profile.make(size));
  return *built;
}

// The library may call this several times while it settles on an iteration count. Each call
// repeats the untimed admission check, but caseOf hands back the same case.
void timeValidator(benchmark::State& state, const Profile& profile, ProfileFixtureSize size) {
  const ProfileRequestCase& c = caseOf(profile, size);
  // A reference into the cached case, not a copy. The case's metrics must hold a dictionary,
  // because the pointer is dereferenced directly.
  const plist::Dictionary& metrics = *c.parts.metrics.asDictionary();
  try {
    // Runs the same call as the loop below, so a refused case is reported as an error instead of
    // being timed as a quick rejection.
    profile.validate(c, metrics);
  } catch (const gridcommit::ApplyBridgeError& refusal) {
    state.SkipWithError((std::string("the case is refused: ") + refusal.what()).c_str());
    return;
  }
  // The clock starts when this loop begins, so the lookup, any build and the admission call above
  // are not counted.
  for (auto _ : state) profile.validate(c, metrics);
}

// The whole request check (keys, consent, device, five payloads decoded, shapes, the
// inventory, the dispatch and the validator) for the realistic general folder removal.
void BM_RequestBaselineRealisticGeneralFolderRemoval(benchmark::State& state) {
  // Static, so repeated calls by the library reuse one request. It is built from its own copy of
  // the case and does not go through the cache in caseOf.
  static const Value request(
      testing::makeProfileRequest(testing::generalFolderRemovalCase(ProfileFixtureSize::Realistic)));
  const testing::ApplyRequestDevice device = testing::simulatedPhoneDevice();
  try {
    // The result is dropped here, since only the absence of a refusal matters. The device values
    // are the same ones the timed calls pass.
    detail::baseline_request_values(request, device.identifier, device.model, device.osVersion);
  } catch (const gridcommit::ApplyBridgeError& refusal) {
    state.SkipWithError((std::string("the request is refused: ") + refusal.what()).c_str());
    return;
  }
  for (auto _ : state) {
    // The returned value is handed to DoNotOptimize so that the compiler cannot drop work whose
    // result is otherwise unused.
    benchmark::DoNotOptimize(
        detail::baseline_request_values(request, device.identifier, device.model, device.osVersion));
  }
}

}  // namespace

// Written out instead of using the library's main macro, because the benchmark names are put
// together at run time from the table. Eight rows at two sizes plus the whole request check make
// 17 benchmarks.
int main(int argc, char** argv) {
  for (const Profile& profile : profiles()) {
    // The DockOrder row becomes BM_DockOrderRealistic here and BM_DockOrderLarge below. The lambda
    // captures the row by reference, which is sound because the row lives in the static table and
    // not in the loop.
    benchmark::RegisterBenchmark(
        (std::string("BM_") + profile.name + "Realistic").c_str(),
        [&profile](benchmark::State& state) { timeValidator(state, profile, ProfileFixtureSize::Realistic); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("BM_") + profile.name + "Large").c_str(), [&profile](
                                                                                            benchmark::State& state) {
      timeValidator(state, profile, ProfileFixtureSize::Large);
    })->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("BM_RequestBaselineRealisticGeneralFolderRemoval",
                               BM_RequestBaselineRealisticGeneralFolderRemoval)
      ->Unit(benchmark::kMillisecond);
  // Takes the library's own flags out of argv, so whatever is left for the next line is unknown
  // and ends the program with status 1 before anything is timed.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Applies the filter from the command line. Cases are built from here on, and only for the
  // benchmarks that are selected.
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
