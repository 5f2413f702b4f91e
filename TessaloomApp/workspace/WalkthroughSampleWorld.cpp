/*
 * Builds a made-up phone for the walkthrough: a layout and an activity history that fits it,
 * served by two small readers. The catalogue is the root of both: the layout takes its apps from
 * it, and `makeSampleActivitySnapshot` walks the finished layout to spread the catalogue's
 * launches over time. Ids tie the parts together, so an app added to the catalogue needs a place
 * in the layout too, or the snapshot throws. Layout and launch counts are built once and reused,
 * while the snapshot is built anew for the current time.
 */
#include "TessaloomApp/workspace/WalkthroughSampleWorld.h"

#include <algorithm>
#include <array>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/plist/PlistCodec.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::workspace {

namespace {

using model::Item;

// The number is how many activity records the app gets: Notes gets 230, while Tips, with 0, sits
// on the phone unused. The launches add up to 1186. The array size has to follow the list, since a
// larger one would add blank entries that no page places.
constexpr std::array<WalkthroughSampleApp, 49> kCatalog{{
    {"sample-notes", "Notes", 230},
    {"sample-reminders", "Reminders", 26},
    {"sample-calendar", "Calendar", 141},
    {"sample-photos", "Photos", 37},
    {"sample-music", "Music", 28},
    {"sample-messages", "Messages", 173},
    {"sample-camera", "Camera", 12},
    {"sample-shortcuts", "Shortcuts", 1},
    {"sample-app-store", "App Store", 10},
    {"sample-podcasts", "Podcasts", 12},
    {"sample-mail", "Mail", 96},
    {"sample-files", "Files", 14},
    {"sample-contacts", "Contacts", 9},
    {"sample-clock", "Clock", 6},
    {"sample-health", "Health", 6},
    {"sample-wallet", "Wallet", 6},
    {"sample-news", "News", 5},
    {"sample-books", "Books", 5},
    {"sample-home", "Home", 4},
    {"sample-voice-memos", "Voice Memos", 3},
    {"sample-fitness", "Fitness", 4},
    {"sample-facetime", "FaceTime", 3},
    {"sample-maps", "Maps", 20},
    {"sample-weather", "Weather", 17},
    {"sample-phone", "Phone", 115},
    {"sample-browser", "Browser", 35},
    {"sample-settings", "Settings", 3},
    {"sample-calculator", "Calculator", 3},
    {"sample-translate", "Translate", 6},
    {"sample-stocks", "Stocks", 5},
    {"sample-tips", "Tips", 0},
    {"sample-measure", "Measure", 0},
    {"sample-find-my", "Find My", 8},
    {"sample-youtube", "YouTube", 19},
    {"sample-spotify", "Spotify", 17},
    {"sample-netflix", "Netflix", 10},
    {"sample-instagram", "Instagram", 15},
    {"sample-whatsapp", "WhatsApp", 13},
    {"sample-signal", "Signal", 0},
    {"sample-discord", "Discord", 8},
    {"sample-slack", "Slack", 6},
    {"sample-zoom", "Zoom", 5},
    {"sample-gmail", "Gmail", 22},
    {"sample-drive", "Drive", 9},
    {"sample-docs", "Docs", 4},
    {"sample-sheets", "Sheets", 3},
    {"sample-chatgpt", "ChatGPT", 12},
    {"sample-github", "GitHub", 0},
    {"sample-notion", "Notion", 0},
}};

// One placement of a sample page: kind, id, column, row, width, height.
struct SamplePlacement {
  Item::Kind kind;
  // A view is enough here, since the ids are string literals and last as long as the program.
  std::string_view id;
  int64_t column;
  int64_t row;
  // Apps and folders take a single cell, so only the widgets spell out a size.
  int64_t width = 1;
  int64_t height = 1;
};

// An intermediate form that `makeWalkthroughSampleLayout` turns into a visible model::Page.
struct SamplePage {
  std::string_view id;
  std::vector<SamplePlacement> placements;
};

constexpr Item::Kind kApp = Item::Kind::app;

// Cells count from 0 and must not overlap: the calendar widget at column 2, row 2 covers columns 2
// and 3 of rows 2 and 3, so no app stands there. The order of the entries matters as well, because
// `activityAppOrder` follows it and not the coordinates.
std::vector<SamplePage> samplePages() {
  return {
      {"sample-home-one",
       {{kApp, "sample-notes", 0, 0},
        {kApp, "sample-messages", 1, 0},
        {Item::Kind::folder, "sample-tools", 2, 0},
        {kApp, "sample-calendar", 3, 0},
        {kApp, "sample-photos", 0, 1},
        {kApp, "sample-music", 1, 1},
        {Item::Kind::widget, "sample-calendar-widget", 2, 2, 2, 2},
        {kApp, "sample-reminders", 0, 2},
        {kApp, "sample-podcasts", 1, 2},
        {kApp, "sample-camera", 0, 3}}},
      {"sample-home-two",
       {{kApp, "sample-mail", 0, 0},
        {kApp, "sample-files", 1, 0},
        {Item::Kind::widget, "sample-weather-widget", 2, 0, 2, 2},
        {kApp, "sample-clock", 1, 1},
        {kApp, "sample-health", 0, 2},
        {kApp, "sample-wallet", 1, 2},
        {kApp, "sample-news", 2, 2},
        {kApp, "sample-books", 0, 3},
        {kApp, "sample-home", 1, 3},
        {kApp, "sample-fitness", 2, 3},
        {kApp, "sample-contacts", 3, 3}}},
      {"sample-home-three",
       {{kApp, "sample-facetime", 2, 0},
        {kApp, "sample-shortcuts", 3, 0},
        {kApp, "sample-app-store", 2, 1},
        {kApp, "sample-translate", 3, 1},
        {kApp, "sample-stocks", 0, 2},
        {kApp, "sample-tips", 1, 2},
        {kApp, "sample-measure", 2, 2},
        {kApp, "sample-find-my", 3, 2}}},
      {"sample-home-four",
       {{kApp, "sample-youtube", 0, 0},
        {kApp, "sample-spotify", 1, 0},
        {kApp, "sample-netflix", 0, 1},
        {kApp, "sample-instagram", 1, 1},
        {kApp, "sample-whatsapp", 0, 2},
        {kApp, "sample-signal", 1, 2},
        {kApp, "sample-discord", 2, 2},
        {kApp, "sample-slack", 3, 2},
        {kApp, "sample-voice-memos", 0, 3}}},
      {"sample-home-five",
       {{kApp, "sample-zoom", 2, 0},
        {kApp, "sample-gmail", 3, 0},
        {kApp, "sample-drive", 2, 1},
        {kApp, "sample-docs", 3, 1},
        {kApp, "sample-sheets", 0, 2},
        {kApp, "sample-chatgpt", 1, 2},
        {kApp, "sample-github", 2, 2},
        {kApp, "sample-notion", 3, 2}}},
  };
}

// The order the synthetic activity walks the apps in: the Home pages' apps interleaved
// position by position across the pages, then the folders' apps, the Dock's and the App
// Bank's.
std::vector<std::string> activityAppOrder(const model::Layout& layout) {
  std::vector<std::vector<std::string>> pageApps;
  size_t longest = 0;
  for (const auto& page : *layout.pages) {
    auto& apps = pageApps.emplace_back();
    for (const auto& placement : *page.placements) {
      // Widgets have no launches of their own, and a folder's apps are added further down.
      if (placement.item.kind == Item::Kind::app) apps.push_back(placement.item.id);
    }
    longest = std::max(longest, apps.size());
  }
  std::vector<std::string> order;
  // Position 0 yields Notes, Mail, FaceTime, YouTube and Zoom, position 1 Messages, Files,
  // Shortcuts, Spotify and Gmail. A page that has run out is skipped until the fullest one, with
  // 10 apps, is done.
  for (size_t position = 0; position < longest; ++position) {
    for (const auto& apps : pageApps) {
      if (position < apps.size()) order.push_back(apps[position]);
    }
  }
  for (const auto& folder : layout.folders) {
    for (const auto& page : folder.pages) {
      for (const auto& slot : page) {
        // An empty slot holds no app.
        if (slot) order.push_back(*slot);
      }
    }
  }
  // The Dock's four apps join the 43 from the pages and the 2 from the folder, which makes the
  // catalogue's 49.
  for (const auto* items : {&layout.dock.get(), &layout.bank.get()}) {
    for (const auto& item : *items) {
      if (item.kind == Item::Kind::app) order.push_back(item.id);
    }
  }
  return order;
}

}  // namespace

