// The Guide: the page that explains, topic by topic, how to edit the layout with the pointer,
// how optimisation reads the owner's activity and how a layout is applied and restored. Its
// content is a constant list; some items carry a short looping clip or a still picture,
// both files in the application folder's Resources/HowTo.
//
// Here, with no Qt: the content, where its files are found, the rules of one row's clip
// (hover, click, keyboard focus) and the menu item that opens the page.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom::ui::shell {

struct WorkspaceGuideItem {
  // The item's heading; also its identity within its topic.
  std::string title;
  std::string text;
  // Base name of an MP4 clip in the HowTo folder.
  std::optional<std::string> clip;
  // A sentence describing what the clip shows, for assistive technology.
  std::optional<std::string> clipDescription;
  // Base name of a PNG picture in the HowTo folder.
  std::optional<std::string> still;

  bool operator==(const WorkspaceGuideItem&) const = default;

  // The clip's accessibility label: its description, else the item's title.
  const std::string& clipLabel() const { return clipDescription ? *clipDescription : title; }
};

struct WorkspaceGuideTopic {
  std::string title;
  std::vector<WorkspaceGuideItem> items;

  bool operator==(const WorkspaceGuideTopic&) const = default;
};

// The Guide's seven topics, in order.
const std::vector<WorkspaceGuideTopic>& workspaceGuideTopics();

// The page's own texts.
struct WorkspaceGuideText {
  static constexpr const char* title = "How to use Tessaloom";
  static constexpr const char* returnHint = "Return to your Home Screen draft.";
  static constexpr const char* replayWalkthrough = "Replay the walkthrough";
  static constexpr const char* introduction =
      "Edit the layout draft on your computer. Your iPhone changes only after you choose Apply to iPhone and "
      "confirm. Titles with a play icon show a short clip when you hover over or select them.";
  static constexpr const char* scrollIdentifier = "workspaceGuide.scroll";
  // A clip row's accessibility hint, while its clip is opened and otherwise.
  static constexpr const char* hidesClipHint = "Hides the clip.";
  static constexpr const char* showsClipHint = "Shows a short clip.";
  // The play/pause control of a clip that does not play by itself.
  static constexpr const char* playLabel = "Play";
  static constexpr const char* pauseLabel = "Pause";
  static constexpr const char* clipExtension = "mp4";
  static constexpr const char* stillExtension = "png";
};

// How long after a clip opens its row scrolls into view, and how long that scroll and the
// row's own change take (both are immediate under reduced motion).
inline constexpr std::chrono::milliseconds kGuideRevealDelay{180};
inline constexpr std::chrono::milliseconds kGuideRevealScrollDuration{200};
inline constexpr std::chrono::milliseconds kGuideRowAnimationDuration{150};

// The HowTo folder of the application folder at `applicationFolder`:
// Contents/Resources/HowTo.
std::filesystem::path guideResourcesFolder(const std::filesystem::path& applicationFolder);
// The HowTo folder of the running program's application folder, found once.
const std::filesystem::path& runningGuideResourcesFolder();

// The file `name`.`extension` in `folder`; none when there is no such regular file.
std::optional<std::filesystem::path> guideResourceURL(std::string_view name, std::string_view extension,
                                                      const std::filesystem::path& folder);
// The same in the running program's HowTo folder.
std::optional<std::filesystem::path> guideResourceURL(std::string_view name, std::string_view extension);

// What one row shows of its clip. The clip shows while the pointer is over the row, while
// it is opened by a click or from the keyboard, and while the row holds keyboard focus; an
// item without a clip never shows one.
struct WorkspaceGuideRowState {
  bool hasClip = false;
  bool hovered = false;
  bool opened = false;
  bool focused = false;

  bool showsClip() const { return hasClip && (hovered || opened || focused); }

  void pointerEntered() { hovered = true; }
  // Leaving closes a clip opened by a click too; one whose row holds focus stays shown.
  void pointerLeft() {
    hovered = false;
    opened = false;
  }
  // A click, or the keyboard on the focused row: toggles `opened` of a clip row.
  void activate() {
    if (hasClip) opened = !opened;
  }
  void setFocused(bool isFocused) { focused = hasClip && isFocused; }

  // The symbol beside the title of a clip row.
  const char* playSymbol() const { return showsClip() ? "play.circle.fill" : "play.circle"; }
  const char* activationHint() const {
    return opened ? WorkspaceGuideText::hidesClipHint : WorkspaceGuideText::showsClipHint;
  }
};

// The menu item that opens the Guide; disabled while there is nothing to open it with.
struct WorkspaceGuideMenuItem {
  static constexpr const char* title = WorkspaceGuideText::title;
  std::function<void()> openGuide;

  bool enabled() const { return static_cast<bool>(openGuide); }
  // Opens the Guide when enabled; nothing otherwise.
  void trigger() const {
    if (openGuide) openGuide();
  }
};

}  // namespace tessaloom::ui::shell
