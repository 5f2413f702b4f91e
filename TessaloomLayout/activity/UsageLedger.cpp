#include "TessaloomLayout/activity/UsageLedger.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <limits>
#include <new>

#include "TessaloomLayout/activity/UsageLedgerJson.h"
#include "platform/crypto/Uuid.h"
#include "platform/files/PrivateFiles.h"

namespace tessaloom::activity {

namespace {

using files::UniqueFd;
using Code = UsageLedgerError::Case;

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr char kBackupExcludedValue = '1';

[[noreturn]] void fail(Code code) { throw UsageLedgerError(code); }

// Lexical standardisation: drops empty and "." components, resolves ".." against the
// component before it (".." at the root stays at the root), no trailing slash. A relative
// path keeps its form and is refused when the directory is opened.
std::string standardise(const std::string& path) {
  if (path.empty() || path.front() != '/') return path;
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(std::move(part));
  }
  if (parts.empty()) return "/";
  std::string out;
  for (const auto& part : parts) out += "/" + part;
  return out;
}

std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Opens `name` in the ledger directory without following a link (mode 0600 when created)
// and checks it: a regular file owned by the effective user with one link, then sets its
// mode to 0600. An invalid descriptor means "missing" (allowMissing only). O_NONBLOCK
// keeps a FIFO planted under the name from blocking the open; it changes nothing for
// regular files or flock.
UniqueFd openFile(int directoryFd, const char* name, int flags, bool allowMissing) {
  const int openFlags = flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  UniqueFd fd(::openat(directoryFd, name, openFlags, 0600));
  if (!fd.valid()) {
    const int openError = errno;
    struct stat st;
    if (::fstatat(directoryFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      const int statError = errno;
      if (openError == ELOOP) fail(Code::unsafeStoreFile);
      if (allowMissing && openError == ENOENT && statError == ENOENT) return UniqueFd();
      fail(Code::storageUnavailable);
    }
    if (S_ISLNK(st.st_mode)) fail(Code::unsafeStoreFile);
    fd.reset(::openat(directoryFd, name, openFlags, 0600));
    if (!fd.valid()) fail(errno == ELOOP ? Code::unsafeStoreFile : Code::storageUnavailable);
  }
  try {
    files::checkRegularFile(fd.get(), {});
  } catch (const files::FileError& error) {
    // Only a failing fstat carries an error number; the rest are refusals.
    fail(error.errorNumber() != 0 ? Code::storageUnavailable : Code::unsafeStoreFile);
  }
  if (::fchmod(fd.get(), 0600) != 0) fail(Code::storageUnavailable);
  return fd;
}

// Holds the exclusive advisory lock on the lock file; unlocks before the file closes.
class FileLock {
 public:
  explicit FileLock(int directoryFd) : fd_(openFile(directoryFd, UsageLedger::kLockFileName, O_RDWR | O_CREAT, false)) {
    while (::flock(fd_.get(), LOCK_EX) != 0) {
      if (errno != EINTR) fail(Code::storageUnavailable);
    }
  }
  ~FileLock() { ::flock(fd_.get(), LOCK_UN); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  UniqueFd fd_;
};

void encodeInto(std::string& out, const UsageLedger::StoreFile& store) {
  nlohmann::json j = nlohmann::json::object();
  j["schemaVersion"] = store.schemaVersion;
  j["snapshot"] = toJson(store.snapshot);
  out = j.dump();  // compact; nlohmann::json keeps object keys sorted
}

std::optional<int64_t> integerOf(const nlohmann::json& v) {
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_float()) {
    // A whole number written with a fraction (2.0) still names that integer.
    const double d = v.get<double>();
    if (std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0) return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

}  // namespace

const char* rawValue(UsageLedger::BackupExclusionStatus status) {
  return status == UsageLedger::BackupExclusionStatus::verified ? "verified" : "unverified";
}

std::string encodeUsageLedgerStoreFile(const UsageLedger::StoreFile& store) {
  std::string out;
  try {
    encodeInto(out, store);
  } catch (const nlohmann::json::exception&) {
    fail(Code::storageUnavailable);
  }
  return out;
}

UsageLedger::StoreFile decodeUsageLedgerStoreFile(std::string_view text) {
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception&) {
    fail(Code::corruptStore);
  }
  if (!j.is_object()) fail(Code::corruptStore);
  // The version is read first: a store of another version is refused as such, whatever
  // form its snapshot has.
  auto version = j.find("schemaVersion");
  if (version == j.end()) fail(Code::corruptStore);
  const auto schemaVersion = integerOf(*version);
  if (!schemaVersion) fail(Code::corruptStore);
  if (*schemaVersion != 1) throw UsageLedgerError::unsupportedSchemaVersion(*schemaVersion);
  auto snapshot = j.find("snapshot");
  if (snapshot == j.end()) fail(Code::corruptStore);
  UsageLedger::StoreFile store;
  store.schemaVersion = *schemaVersion;
  try {
    store.snapshot = usageLedgerSnapshotFromJson(*snapshot);
  } catch (const UsageRecordDecodeError&) {
    fail(Code::corruptStore);
  } catch (const nlohmann::json::exception&) {
    fail(Code::corruptStore);
  }
  return store;
}

UsageLedger::UsageLedger(std::string directory) : directory_(standardise(directory)) {}

UsageLedger::BackupExclusionStatus UsageLedger::backupExclusionStatus() const {
  std::lock_guard lock(accessLock_);
  return backupExclusionStatusStorage_;
}

// Walks the path from "/" one component at a time, each opened relative to its parent
// without following a link, so no component can be a symbolic link.
UniqueFd UsageLedger::openDirectory(bool create) {
  const std::string& path = directory_;
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) fail(Code::unsafeDirectory);
  const std::vector<std::string> parts = components(path);
  if (parts.empty()) fail(Code::unsafeDirectory);

  UniqueFd current(::open("/", kDirectoryFlags));
  if (!current.valid()) fail(Code::storageUnavailable);

  bool createdFinal = false;
  for (size_t i = 0; i < parts.size(); ++i) {
    const char* name = parts[i].c_str();
    bool created = false;
    UniqueFd next(::openat(current.get(), name, kDirectoryFlags));
    if (!next.valid()) {
      const int openError = errno;
      struct stat st;
      if (::fstatat(current.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int statError = errno;
        if (openError != ENOENT || statError != ENOENT) fail(Code::storageUnavailable);
        if (!create) return UniqueFd();
        if (::mkdirat(current.get(), name, 0700) == 0) {
          created = true;
        } else if (errno != EEXIST) {
          fail(Code::storageUnavailable);
        }
      } else if (!S_ISDIR(st.st_mode)) {
        fail(Code::unsafeDirectory);
      }
      next.reset(::openat(current.get(), name, kDirectoryFlags));
      if (!next.valid()) fail(errno == ELOOP || errno == ENOTDIR ? Code::unsafeDirectory : Code::storageUnavailable);
      // Folders made here get exactly 0700, whatever the umask.
      if (created && i + 1 < parts.size() && ::fchmod(next.get(), 0700) != 0) fail(Code::storageUnavailable);
    }
    if (i + 1 == parts.size()) createdFinal = created;
    current = std::move(next);
  }

  struct stat st;
  if (::fstat(current.get(), &st) != 0) fail(Code::storageUnavailable);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) fail(Code::unsafeDirectory);
  if (createdFinal) {
    if (::fchmod(current.get(), 0700) != 0) fail(Code::storageUnavailable);
  } else if ((st.st_mode & 07777) != 0700) {
    fail(Code::unsafeDirectory);
  }
  applyBackupExclusion(current.get());
  return current;
}

// Marks the directory with the user extended attribute; never fails. Where the file
// system refuses user attributes the status stays unverified.
void UsageLedger::applyBackupExclusion(int directoryFd) {
  const auto isMarked = [directoryFd] {
    char value[2] = {};
    const ssize_t n = ::fgetxattr(directoryFd, kBackupExclusionAttribute, value, sizeof value);
    return n == 1 && value[0] == kBackupExcludedValue;
  };
  bool verified = isMarked();
  if (!verified && ::fsetxattr(directoryFd, kBackupExclusionAttribute, &kBackupExcludedValue, 1, 0) == 0) {
    verified = isMarked();
  }
  backupExclusionStatusStorage_ = verified ? BackupExclusionStatus::verified : BackupExclusionStatus::unverified;
}

UsageLedgerSnapshot UsageLedger::loadStoreFile(int directoryFd) {
  UniqueFd fd = openFile(directoryFd, kStoreFileName, O_RDONLY, true);
  if (!fd.valid()) return {};
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || st.st_size < 0 || static_cast<uintmax_t>(st.st_size) > kMaximumStoreBytes)
    fail(Code::unsafeStoreFile);