std::span<const WalkthroughSampleApp> walkthroughSampleCatalog() { return kCatalog; }

const std::map<std::string, int64_t, std::less<>>& walkthroughSampleLaunchCounts() {
  // Built by the first call and shared afterwards; the language runs this initializer once even
  // when several threads arrive together. The transparent comparison allows a lookup by
  // string_view without building a string.
  static const auto counts = [] {
    std::map<std::string, int64_t, std::less<>> map;
    for (const auto& app : kCatalog) map.emplace(app.id, app.launches);
    return map;
  }();
  return counts;
}

std::string walkthroughSampleBundleIdentifier(std::string_view appID) {
  constexpr std::string_view kPrefix = "sample-";
  // The prefix is optional, so "sample-notes" and "notes" give the same identifier.
  if (appID.starts_with(kPrefix)) appID.remove_prefix(kPrefix.size());
  return std::string(kWalkthroughSampleBundlePrefix) + std::string(appID);
}

model::PreservedItem makeSampleWidget(std::string_view name) {
  model::PreservedItem widget;
  // Must match the id placed in `samplePages`: "calendar" becomes "sample-calendar-widget".
  widget.id = "sample-" + std::string(name) + "-widget";
  widget.reportedSize = "small";
  // The container is written the way `walkthroughSampleBundleIdentifier` writes an app's
  // identifier, so the calendar widget names the Calendar app as its owner.
  const plist::Dictionary element{
      {"iconType", plist::Value("custom")},
      {"elementType", plist::Value("widget")},
      {"containerBundleIdentifier", plist::Value(std::string(kWalkthroughSampleBundlePrefix) + std::string(name))},
  };
  try {
    widget.opaqueState = model::Bytes(plist::writeBinary(plist::Value(element)));
  } catch (const plist::PlistError&) {
    // A failed encoding costs the widget its state but not its place, since the layout still
    // refers to its id.
    widget.opaqueState = {};
  }
  return widget;
}

