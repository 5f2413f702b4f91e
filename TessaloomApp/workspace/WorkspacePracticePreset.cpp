/*
 * Supplies the app pair of the folder gesture from a function-local static, so callers share one
 * vector by reference.
 */
#include "TessaloomApp/workspace/WorkspacePracticePreset.h"

namespace tessaloom::workspace {

const std::vector<model::Item>& WorkspacePracticePreset::folderGestureApps() {
  static const std::vector<model::Item> apps{model::Item::app("sample-reminders"), model::Item::app("sample-podcasts")};
  return apps;
}

}  // namespace tessaloom::workspace
