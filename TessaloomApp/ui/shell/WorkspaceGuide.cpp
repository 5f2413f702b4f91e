/*
 * Holds the Guide's text as one constant list and turns the base names in it into files on disk.
 * makeTopics builds the list through three small helpers, which settle whether an item carries no
 * media, a clip with its description, or a still picture; workspaceGuideTopics keeps the result
 * for the rest of the run. The list stores only base names, so a caller passes a name and an
 * extension to guideResourceURL, which looks in the running program's HowTo folder and gives
 * nothing when the file is not there. The text itself depends on no file.
 */
#include "TessaloomApp/ui/shell/WorkspaceGuide.h"

#include <system_error>
#include <utility>

#include "TessaloomApp/agent/AgentSetupLocation.h"

namespace tessaloom::ui::shell {

namespace {

// The values follow the field order of WorkspaceGuideItem: title, text, clip, clipDescription,
// still. The last three share one type, so a swapped pair here or in the helpers below would still
// compile and put a name in the wrong field.
WorkspaceGuideItem plain(std::string title, std::string text) {
  return {std::move(title), std::move(text), std::nullopt, std::nullopt, std::nullopt};
}

// Asks for the description together with the clip, so that an item made here gives assistive
// technology a real sentence and clipLabel does not fall back on the title. All four parameters
// are strings, so the compiler cannot catch a wrong order: the base name comes third, the sentence
// fourth.
WorkspaceGuideItem withClip(std::string title, std::string text, std::string clip, std::string description) {
  return {std::move(title), std::move(text), std::move(clip), std::move(description), std::nullopt};
}

// The base name goes into the last field and clip stays empty, because the two kinds of media are
// looked up with different extensions, png for a still and mp4 for a clip.
WorkspaceGuideItem withStill(std::string title, std::string text, std::string still) {
  return {std::move(title), std::move(text), std::nullopt, std::nullopt, std::move(still)};
}

// A title identifies an item within its topic, so two items of one topic must not share one. Each
// clip or still name must match a file's base name exactly; a misspelt one compiles and shows up
// only as an empty result of guideResourceURL. The texts also quote labels and figures, such as
// Sync Phone Data, 30 days and 5 Reads, which nothing here derives, so a change to those elsewhere
// needs a change here too.
std::vector<WorkspaceGuideTopic> makeTopics() {
  // The elements of a braced list are const, so the vectors copy these strings and do not move
  // them. That cost is paid once, since workspaceGuideTopics keeps the result.
  return {
      {"Apps & widgets",
       {
           withClip("Move an app",
                    "Click an app to pick it up, move the pointer to an empty spot, then click to place it. You don't "
                    "need to hold the button down.",
                    "move-app",
                    "Facebook is picked up with a click, moved over empty spaces and placed with a second click."),
           withClip("Swap two apps",
                    "Click an app to pick it up, move it over another app, then click to swap them. No need to hold "
                    "the button down.",
                    "swap-apps", "Facebook is picked up and clicked onto Drive, and the two apps trade places."),
           plain("Move a widget",
                 "Click a widget to pick it up, move it to an empty area big enough for its full size, then click to "
                 "place it."),
           withClip("Select several items",
                    "Hold the button and drag a box over apps, folders or widgets, then release to pick them up "
                    "together.",
                    "select-several",
                    "A box is dragged over Facebook, Docs and Drive, and the three apps are placed together one row "
                    "down."),
           plain("Move a group",
                 "With a group picked up, move the pointer and click where the first item should go; the rest follow "
                 "to the right, then down."),
       }},
      {"Folders",
       {
           plain("Open a folder", "Double-click a folder to open it."),
           plain("Make a folder from the menu",
                 "Right-click an empty spot on a page, choose Create Folder, type a name and press Return, then click "
                 "where the folder should go."),
           withClip("Make a folder by double-clicking",
                    "Click an app to pick it up, then double-click another app to put both in a new folder.",
                    "folder-double-click",
                    "Facebook is picked up and Docs is double-clicked; a new folder opens holding both apps."),
           plain("Add apps to a folder",
                 "Click apps to pick them up, double-click the folder to open it, then click an empty slot."),
           withClip("Add a folder page",
                    "In an open folder, hold a picked-up app at the folder's right edge to add a page.", "folder-page",
                    "Mail is picked up and a folder is double-clicked open; holding Mail at the folder's right edge "
                    "adds a page, where Mail is placed."),
           plain("Rename a folder", "In an open folder, click its title, type a name and press Return."),
           plain("Close a folder", "Click an empty spot outside the folder, or press Escape."),
       }},
      {"App Bank",
       {
           withClip("Set items aside",
                    "Click an item to pick it up, then click the App Bank to set it aside. Later, click it in the Bank "
                    "and click where it should go.",
                    "app-bank",
                    "Phone is picked up from the Dock and clicked into the App Bank, then picked up from the Bank and "
                    "placed back in the Dock."),
       }},
      {"Pages",
       {
           withClip("Browse pages",
                    "Swipe left or right with two fingers on the trackpad, or click the arrows above the pages.",
                    "browse-pages",
                    "A two-finger swipe moves the row to the next page, and a second swipe moves it back."),
           plain("Add a page", "Hover over the gap between two pages and click +."),
           plain("Rename a page", "Click the name under a page, type a new name and press Return."),
           withClip("Reorder pages",
                    "Click an empty part of a page to pick it up, move the pointer, then click where the page should "
                    "go. You don't need to hold the button down.",
                    "reorder-pages",
                    "The first page is picked up by its empty background, moved after the second page and placed "
                    "with a click."),
       }},
      {"Editing",
       {
           plain("Cancel a move", "Press Escape while holding an item to put it back where it was."),
           plain("Undo", "Press Ctrl+Z or click Undo to reverse your last edit."),
       }},
      {"Optimization",
       {
           plain("Sync Phone Data",
                 "Click Sync Phone Data to load your iPhone's app opens and returns from the last 30 days. Tessaloom "
                 "reads the copy of this activity already synced to this computer, so recent use can lag; it doesn't "
                 "change your iPhone and keeps the activity only while the app is open. If the system needs your "
                 "permission first, Tessaloom shows how to allow it."),
           withStill("Read the swipe estimate",
                     "Estimated page swipes is how many Home Screen page swipes your last 30 days of activity would "
                     "take. Initial read is the layout read from your iPhone; Current layout is your draft, so a "
                     "lower Current number means fewer swipes. Opening a Dock app adds no swipe. It's a model of "
                     "your activity, not a measurement, and Current layout shows no estimate while an app you used "
                     "is in the App Bank.",
                     "optimization-panel"),
           plain("Preserve My Organization",
                 "Keeps the apps and folders on each page together, then reorders the pages and arranges apps within "
                 "each page to reduce swipes. You keep the same pages, and the Dock and widgets stay with them."),
           plain("Total Efficiency",
                 "Moves apps between pages and consolidates pages to minimize swipes, but never adds a swipe to save "
                 "a page. It may move supported widgets to valid spaces, keeping their size and setup, and it fills "
                 "a blank page you've named instead of removing it. Dock apps stay unless you turn off Keep Dock "
                 "apps unchanged in Settings."),
           plain("Which mode to choose",
                 "Choose Preserve My Organization when your pages already group apps the way you like; choose Total "
                 "Efficiency for the fewest swipes. Both keep folders intact and leave hidden pages unchanged."),
           plain("Optimize Layout",
                 "Optimize Layout changes only the draft on your computer, so you can review it, keep editing or "
                 "Undo. Place every App Bank item and close any open folder first."),
       }},
      {"Applying",
       {
           plain("Preview and Apply",
                 "Your draft is the preview. When it looks right, click Apply to iPhone and confirm; Tessaloom first "
                 "saves a private copy of your iPhone's current layout, then checks the result."),
           plain("Restore",
                 "To go back, choose Restore\u2026 from the \u2261 menu and pick one of your last 5 Reads. It puts "
                 "that layout back into the draft; apply it to return your iPhone to that layout. Apps added since "
                 "then wait in App Bank."),
       }},
  };
}

}  // namespace

const std::vector<WorkspaceGuideTopic>& workspaceGuideTopics() {
  // Built on the first call and then left unchanged, so callers may hold on to the reference, and
  // to references to single items, until the program ends.
  static const std::vector<WorkspaceGuideTopic> topics = makeTopics();
  return topics;
}

// Only joins names and does not look at the disk, so the result may be a folder that does not
// exist. "/opt/App" gives "/opt/App/Contents/Resources/HowTo"; an empty path would give the
// relative "Contents/Resources/HowTo", which is why runningGuideResourcesFolder tests for that
// case before calling this.
std::filesystem::path guideResourcesFolder(const std::filesystem::path& applicationFolder) {
  return applicationFolder / "Contents" / "Resources" / "HowTo";
}

const std::filesystem::path& runningGuideResourcesFolder() {
  // No folder at all (rather than one relative to the working folder) when the program's
  // own path is unknown.
  static const std::filesystem::path folder = [] {
    // The lambda runs on the first call only. Its answer, even an empty one, holds for the rest of
    // the run, and the application's path is not asked for again.
    const std::filesystem::path application = agent::ApplicationBundle::running().path;
    return application.empty() ? std::filesystem::path() : guideResourcesFolder(application);
  }();
  return folder;
}

std::optional<std::filesystem::path> guideResourceURL(std::string_view name, std::string_view extension,
                                                      const std::filesystem::path& folder) {
  // An empty folder would leave a bare file name, which the system resolves against the working
  // folder, and an empty name would leave just ".mp4". Both give none before the disk is touched,
  // so an unknown application path ends as a clip that is not found.
  if (name.empty() || folder.empty()) return std::nullopt;
  // The name is expected to be a plain base name, as in makeTopics: this join drops the folder
  // when its right side is an absolute path.
  std::filesystem::path file = folder / std::string(name);
  // += adds characters without a separator, so "move-app" and "mp4" give "move-app.mp4".
  // replace_extension would cut a name that holds a dot itself: "step.1" would become "step.mp4"
  // and not "step.1.mp4".
  file += ".";
  file += std::string(extension);
  std::error_code error;
  // This overload returns false on an error where the other would throw, so a folder that cannot
  // be read counts as a missing file. A directory of that name is turned down too, while a
  // symbolic link to a regular file passes.
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  return file;
}

std::optional<std::filesystem::path> guideResourceURL(std::string_view name, std::string_view extension) {
  // An empty remembered folder needs no test here, since the longer form answers none for it.
  return guideResourceURL(name, extension, runningGuideResourcesFolder());
}

}  // namespace tessaloom::ui::shell
