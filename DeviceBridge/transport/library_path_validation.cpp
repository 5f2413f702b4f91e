/*
 * Turns a map of library names to paths into a NativePaths, throwing the same error whichever rule
 * a name or path breaks.
 */
#include "DeviceBridge/transport/library_path_validation.h"

#include "DeviceBridge/common/lexical_path.h"
#include "DeviceBridge/transport/transport_error.h"

namespace tessaloom::transport::detail {

namespace {

[[noreturn]] void refuse() { throw TransportError("The device library paths are invalid.", LIBRARY_PATHS_STAGE); }

const std::string& checked_path(const std::string& text) {
  if (text.empty() || text.find('\0') != std::string::npos) refuse();
  common::LexicalPath path(text);
  // A path that normalising would alter is refused, not rewritten, so the text returned is exactly
  // the caller's.
  if (path.str() != text || !path.is_absolute() || path.has_parent_reference()) refuse();
  if (!common::is_shared_object_name(path.name())) refuse();
  return text;
}

}  // namespace

NativePaths validate_paths(const common::LibraryPaths& libraries) {
  if (libraries.size() != 3) refuse();
  NativePaths paths;
  bool seen[3] = {false, false, false};
  for (const auto& [name, text] : libraries) {
    std::string* slot = nullptr;
    int index = 0;
    if (name == "imobiledevice") {
      slot = &paths.imobiledevice;
      index = 0;
    } else if (name == "usbmuxd") {
      slot = &paths.usbmuxd;
      index = 1;
    } else if (name == "plist") {
      slot = &paths.plist;
      index = 2;
    } else {
      refuse();
    }
    // With three entries, no unknown name and no repeat, all three slots are filled when the loop
    // ends.
    if (seen[index]) refuse();
    seen[index] = true;
    *slot = checked_path(text);
  }
  return paths;
}

}  // namespace tessaloom::transport::detail
