/*
 * Fixes the guide's content and behaviour: the exact wording and order of its topics, the lookup
 * of clip and still files, the state of a row, and the menu item. The content test walks the
 * topics and their items side by side with one flat table, so a change to the guide's text needs
 * the same change in the table. The other tests use no window: files live in a temporary folder,
 * row events are letters replayed into a state object, and the menu item calls a counter.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/shell/WorkspaceGuide.h"
#include "test-support/TempDir.h"

namespace tessaloom::ui::shell {
namespace {

// Lets the table write nullptr for an absent value. The check is needed because building a
// std::string from a null pointer is undefined.
std::optional<std::string> given(const char* text) { return text ? std::optional<std::string>(text) : std::nullopt; }

TEST(WorkspaceGuide, TheTopicsAndTheirItemsReadExactlyAsWrittenInOrder) {
  struct Row {
    const char* topic;
    const char* title;
    const char* text;
    const char* clip;
    const char* clipDescription;
    const char* still;
  };
  // One row per item, in the order shown, with the topic repeated on each. The clip and still
  // columns hold resource names without an extension; the lookup test below finds move-app as an
  // mp4 and optimization-panel as a png.
  const Row expected[] = {
      {"Apps & widgets", "Move an app",
       "Click an app to pick it up, move the pointer to an empty spot, then click to place it. You don't need to hold "
       "the button down.",
       "move-app", "Facebook is picked up with a click, moved over empty spaces and placed with a second click.",
       nullptr},
      {"Apps & widgets", "Swap two apps",
       "Click an app to pick it up, move it over another app, then click to swap them. No need to hold the button "
       "down.",
       "swap-apps", "Facebook is picked up and clicked onto Drive, and the two apps trade places.", nullptr},
      {"Apps & widgets", "Move a widget",
       "Click a widget to pick it up, move it to an empty area big enough for its full size, then click to place it.",
       nullptr, nullptr, nullptr},
      {"Apps & widgets", "Select several items",
       "Hold the button and drag a box over apps, folders or widgets, then release to pick them up together.",
       "select-several",
       "A box is dragged over Facebook, Docs and Drive, and the three apps are placed together one row down.", nullptr},
      {"Apps & widgets", "Move a group",
       "With a group picked up, move the pointer and click where the first item should go; the rest follow to the "
       "right, then down.",
       nullptr, nullptr, nullptr},
      {"Folders", "Open a folder", "Double-click a folder to open it.", nullptr, nullptr, nullptr},
      {"Folders", "Make a folder from the menu",
       "Right-click an empty spot on a page, choose Create Folder, type a name and press Return, then click where the "
       "folder should go.",
       nullptr, nullptr, nullptr},
      {"Folders", "Make a folder by double-clicking",
       "Click an app to pick it up, then double-click another app to put both in a new folder.", "folder-double-click",
       "Facebook is picked up and Docs is double-clicked; a new folder opens holding both apps.", nullptr},
      {"Folders", "Add apps to a folder",
       "Click apps to pick them up, double-click the folder to open it, then click an empty slot.", nullptr, nullptr,
       nullptr},
      {"Folders", "Add a folder page",
       "In an open folder, hold a picked-up app at the folder's right edge to add a page.", "folder-page",
       "Mail is picked up and a folder is double-clicked open; holding Mail at the folder's right edge adds a page, "
       "where Mail is placed.",
       nullptr},
      {"Folders", "Rename a folder", "In an open folder, click its title, type a name and press Return.", nullptr,
       nullptr, nullptr},
      {"Folders", "Close a folder", "Click an empty spot outside the folder, or press Escape.", nullptr, nullptr,
       nullptr},
      {"App Bank", "Set items aside",
       "Click an item to pick it up, then click the App Bank to set it aside. Later, click it in the Bank and click "
       "where it should go.",
       "app-bank",
       "Phone is picked up from the Dock and clicked into the App Bank, then picked up from the Bank and placed back "
       "in the Dock.",
       nullptr},
      {"Pages", "Browse pages",
       "Swipe left or right with two fingers on the trackpad, or click the arrows above the pages.", "browse-pages",
       "A two-finger swipe moves the row to the next page, and a second swipe moves it back.", nullptr},
      {"Pages", "Add a page", "Hover over the gap between two pages and click +.", nullptr, nullptr, nullptr},
      {"Pages", "Rename a page", "Click the name under a page, type a new name and press Return.", nullptr, nullptr,
       nullptr},
      {"Pages", "Reorder pages",
       "Click an empty part of a page to pick it up, move the pointer, then click where the page should go. You don't "
       "need to hold the button down.",
       "reorder-pages",
       "The first page is picked up by its empty background, moved after the second page and placed with a click.",
       nullptr},
      {"Editing", "Cancel a move", "Press Escape while holding an item to put it back where it was.", nullptr, nullptr,
       nullptr},
      {"Editing", "Undo", "Press Ctrl+Z or click Undo to reverse your last edit.", nullptr, nullptr, nullptr},
      {"Optimization", "Sync Phone Data",
       "Click Sync Phone Data to load your iPhone's app opens and returns from the last 30 days. Tessaloom reads the "
       "copy of this activity already synced to this computer, so recent use can lag; it doesn't change your iPhone "
       "and keeps the activity only while the app is open. If the system needs your permission first, Tessaloom "
       "shows how to allow it.",
       nullptr, nullptr, nullptr},
      {"Optimization", "Read the swipe estimate",
       "Estimated page swipes is how many Home Screen page swipes your last 30 days of activity would take. Initial "
       "read is the layout read from your iPhone; Current layout is your draft, so a lower Current number means fewer "
       "swipes. Opening a Dock app adds no swipe. It's a model of your activity, not a measurement, and Current "
       "layout shows no estimate while an app you used is in the App Bank.",
       nullptr, nullptr, "optimization-panel"},
      {"Optimization", "Preserve My Organization",
       "Keeps the apps and folders on each page together, then reorders the pages and arranges apps within each page "
       "to reduce swipes. You keep the same pages, and the Dock and widgets stay with them.",
       nullptr, nullptr, nullptr},
      {"Optimization", "Total Efficiency",
       "Moves apps between pages and consolidates pages to minimize swipes, but never adds a swipe to save a page. It "
       "may move supported widgets to valid spaces, keeping their size and setup, and it fills a blank page you've "
       "named instead of removing it. Dock apps stay unless you turn off Keep Dock apps unchanged in Settings.",
       nullptr, nullptr, nullptr},
      {"Optimization", "Which mode to choose",
       "Choose Preserve My Organization when your pages already group apps the way you like; choose Total Efficiency "
       "for the fewest swipes. Both keep folders intact and leave hidden pages unchanged.",
       nullptr, nullptr, nullptr},
      {"Optimization", "Optimize Layout",
       "Optimize Layout changes only the draft on your computer, so you can review it, keep editing or Undo. Place "
       "every App Bank item and close any open folder first.",
       nullptr, nullptr, nullptr},
      {"Applying", "Preview and Apply",
       "Your draft is the preview. When it looks right, click Apply to iPhone and confirm; Tessaloom first saves a "
       "private copy of your iPhone's current layout, then checks the result.",
       nullptr, nullptr, nullptr},
      {"Applying", "Restore",
       "To go back, choose Restore\xE2\x80\xA6 from the \xE2\x89\xA1 menu and pick one of your last 5 Reads. It puts "
       "that layout back into the draft; apply it to return your iPhone to that layout. Apps added since then wait "
       "in App Bank.",
       nullptr, nullptr, nullptr},
  };

  std::vector<std::string> expectedTopics;
  for (const Row& row : expected) {
    // Folds neighbouring rows of one topic into a single entry, so the five Apps & widgets rows
    // give one title. A topic that came back further down would be listed a second time and fail
    // the comparison with the guide.
    if (expectedTopics.empty() || expectedTopics.back() != row.topic) expectedTopics.emplace_back(row.topic);
  }
  std::vector<std::string> topics;
  // Runs on across topics instead of restarting, which ties each item to its place in the whole
  // guide.
  size_t index = 0;
  for (const WorkspaceGuideTopic& topic : workspaceGuideTopics()) {
    topics.push_back(topic.title);
    for (const WorkspaceGuideItem& item : topic.items) {
      // Stops the test before the table is read past its end when the guide has more items than
      // rows. Too few items are caught by the count after the loops.
      ASSERT_LT(index, std::size(expected)) << item.title;
      const Row& row = expected[index++];
      SCOPED_TRACE(row.title);
      EXPECT_EQ(topic.title, row.topic);
      EXPECT_EQ(item.title, row.title);
      EXPECT_EQ(item.text, row.text);
      // Compares optionals, so an empty string in the guide does not pass for an absent clip.
      EXPECT_EQ(item.clip, given(row.clip));
      EXPECT_EQ(item.clipDescription, given(row.clipDescription));
      EXPECT_EQ(item.still, given(row.still));
    }
  }
  EXPECT_EQ(index, std::size(expected));
  // Also catches a topic without items, which the inner loop would pass over.
  EXPECT_EQ(topics, expectedTopics);
  EXPECT_EQ(std::string(WorkspaceGuideText::introduction),
            "Edit the layout draft on your computer. Your iPhone changes only after you choose Apply to iPhone and "
            "confirm. Titles with a play icon show a short clip when you hover over or select them.");
  // A clip's label is its description, else the item's title.
  const WorkspaceGuideItem& moveApp = workspaceGuideTopics()[0].items[0];
  // The first table row has already established that this item has a description, so it can be
  // dereferenced.
  EXPECT_EQ(moveApp.clipLabel(), *moveApp.clipDescription);
  // Has a clip but neither description nor still, which leaves the title as the label.
  const WorkspaceGuideItem undescribed{"Move an app", "Text.", "move-app", std::nullopt, std::nullopt};
  EXPECT_EQ(undescribed.clipLabel(), "Move an app");
}

TEST(WorkspaceGuide, ResourcesAreRegularFilesOfTheirNameAndExtensionInTheHowToFolder) {
  testing::TempDir application;
  const std::filesystem::path folder = guideResourcesFolder(application.path());
  // Only the path is worked out at this point; nothing exists below the application folder until
  // the next line creates it.
  EXPECT_EQ(folder, application.path() / "Contents" / "Resources" / "HowTo");
  // Creates the HowTo folder along the way, and in it a folder that bears a clip's full file name.
  // The lookup has to refuse it because it is not a regular file, even though the path exists.
  std::filesystem::create_directories(folder / "folder-page.mp4");
  testing::writeFile(folder / "move-app.mp4", "clip");
  testing::writeFile(folder / "optimization-panel.png", "still");

  struct Case {
    const char* name;
    const char* extension;
    bool found;
  };
  // Name and extension must match together: move-app exists only as mp4, so asking for its png
  // finds nothing. An empty name finds nothing either.
  const Case cases[] = {
      {"move-app", "mp4", true},   {"optimization-panel", "png", true}, {"move-app", "png", false},
      {"swap-apps", "mp4", false}, {"folder-page", "mp4", false},       {"", "mp4", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "." + c.extension);
    const std::optional<std::filesystem::path> url = guideResourceURL(c.name, c.extension, folder);
    EXPECT_EQ(url.has_value(), c.found);
    if (url) {
      EXPECT_EQ(*url, folder / (std::string(c.name) + "." + c.extension));
    }
  }
  // No folder finds nothing, even where the working folder holds such a file.
  EXPECT_EQ(guideResourceURL("move-app", "mp4", std::filesystem::path()), std::nullopt);
}

TEST(WorkspaceGuide, ARowShowsItsClipWhileHoveredOpenedOrFocusedAndLeavingClosesAClickedOne) {
  // Events: e enters, l leaves, c clicks (or the keyboard activates), f focuses, b blurs.
  struct Case {
    const char* events;
    bool hasClip;
    bool showsClip;
    bool opened;
  };
  // A row with a clip shows it while at least one of three things holds: the pointer is over it,
  // it has focus, or it was opened by a click. Leaving clears the opened state, but losing focus
  // does not. So fecl ends closed yet still shown through focus, fcb stays shown because it is
  // open, and fccb shows nothing, as the second click closed it and the blur took away the last
  // reason. Without a clip, activating does not even set opened.
  const Case cases[] = {
      {"", true, false, false},
      {"e", true, true, false},
      {"el", true, false, false},
      // A click keeps the clip open under the pointer; a second one closes it only once
      // the pointer is gone too.
      {"ec", true, true, true},
      {"ecc", true, true, false},
      {"ecl", true, false, false},
      // Focus keeps it through the pointer leaving.
      {"fel", true, true, false},
      {"fecl", true, true, false},
      {"f", true, true, false},
      {"fc", true, true, true},
      {"fcb", true, true, true},
      {"fccb", true, false, false},
      {"fb", true, false, false},
      // An item without a clip never shows one.
      {"e", false, false, false},
      {"ec", false, false, false},
      {"fc", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.events) + (c.hasClip ? " with a clip" : " without a clip"));
    // A new state for each case, so every string of events starts unhovered, unfocused and closed.
    WorkspaceGuideRowState state;
    state.hasClip = c.hasClip;
    for (const char* event = c.events; *event != '\0'; ++event) {
      // A new event letter in the table needs its own case here.
      switch (*event) {
        case 'e': state.pointerEntered(); break;
        case 'l': state.pointerLeft(); break;
        case 'c': state.activate(); break;
        case 'f': state.setFocused(true); break;
        case 'b': state.setFocused(false); break;
      }
    }
    EXPECT_EQ(state.showsClip(), c.showsClip);
    EXPECT_EQ(state.opened, c.opened);
    // The symbol follows whether the clip is visible, while the hint follows whether it was
    // opened. They can differ: after f alone the symbol is filled, yet the hint still offers to
    // show the clip, because activating would open it.
    EXPECT_STREQ(state.playSymbol(), c.showsClip ? "play.circle.fill" : "play.circle");
    EXPECT_STREQ(state.activationHint(), c.opened ? "Hides the clip." : "Shows a short clip.");
  }
}

TEST(WorkspaceGuide, TheMenuItemOpensTheGuideOnlyWhenGivenAWayToOpenIt) {
  // Made without an action, so it must report itself disabled, and triggering it must simply
  // return.
  WorkspaceGuideMenuItem absent;
  EXPECT_STREQ(WorkspaceGuideMenuItem::title, "How to use Tessaloom");
  EXPECT_FALSE(absent.enabled());
  absent.trigger();

  int opened = 0;
  // Being const, it shows that enabled() and trigger() can both be called on an item that may not
  // be changed.
  const WorkspaceGuideMenuItem given{[&opened] { ++opened; }};
  EXPECT_TRUE(given.enabled());
  given.trigger();
  // Exactly one call: asking enabled() must not run the action, and trigger() must run it once.
  EXPECT_EQ(opened, 1);
}

}  // namespace
}  // namespace tessaloom::ui::shell
