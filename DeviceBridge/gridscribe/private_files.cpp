#include "DeviceBridge/gridscribe/private_files.h"

#include <fcntl.h>

#include <string>

#include "DeviceBridge/common/lexical_path.h"
#include "DeviceBridge/gridscribe/module_constants.h"

namespace tessaloom::gridscribe::detail {
namespace {

const common::PrivateFileMessages& privateInputMessages() {
  static const common::PrivateFileMessages messages{
      .unavailable = PRIVATE_INPUT_UNAVAILABLE_MESSAGE,
      .failed_checks = PRIVATE_INPUT_FAILED_CHECKS_MESSAGE,
      .unexpected_permissions = PRIVATE_INPUT_PERMISSIONS_MESSAGE,
      .exceeds_limit = PRIVATE_INPUT_EXCEEDS_LIMIT_MESSAGE,
      .changed = PRIVATE_INPUT_CHANGED_MESSAGE,
      .raise = &raise_bridge_error,
  };
  return messages;
}

}  // namespace

std::vector<uint8_t> open_readonly(std::string_view path, const ReadonlyOptions& options,
                                   const common::ChunkObserver& after_chunk) {
  // The path in its normal form, as a path object would hold it: "a//b/" opens "a/b".
  const common::LexicalPath normal(path);
  // No file has a NUL byte in its name; the system call would read a shorter path.
  if (path.find('\0') != std::string_view::npos) throw BridgeError(PRIVATE_INPUT_UNAVAILABLE_MESSAGE);
  const common::PrivateFileRules rules{
      .maximum = options.limit,
      .required_mode = options.required_mode,
      .compare_ctime = true,
  };
  if (options.directory_fd) {
    return common::read_private_file(*options.directory_fd, normal.name(), rules, privateInputMessages(), after_chunk);
  }
  return common::read_private_file(AT_FDCWD, normal.str(), rules, privateInputMessages(), after_chunk);
}

}  // namespace tessaloom::gridscribe::detail
