/*
 * Keeps one capture on disk in folders only the user can enter, going down from the reader root by
 * descriptor, so each step acts on a directory already opened. The root's descriptor comes first;
 * storing then finds or makes the evidence folder, makes the capture's own folder in it and writes
 * the file there. A root or evidence folder that is not private is reported in a different
 * category from storage that failed.
 */
#include "DeviceBridge/customization/capture_storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "DeviceBridge/common/private_directory.h"
#include "DeviceBridge/customization/read_failure.h"
#include "DeviceBridge/customization/read_run.h"
#include "platform/files/PrivateFiles.h"

namespace tessaloom::customization {
namespace {

constexpr mode_t PRIVATE_DIRECTORY_MODE = 0700;
constexpr mode_t CAPTURE_FILE_MODE = 0600;

[[noreturn]] void not_private(const std::string& message) { throw ReadFailure(message, CATEGORY_STORAGE_NOT_PRIVATE); }

[[noreturn]] void storage_failed() { throw ReadFailure(CAPTURE_STORAGE_FAILED_MESSAGE, CATEGORY_CAPTURE_STORAGE); }

// The mask 07777 includes the set-ID and sticky bits, so 0700 passes but 0750 and 01700 do not. It
// looks at the open descriptor, not a path, so the answer holds for the very directory that is
// used next.
bool is_private_directory(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) storage_failed();
  return S_ISDIR(status.st_mode) && status.st_uid == ::getuid() && (status.st_mode & 07777) == PRIVATE_DIRECTORY_MODE;
}

files::UniqueFd open_directory_at(int parent_fd, const std::string& name) {
  return files::UniqueFd(::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// LocalEvidence, opened or made; `created` tells which.
files::UniqueFd evidence_folder(int reader_root_fd, bool& created) {
  created = false;
  files::UniqueFd fd = open_directory_at(reader_root_fd, EVIDENCE_FOLDER_NAME);
  if (!fd.valid() && errno == ENOENT) {
    if (::mkdirat(reader_root_fd, EVIDENCE_FOLDER_NAME, PRIVATE_DIRECTORY_MODE) == 0) {
      // EEXIST means another process made the folder after the first open. `created` then stays
      // false, so the folder is not changed and must already be private.
      created = true;
    } else if (errno != EEXIST) {
      storage_failed();
    }
    fd = open_directory_at(reader_root_fd, EVIDENCE_FOLDER_NAME);
  }
  // A symbolic link or anything else that is no directory stands where the folder goes.
  if (!fd.valid() && (errno == ELOOP || errno == ENOTDIR)) not_private(EVIDENCE_FOLDER_NOT_PRIVATE_MESSAGE);
  if (!fd.valid()) storage_failed();
  // Only a folder made here gets its mode set (the umask may have narrowed it); one that
  // was there must already be private.
  if (created && ::fchmod(fd.get(), PRIVATE_DIRECTORY_MODE) != 0) storage_failed();
  if (!is_private_directory(fd.get())) not_private(EVIDENCE_FOLDER_NOT_PRIVATE_MESSAGE);
  return fd;
}

void write_capture_file(int capture_fd, std::span<const uint8_t> bytes) {
  files::TemporaryFile temporary(capture_fd, std::string(".") + CAPTURE_FILE_NAME + ".tmp");
  temporary.setMode(CAPTURE_FILE_MODE);
  temporary.write(bytes);
  // The bytes are synced before the rename, so that after a crash the final name does not stand
  // for a partly written file; the directory sync afterwards makes the name itself last.
  temporary.sync();
  temporary.close();
  temporary.renameWithoutReplacing(CAPTURE_FILE_NAME);
  files::fsyncDirectory(capture_fd);
}

}  // namespace

files::UniqueFd open_reader_root(const std::string& path) {
  return common::open_private_directory(path, PRIVATE_DIRECTORY_MODE,
                                        {READER_ROOT_UNAVAILABLE_MESSAGE, READER_ROOT_NOT_PRIVATE_MESSAGE,
                                         [](const std::string& message) { not_private(message); }});
}

void store_capture(int reader_root_fd, const std::string& folder, std::span<const uint8_t> bytes) {
  bool created_evidence = false;
  files::UniqueFd evidence = evidence_folder(reader_root_fd, created_evidence);
  try {
    if (created_evidence) files::fsyncDirectory(reader_root_fd);
  } catch (const files::FileError&) {
    storage_failed();
  }

  // A folder that already exists fails here, before `discard` is defined, so an earlier capture
  // under the same name is never removed.
  if (::mkdirat(evidence.get(), folder.c_str(), PRIVATE_DIRECTORY_MODE) != 0) storage_failed();
  files::UniqueFd capture;
  // Takes back what this call made: the capture file and then the folder, which is
  // removed only once it is empty.
  auto discard = [&]() noexcept {
    if (capture.valid()) ::unlinkat(capture.get(), CAPTURE_FILE_NAME, 0);
    ::unlinkat(evidence.get(), folder.c_str(), AT_REMOVEDIR);
  };
  try {
    capture = open_directory_at(evidence.get(), folder);
    if (!capture.valid() || ::fchmod(capture.get(), PRIVATE_DIRECTORY_MODE) != 0 ||
        !is_private_directory(capture.get())) {
      // Thrown inside the try on purpose: the handler below runs `discard` and then raises the
      // same failure again.
      storage_failed();
    }
    write_capture_file(capture.get(), bytes);
    files::fsyncDirectory(evidence.get());
  } catch (const std::bad_alloc&) {
    discard();
    throw;
  } catch (const std::exception&) {
    discard();
    storage_failed();
  }
}

}  // namespace tessaloom::customization
