// The application folder as the agent integration reads it, and the warning the setup page
// shows when the application runs from a place where client setup would not last.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/plist/PlistValue.h"

namespace tessaloom::agent {

// The application folder ("…/Tessaloom.app") and its Contents/Info.plist dictionary.
struct ApplicationBundle {
  std::filesystem::path path;
  // The information dictionary; empty when the folder has none or it cannot be read.
  plist::Dictionary info;

  // True when the folder's name ends in ".app".
  bool isApplicationBundle() const;

  // The folder of the running program: two folders above the executable (symbolic links
  // resolved) when Contents/Info.plist is there, else the executable's own folder with an
  // empty dictionary.
  static ApplicationBundle running();
  // The folder at `path`, reading path/Contents/Info.plist.
  static ApplicationBundle at(const std::filesystem::path& path);
};

// The information-dictionary key that marks a customer build whose location matters.
inline constexpr const char* kCustomerReadOnlyInfoKey = "TessaloomCustomerReadOnly";

inline constexpr const char* kAgentSetupLocationWarning =
    "Move Tessaloom to your Applications folder, then reopen it before setting up an AI client. Tessaloom is "
    "running from a temporary location, so the setup below would stop working.";

// The warning for a customer build (customerReadOnly) whose folder lies neither under
// "/Applications/" nor under homeDirectory + "/Applications/", or under one of them but
// inside an "/AppTranslocation/" path; none otherwise.
std::optional<std::string> agentSetupLocationWarning(const std::string& bundlePath, const std::string& homeDirectory,
                                                     bool customerReadOnly);
// The same for the running program's folder, the user's home folder and the folder's
// "TessaloomCustomerReadOnly" Bool (false when missing or not a Bool).
std::optional<std::string> agentSetupLocationWarning();

}  // namespace tessaloom::agent