model::Layout makeWalkthroughSampleLayout() {
  std::vector<model::App> apps;
  apps.reserve(kCatalog.size());
  for (const auto& entry : kCatalog) {
    model::App app;
    app.id = std::string(entry.id);
    app.bundleIdentifier = walkthroughSampleBundleIdentifier(entry.id);
    app.displayName = std::string(entry.displayName);
    apps.push_back(std::move(app));
  }

  model::Folder tools;
  // The folder placement on the first page refers to this id. Maps and Weather must not stand on a
  // page as well, because the snapshot rejects an app it meets twice.
  tools.id = "sample-tools";
  tools.displayName = "Tools";
  tools.pages = {{std::string("sample-maps"), std::string("sample-weather")}};

  std::vector<model::Page> pages;
  for (const auto& samplePage : samplePages()) {
    std::vector<model::Placement> placements;
    for (const auto& p : samplePage.placements) {
      placements.push_back(model::Placement{Item{p.kind, std::string(p.id)},
                                            model::CellRect{p.column, p.row, p.width, p.height},
                                            model::PlacementOrigin::supplied});
    }
    pages.emplace_back(std::string(samplePage.id), model::PageVisibility::visible, std::move(placements),
                       model::Bytes());
  }

  std::vector<Item> dock{Item::app("sample-phone"), Item::app("sample-browser"), Item::app("sample-settings"),
                         Item::app("sample-calculator")};
  return model::Layout(model::Grid{4, 6}, 4, std::move(apps), {std::move(tools)},
                       {makeSampleWidget("calendar"), makeSampleWidget("weather")}, {}, std::move(pages),
                       std::move(dock), {}, model::Bytes(), std::nullopt);
}

const model::ImportedCustomization& walkthroughSampleCustomization() {
  // One instance serves both the layout reader and the activity, so the history always belongs to
  // the layout on show.
  static const model::ImportedCustomization customization{makeWalkthroughSampleLayout(), {}, std::nullopt};
  return customization;
}

