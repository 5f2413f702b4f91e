// Every text the owner or an AI client can see that was first worded for another desktop
// system ("this Mac", "macOS", "Command-Z", Finder, System Settings, Full Disk Access,
// Application Support), next to its wording on this one. The texts themselves live beside
// the code that shows them; this table is the one list of them, and the tests hold each row
// to what its code says.
//
// The rules, applied the same way to every new text:
// - "this Mac" is "this computer", "your Mac" is "your computer", "your Mac’s" is "your
//   computer’s"; a draft kept on the computer is the "local draft";
// - "macOS" naming the running system is "the system" (or "system" before a noun), or is
//   left out where the sentence stands without it;
// - the Command key is Ctrl: "Command-Z" is "Ctrl+Z";
// - places that do not exist here are named as they are here: the activity store's read
//   permission is a file permission on ~/Library/Biome, the data folder is the XDG one,
//   and the Trust alert of a phone comes from the usbmuxd service.
// Texts about the phone ("iPhone", "iOS", the phone's own Screen Time and Apple Account)
// are the same everywhere and are not listed.
#pragma once

#include <span>
#include <string_view>

namespace tessaloom::ui::shell {

// One text. Where a long text (a tool description, a guide, a hint) changed in one
// sentence, the row holds that sentence. Two stand-ins mark what is filled in when the
// text is shown: "{version}" (the minimum system version) and "{data folder}" (the data
// folder, with "~" for the home folder).
struct PlatformWordingRow {
  std::string_view where;    // the component that shows it
  std::string_view earlier;  // as it was first worded
  std::string_view here;     // as it is shown on this system
};

// Every row, grouped by component.
std::span<const PlatformWordingRow> platformWording();

}  // namespace tessaloom::ui::shell
