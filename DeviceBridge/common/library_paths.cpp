#include "DeviceBridge/common/library_paths.h"

namespace tessaloom::common {

bool is_shared_object_name(std::string_view name) noexcept {
  if (name.substr(0, 3) != "lib") return false;
  // Some ".so" after "lib" and at least one character, followed only by ".N" groups.
  for (size_t at = name.find(".so", 4); at != std::string_view::npos; at = name.find(".so", at + 1)) {
    std::string_view rest = name.substr(at + 3);
    bool groups = true;
    while (!rest.empty() && groups) {
      size_t digits = 1;
      while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
      groups = rest[0] == '.' && digits > 1;
      rest.remove_prefix(digits);
    }
    if (groups) return true;
  }
  return false;
}

}  // namespace tessaloom::common
