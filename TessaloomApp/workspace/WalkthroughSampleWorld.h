// The built-in sample phone the walkthrough practises on, so that practice never touches
// a real phone: a catalogue of 49 sample apps, a five-page Home Screen with a Dock, one
// folder and two widgets, a reader that "reads" that layout at once, and a reader of
// synthetic focus activity that always gives the same events over the 30 days before the
// date it is asked at.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "TessaloomLayout/activity/BiomePhoneActivityReader.h"
#include "TessaloomLayout/activity/PhoneActivitySnapshot.h"
#include "TessaloomLayout/model/CaptureImport.h"
#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/reading/LiveCustomizationReading.h"
#include "platform/exec/Task.h"

namespace tessaloom::workspace {

// One app of the sample catalogue. `launches` is the number of synthetic focus events the
// sample activity gives it.
struct WalkthroughSampleApp {
  std::string_view id;
  std::string_view displayName;
  int64_t launches = 0;
};

// Every sample app's bundle identifier is this prefix and its id without "sample-".
inline constexpr std::string_view kWalkthroughSampleBundlePrefix = "com.tessaloom.sample.";
// The one source of the sample activity.
inline constexpr std::string_view kWalkthroughSampleActivitySourceID = "tessaloom-sample-activity";
inline constexpr std::string_view kWalkthroughSampleActivityProvenance =
    "Deterministic synthetic walkthrough activity; not read from a phone";

// The 49 sample apps, in the order of the sample layout's apps.
std::span<const WalkthroughSampleApp> walkthroughSampleCatalog();
// The catalogue's launch counts by app id (1186 together).
const std::map<std::string, int64_t, std::less<>>& walkthroughSampleLaunchCounts();
// "com.tessaloom.sample." + the id without its "sample-" prefix.
std::string walkthroughSampleBundleIdentifier(std::string_view appID);

// The sample widget of `name` ("calendar", "weather"): id "sample-<name>-widget", size
// "small", and as opaque state the binary property list of its element dictionary (empty
// when that cannot be written).
model::PreservedItem makeSampleWidget(std::string_view name);
// The sample Home Screen: 4 x 6 grid, Dock of 4, five visible pages "sample-home-one" to
// "sample-home-five", the "Tools" folder "sample-tools", two widgets, empty App Bank.
model::Layout makeWalkthroughSampleLayout();
// The sample phone as a Read returns it: the sample layout, no icons, no inventory. Built
// once, on first use.
const model::ImportedCustomization& walkthroughSampleCustomization();

// The synthetic focus activity at `now` (seconds since 2001): one source of 1186
// gained-focus records, evenly spaced from 30 days less a minute before `now` up to a
// minute before it, rotating through the apps so that early events mix many apps and the
// last ones belong to the busiest.
activity::PhoneActivitySnapshot makeSampleActivitySnapshot(double now);

// The practice session's phone reader: every read gives a copy of the sample phone at once.
class WorkspaceWalkthroughSampleReader final : public reading::LiveCustomizationReading {
 public:
  exec::Task<model::ImportedCustomization> read() override;
};

// The practice session's activity reader. Both calls build the synthetic snapshot at the
// time the clock gives; reading any source but the sample one throws
// PhoneActivityReadError invalidSource.
class WorkspaceWalkthroughSampleActivityReader final : public activity::PhoneActivityReading {
 public:
  // `now`: the current date in seconds since 2001.
  explicit WorkspaceWalkthroughSampleActivityReader(std::function<double()> now) : now_(std::move(now)) {}

  activity::PhoneActivitySnapshot discoverSources() const override;
  activity::PhoneActivitySnapshot readSnapshot(std::string_view sourceID) const override;

 private:
  std::function<double()> now_;
};

}  // namespace tessaloom::workspace
