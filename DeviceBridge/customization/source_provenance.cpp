/*
 * Checks the files of one directory against the SHA-256 digests that the directory's own record
 * lists. The directory is opened once, and the record and every module are then read relative to
 * that descriptor, so renaming the path meanwhile cannot mix two directories. The whole record is
 * parsed before the first module is hashed, so a malformed last entry is reported ahead of a
 * mismatch in the first.
 */
#include "DeviceBridge/customization/source_provenance.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <span>
#include <system_error>

#include "DeviceBridge/common/private_file_reader.h"
#include "DeviceBridge/customization/read_failure.h"
#include "DeviceBridge/customization/record_json.h"
#include "platform/crypto/Sha256.h"
#include "platform/files/InstalledFileTrust.h"
#include "platform/files/UniqueFd.h"

namespace tessaloom::customization {
namespace {

// Also handed to the file reader in both message tables below, so that its refusals carry the same
// type and category as the checks made here.
[[noreturn]] void refuse(const std::string& message) { throw ReadFailure(message, CATEGORY_CONFIGURATION); }

const common::PrivateFileMessages RECORD_MESSAGES{
    SOURCE_RECORD_UNAVAILABLE_MESSAGE, SOURCE_RECORD_INVALID_MESSAGE, SOURCE_RECORD_INVALID_MESSAGE,
    SOURCE_RECORD_INVALID_MESSAGE,     SOURCE_RECORD_INVALID_MESSAGE, refuse,
};

// One text in every slot: whichever file rule a module breaks, the user reads it as a mismatch.
const common::PrivateFileMessages MODULE_MESSAGES{
    SOURCE_MODULE_MISMATCH_MESSAGE, SOURCE_MODULE_MISMATCH_MESSAGE, SOURCE_MODULE_MISMATCH_MESSAGE,
    SOURCE_MODULE_MISMATCH_MESSAGE, SOURCE_MODULE_MISMATCH_MESSAGE, refuse,
};

// A name that stays inside the directory it is opened from.
bool is_plain_file_name(std::string_view name) noexcept {
  // The NUL test matters because JSON can carry one as an escape: a name of "a.so", NUL and "x"
  // would be opened as "a.so" by a call that takes a C string.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// The view borrows the vector's bytes, so the vector must outlive it.
std::string_view as_text(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

namespace detail {

std::vector<std::pair<std::string, std::string>> parse_source_record(std::string_view bytes) {
  std::optional<nlohmann::json> record = parsed_object(bytes);
  if (!record || !is_schema_version_one(*record)) refuse(SOURCE_RECORD_INVALID_MESSAGE);
  auto digests = record->find("sourceSHA256");
  // An empty map is refused, as it would otherwise pass with no module checked.
  if (digests == record->end() || !digests->is_object() || digests->empty()) refuse(SOURCE_RECORD_INVALID_MESSAGE);
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& [name, digest] : digests->items()) {
    // The string test must stay ahead of get_ref, which throws the JSON library's own type error
    // for a number or an object.
    if (!is_plain_file_name(name) || !digest.is_string() || !is_sha256_text(digest.get_ref<const std::string&>())) {
      refuse(SOURCE_RECORD_INVALID_MESSAGE);
    }
    entries.emplace_back(name, digest.get<std::string>());
  }
  return entries;
}

}  // namespace detail

void source_provenance(std::string_view /*label*/, bool require_source_record, const std::string& worker_directory) {
  try {
    files::UniqueFd directory(::open(worker_directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.valid()) refuse(SOURCE_RECORD_UNAVAILABLE_MESSAGE);
    struct stat status {};
    // A link is not followed, so a dangling one counts as a present record and goes on to the
    // checks below.
    if (::fstatat(directory.get(), SOURCE_RECORD_NAME, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      // Just ENOENT is excused: a record that cannot be examined for another reason is a failure
      // even when it is optional.
      if (errno == ENOENT && !require_source_record) return;
      refuse(SOURCE_RECORD_UNAVAILABLE_MESSAGE);
    }
    // The modules run as the user: no one else may have been able to change the folder
    // they lie in or any folder above it.
    if (!files::isTrustedInstalledFolderChain(directory.get(), ::getuid())) refuse(SOURCE_RECORD_INVALID_MESSAGE);
    std::vector<uint8_t> record =
        common::read_private_file(directory.get(), SOURCE_RECORD_NAME,
                                  common::installed_file_rules(SOURCE_RECORD_MAXIMUM_BYTES), RECORD_MESSAGES);
    // Each module is hashed as it is read: the digest is all that is kept of it.
    for (const auto& [name, digest] : detail::parse_source_record(as_text(record))) {
      crypto::Sha256 hash;
      common::stream_private_file(directory.get(), name, common::installed_file_rules(MODULE_FILE_MAXIMUM_BYTES),
                                  MODULE_MESSAGES, [&hash](std::span<const uint8_t> chunk) { hash.update(chunk); });
      if (crypto::hexDigest(hash.finish()) != digest) refuse(SOURCE_MODULE_MISMATCH_MESSAGE);
    }
  } catch (const std::system_error&) {
    refuse(SOURCE_RECORD_UNAVAILABLE_MESSAGE);
  }
}

std::string module_directory() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&module_directory), &info) == 0 || info.dli_fname == nullptr) return ".";
  std::string path = info.dli_fname;
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // "/opt/w/a.so" gives "/opt/w". For "/a.so" the slash is at 0 and the cut would be empty, so the
  // root is named outright.
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace tessaloom::customization
