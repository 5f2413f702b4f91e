// The fixed texts, symbols and sizes of the workspace's own dialogs, and the About dialog's
// version line.
#pragma once

#include <string>

#include "platform/plist/PlistValue.h"

namespace tessaloom::ui::chrome {

// Every workspace dialog is this wide.
inline constexpr double kWorkspaceDialogWidth = 520;

struct WorkspaceMessageDialogContent {
  static constexpr const char* symbol = "info.circle";
  static constexpr const char* closeTitle = "Close";
};

struct WorkspaceConfirmationDialogContent {
  static constexpr const char* symbol = "exclamationmark.circle";
};

struct WorkspaceReadDeviceDialogContent {
  static constexpr double height = 310;
  static constexpr const char* title = "Choose an iPhone";
  static constexpr const char* symbol = "iphone";
  static constexpr const char* explanation =
      "Choose the USB-connected iPhone to read. Reading and previewing do not change its Home Screen.";
  static constexpr const char* pickerLabel = "Connected iPhone";
  static constexpr const char* cancelTitle = "Cancel";
  static constexpr const char* readTitle = "Read iPhone";
};

struct WorkspaceRestoreReadDialogContent {
  static constexpr double height = 430;
  static constexpr const char* title = "Restore a Read";
  static constexpr const char* symbol = "clock.arrow.circlepath";
  static constexpr const char* explanation =
      "Tessaloom keeps your last 5 Reads. Choose one to load it into your draft. Your iPhone doesn\u2019t change "
      "until you Apply.";
  static constexpr const char* emptyText = "No saved Reads yet. Each Read of your iPhone is saved here.";
  static constexpr const char* selectionSymbol = "checkmark";
  static constexpr const char* cancelTitle = "Cancel";
  static constexpr const char* restoreTitle = "Restore";
};

struct WorkspaceAboutDialogContent {
  static constexpr double height = 290;
  static constexpr const char* title = "About Tessaloom";
  static constexpr const char* name = "Tessaloom";
  static constexpr const char* summary = "Organize and review your iPhone Home Screen layout on your computer.";
  static constexpr const char* closeTitle = "Close";

  // "Version <short> (Build <build>)", or "Version <short>" when the dictionary holds no
  // build string; the short version is an em dash unless "CFBundleShortVersionString"
  // holds a string.
  static std::string versionLine(const plist::Dictionary& info);
};

// The panels' messages of the update controller are titled so.
struct WorkspaceUpdateMessageContent {
  static constexpr double height = 250;
  static constexpr const char* title = "Tessaloom Updates";
};

}  // namespace tessaloom::ui::chrome