  std::vector<uint8_t> bytes;
  try {
    bytes = files::readToEnd(fd.get(), kMaximumStoreBytes, kStoreFileName);
  } catch (const files::FileError& error) {
    fail(error.errorCase() == files::FileErrorCode::TooLarge ? Code::unsafeStoreFile : Code::storageUnavailable);
  }

  StoreFile store =
      decodeUsageLedgerStoreFile(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  checkStoredContent(store.snapshot);
  return std::move(store.snapshot);
}

void UsageLedger::saveStoreFile(const UsageLedgerSnapshot& snapshot, int directoryFd) {
  const std::string bytes = encodeUsageLedgerStoreFile(StoreFile{1, snapshot});
  if (bytes.size() > kMaximumStoreBytes) fail(Code::storageUnavailable);

  std::string temporaryName;
  try {
    temporaryName = ".usage-ledger." + crypto::Uuid::random().text() + ".tmp";
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    fail(Code::storageUnavailable);
  }
  try {
    files::TemporaryFile temporary(directoryFd, temporaryName);
    temporary.write(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    temporary.setMode(0600);
    temporary.sync();
    temporary.renameOver(kStoreFileName);
    // The new store is in place even when this fails; the failure is still reported.
    files::fsyncDirectory(directoryFd, files::DirectorySync::required);
  } catch (const files::FileError&) {
    fail(Code::storageUnavailable);
  }
}

UsageLedgerSnapshot UsageLedger::snapshot() {
  std::lock_guard lock(accessLock_);
  const UniqueFd directory = openDirectory(false);
  if (!directory.valid()) return {};
  const FileLock fileLock(directory.get());
  return loadStoreFile(directory.get());
}

UsageLedgerIngestionResult UsageLedger::ingest(const std::vector<UsageDeviceIdentity>& devices,
                                               const std::vector<UsageSourceStatus>& sourceStatuses,
                                               const std::vector<UsageAppFact>& apps,
                                               const std::vector<UsageEvent>& events) {
  std::lock_guard lock(accessLock_);
  const UniqueFd directory = openDirectory(true);
  const FileLock fileLock(directory.get());

  UsageLedgerIngestionResult result;
  result.snapshot = loadStoreFile(directory.get());
  UsageLedgerSnapshot& merged = result.snapshot;
  mergeDevices(devices, merged.devices, result);
  mergeSourceStatuses(sourceStatuses, merged.sourceStatuses, merged.devices, result);
  mergeAppFacts(apps, merged.apps, merged.devices, result);
  mergeEvents(events, merged.events, merged.devices, result);
  sortCanonically(merged);

  const int64_t changes = result.insertedDeviceCount + result.insertedSourceStatusCount +
                          result.updatedSourceStatusCount + result.insertedAppFactCount + result.insertedEventCount;
  if (changes > 0) saveStoreFile(merged, directory.get());
  return result;
}

}  // namespace tessaloom::activity
