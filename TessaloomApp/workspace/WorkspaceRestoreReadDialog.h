// The rows of the chooser of a saved Read.
#pragma once

#include <string>

namespace tessaloom::workspace {

// The chooser of a saved Read to restore.
struct WorkspaceRestoreReadDialog {
  // One saved Read as listed.
  struct Row {
    std::string id;
    std::string title;       // when it was read
    std::string detail;      // its device name and how it relates to the phone loaded now
    bool available = false;  // a Read of the phone loaded now
    bool operator==(const Row&) const = default;
  };
};

}  // namespace tessaloom::workspace
