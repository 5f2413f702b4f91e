#include "DeviceBridge/customization/toolchain_record.h"

#include <fcntl.h>

#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

#include "DeviceBridge/common/private_file_reader.h"
#include "DeviceBridge/customization/read_failure.h"
#include "DeviceBridge/customization/record_json.h"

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
  if (!record || !is_schema_version_one(*record)) refuse_toolchain_record(TOOLCHAIN_RECORD_INVALID_MESSAGE);
  auto mode = record->find("mode");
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
    bytes = common::read_private_file(AT_FDCWD, path, {TOOLCHAIN_RECORD_MAXIMUM_BYTES, std::nullopt, true},
                                      TOOLCHAIN_RECORD_MESSAGES);
  } catch (const std::system_error&) {
    refuse_toolchain_record(TOOLCHAIN_RECORD_UNAVAILABLE_MESSAGE);
  }
  detail::check_toolchain_record_bytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace tessaloom::customization