activity::PhoneActivitySnapshot makeSampleActivitySnapshot(double now) {
  using Snapshot = activity::PhoneActivitySnapshot;
  const auto& layout = walkthroughSampleCustomization().layout;
  const auto& launchCounts = walkthroughSampleLaunchCounts();
  const std::vector<std::string> order = activityAppOrder(layout);

  // The built-in data always meets these; a change to it that breaks them is a mistake here.
  int64_t total = 0;
  int64_t maxCount = 0;
  std::set<std::string, std::less<>> seen;
  for (const auto& id : order) {
    const auto count = launchCounts.find(id);
    // Rejects an app that the catalogue does not know or that was met before. The size test after
    // the loop catches the reverse, a catalogue app with no place, so the order holds each
    // catalogue app exactly once.
    if (count == launchCounts.end() || !seen.insert(id).second) {
      throw std::logic_error("the sample activity's app order does not match its catalogue");
    }
    total += count->second;
    maxCount = std::max(maxCount, count->second);
  }
  // The total must exceed 1 because the step below divides by one less than it.
  if (seen.size() != launchCounts.size() || total <= 1) {
    throw std::logic_error("the sample activity's app order does not match its catalogue");
  }

  const auto n = static_cast<int64_t>(order.size());
  std::vector<int64_t> counts;
  std::vector<std::string> bundleIdentifiers;
  // Both lists run parallel to `order`, so one index finds an app's count and its identifier.
  for (const auto& id : order) {
    counts.push_back(launchCounts.find(id)->second);
    bundleIdentifiers.push_back(walkthroughSampleBundleIdentifier(id));
  }

  // Spreads the records evenly: 1186 records have 1185 gaps of about 2187 seconds, a little over
  // 36 minutes.
  const double step = 2591880.0 / static_cast<double>(total - 1);
  std::vector<Snapshot::Record> records;
  records.reserve(static_cast<size_t>(total));
  int64_t k = 0;
  // Each round gives one record to every app with launches left, so an app with c launches appears
  // in rounds 0 to c - 1. Shortcuts, with 1, appears in round 0 only, Notes in all 230.
  for (int64_t round = 0; round < maxCount; ++round) {
    // Shifts the starting app by 7 places a round, so that neighbouring rounds do not repeat one
    // sequence. With 49 apps, round 1 starts at index 7 and round 7 is back at 0.
    const int64_t offset = (7 * round) % std::max<int64_t>(n, 1);
    for (int64_t position = 0; position < n; ++position) {
      const auto index = static_cast<size_t>((position + offset) % n);
      if (counts[index] <= round) continue;
      // `k` supplies both the unique id and the time, so the records come out already sorted. The
      // first lies 2591940 seconds before `now`, one minute short of 30 days, and the last 60
      // seconds before it.
      records.push_back(Snapshot::Record{"sample-activity-" + std::to_string(k), bundleIdentifiers[index],
                                         now + step * static_cast<double>(k) - 2591940.0,
                                         Snapshot::EventKind::gainedFocus});
      ++k;
    }
  }

  Snapshot snapshot;
  snapshot.schemaVersion = 1;
  snapshot.importedAt = now;
  Snapshot::Source source;
  source.id = std::string(kWalkthroughSampleActivitySourceID);
  source.displayName = "iPhone";
  source.lastSyncedAt = now;
  source.records = std::move(records);
  source.completeness = Snapshot::Completeness::available;
  source.provenance = std::string(kWalkthroughSampleActivityProvenance);
  snapshot.sources.push_back(std::move(source));
  return snapshot;
}

exec::Task<model::ImportedCustomization> WorkspaceWalkthroughSampleReader::read() {
  // Hands out a copy, so a caller that changes its Read leaves the shared sample as it was.
  co_return walkthroughSampleCustomization();
}

activity::PhoneActivitySnapshot WorkspaceWalkthroughSampleActivityReader::discoverSources() const {
  // Discovery already carries the full history here. A later read builds it again from a new clock
  // value, so its times move on by the time in between.
  return makeSampleActivitySnapshot(now_());
}

activity::PhoneActivitySnapshot WorkspaceWalkthroughSampleActivityReader::readSnapshot(
    std::string_view sourceID) const {
  // The sample has a single source; another id fails with the error that tells the owner to select
  // an available source.
  if (sourceID != kWalkthroughSampleActivitySourceID) {
    throw activity::PhoneActivityReadError(activity::PhoneActivityReadError::Case::invalidSource);
  }
  return makeSampleActivitySnapshot(now_());
}

}  // namespace tessaloom::workspace
