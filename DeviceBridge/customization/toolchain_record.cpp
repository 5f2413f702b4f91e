/*
 * Checks a toolchain record in two stages, first where it lies and then what it says.
 * check_toolchain_record opens the record's folder, has the folder chain checked, reads the file
 * through that open folder and hands the bytes to check_toolchain_record_bytes, which looks at
 * their form alone. Refusals go through refuse_toolchain_record, so they share one exception type
 * and category.
 */
#include "DeviceBridge/customization/toolchain_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

#include "DeviceBridge/common/private_file_reader.h"
#include "DeviceBridge/customization/read_failure.h"
#include "DeviceBridge/customization/record_json.h"
#include "platform/files/InstalledFileTrust.h"
#include "platform/files/UniqueFd.h"

namespace tessaloom::customization {
namespace {

[[noreturn]] void refuse_toolchain_record(const std::string& message) {
  throw ReadFailure(message, CATEGORY_CONFIGURATION);
}

const common::PrivateFileMessages TOOLCHAIN_RECORD_MESSAGES{
    TOOLCHAIN_RECORD_UNAVAILABLE_MESSAGE, TOOLCHAIN_RECORD_INVALID_MESSAGE, TOOLCHAIN_RECORD_INVALID_MESSAGE,
    TOOLCHAIN_RECORD_INVALID_MESSAGE,     TOOLCHAIN_RECORD_INVALID_MESSAGE, refuse_toolchain_record,
};

}  // namespace

namespace detail {

void check_toolchain_record_bytes(std::string_view bytes) {
  std::optional<nlohmann::json> record = parsed_object(bytes);
  // An empty result is refused first, so the lookups below can rely on having an object.
  if (!record || !is_schema_version_one(*record)) refuse_toolchain_record(TOOLCHAIN_RECORD_INVALID_MESSAGE);
  auto mode = record->find("mode");
  // The type is tested before get_ref, which throws the JSON library's own exception on a value
  // that is not a string.
  if (mode == record->end() || !mode->is_string() || mode->get_ref<const std::string&>() != TOOLCHAIN_READ_MODE) {
    refuse_toolchain_record(TOOLCHAIN_RECORD_INVALID_MESSAGE);
  }
  auto digest = record->find("runtimeReceiptSHA256");
  if (digest == record->end() || !digest->is_string() || !is_sha256_text(digest->get_ref<const std::string&>())) {
    refuse_toolchain_record(TOOLCHAIN_RECORD_INVALID_MESSAGE);
  }
}

}  // namespace detail

void check_toolchain_record(const std::string& path) {
  std::vector<uint8_t> bytes;
  try {
    // The record is shipped with the application: read from its folder, once that folder
    // and every one above it are found to be beyond the reach of other users.
    const std::filesystem::path file(path);
    // A bare name such as "record.json" has no parent path, so the current directory is opened
    // instead.
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    files::UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A path ending in a slash has no file name and is refused here.
    if (!directory.valid() || !file.has_filename()) refuse_toolchain_record(TOOLCHAIN_RECORD_UNAVAILABLE_MESSAGE);
    if (!files::isTrustedInstalledFolderChain(directory.get(), ::getuid())) {
      refuse_toolchain_record(TOOLCHAIN_RECORD_INVALID_MESSAGE);
    }
    // Reads through the descriptor that was just checked, so a folder put at the same path in the
    // meantime is not used.
    bytes = common::read_private_file(directory.get(), file.filename().string(),
                                      common::installed_file_rules(TOOLCHAIN_RECORD_MAXIMUM_BYTES),
                                      TOOLCHAIN_RECORD_MESSAGES);
  } catch (const std::system_error&) {
    refuse_toolchain_record(TOOLCHAIN_RECORD_UNAVAILABLE_MESSAGE);
  }
  detail::check_toolchain_record_bytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace tessaloom::customization
