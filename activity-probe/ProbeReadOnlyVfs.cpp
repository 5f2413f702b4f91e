// The guards between SQLite and the activity store's database: a private VFS that opens only
// the probed database and its write-ahead log, read-only, and counts every read against the
// budgets; the authorizer's allow-list; and the progress handler's time and instruction budgets.
//
// Below the probe's VFS the default (unix) VFS makes its own system calls, and some of them
// change files whatever the open flags say: run as root it hands the write-ahead log and the
// shared-memory file to the database's owner (fchown), it gives an empty side file the
// database's mode (fchmod), and a writer's paths truncate, write, create and remove. The
// probe replaces every such call in the unix VFS's table of overridable system calls (once,
// at registration); the replacement refuses while the probe's VFS is forwarding to the
// default VFS on the calling thread and passes the call through otherwise, so every other
// SQLite connection of the process is untouched.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <mutex>

#include "activity-probe/ProbeInternal.h"

namespace tessaloom::probe {

namespace {

// In front of the default VFS's file object.
struct ProbeFile {
  sqlite3_file base;  // the probe's method table, set only when the open succeeded
  biome_probe_context* context;
  int opened;
};
constexpr int kHeaderSize = int((sizeof(ProbeFile) + 7) & ~size_t(7));

sqlite3_vfs* defaultVfs = nullptr;
sqlite3_vfs probeVfs;
int registrationResult = SQLITE_OK;
std::once_flag registrationOnce;

ProbeFile* header(sqlite3_file* file) { return reinterpret_cast<ProbeFile*>(file); }
sqlite3_file* inner(sqlite3_file* file) {
  return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kHeaderSize);
}
const sqlite3_io_methods* innerMethods(sqlite3_file* file) { return inner(file)->pMethods; }

// --- The default VFS's system calls ---------------------------------------------------------

// Set while this thread is inside a call that the probe's VFS forwards to the default VFS:
// the system calls that would change a file refuse then. `context` is the probe's, when known.
struct Forwarding {
  bool active = false;
  biome_probe_context* context = nullptr;
};
thread_local Forwarding forwarding;

// Marks the forwarded call for its length (calls nest: a close may unmap shared memory).
class ForwardedCall {
 public:
  explicit ForwardedCall(biome_probe_context* context) : saved_(forwarding) { forwarding = {true, context}; }
  ~ForwardedCall() { forwarding = saved_; }
  ForwardedCall(const ForwardedCall&) = delete;
  ForwardedCall& operator=(const ForwardedCall&) = delete;

 private:
  Forwarding saved_;
};

// The calls as the unix VFS declares them (its "open" is a wrapper with a fixed mode argument;
// its 64-bit offsets are off_t on the platforms it builds for).
static_assert(sizeof(off_t) == 8, "the unix VFS's 64-bit offsets are off_t");
using OpenCall = int (*)(const char*, int, int);
using TruncateCall = int (*)(int, off_t);
using WriteCall = ssize_t (*)(int, const void*, size_t);
using PositionedWriteCall = ssize_t (*)(int, const void*, size_t, off_t);
using ModeCall = int (*)(int, mode_t);
using AllocateCall = int (*)(int, off_t, off_t);
using PathCall = int (*)(const char*);
using MakeDirectoryCall = int (*)(const char*, mode_t);
using OwnerCall = int (*)(int, uid_t, gid_t);

// The calls replaced, as found at registration (null when the default VFS has none).
struct OriginalCalls {
  OpenCall open = nullptr;
  TruncateCall ftruncate = nullptr;
  WriteCall write = nullptr;
  PositionedWriteCall pwrite = nullptr;
  PositionedWriteCall pwrite64 = nullptr;
  ModeCall fchmod = nullptr;
  AllocateCall fallocate = nullptr;
  PathCall unlink = nullptr;
  MakeDirectoryCall mkdir = nullptr;
  PathCall rmdir = nullptr;
  OwnerCall fchown = nullptr;
};
OriginalCalls original;

// A refused call: -1 with `error`; a write or a removal also sets the context's flag, as the
// file methods do, so that a failure it causes is named after it.
enum class Refused { ownershipOrMode, write, removal };
int refuseCall(Refused kind, int error) {
  if (forwarding.context != nullptr) {
    if (kind == Refused::write) forwarding.context->write_path_refused = 1;
    if (kind == Refused::removal) forwarding.context->delete_path_refused = 1;
  }
  errno = error;
  return -1;
}

// Opening is allowed for reading only: no write access, creation, truncation or appending.
int guardedOpen(const char* path, int flags, int mode) {
  if (forwarding.active && ((flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC | O_APPEND)) != 0)) {
    return refuseCall(Refused::write, EACCES);
  }
  return original.open(path, flags, mode);
}
int guardedFtruncate(int fd, off_t size) {
  return forwarding.active ? refuseCall(Refused::write, EPERM) : original.ftruncate(fd, size);
}
ssize_t guardedWrite(int fd, const void* bytes, size_t count) {
  return forwarding.active ? refuseCall(Refused::write, EPERM) : original.write(fd, bytes, count);
}
ssize_t guardedPwrite(int fd, const void* bytes, size_t count, off_t offset) {
  return forwarding.active ? refuseCall(Refused::write, EPERM) : original.pwrite(fd, bytes, count, offset);
}
ssize_t guardedPwrite64(int fd, const void* bytes, size_t count, off_t offset) {
  return forwarding.active ? refuseCall(Refused::write, EPERM) : original.pwrite64(fd, bytes, count, offset);
}
int guardedFallocate(int fd, off_t offset, off_t length) {
  return forwarding.active ? refuseCall(Refused::write, EPERM) : original.fallocate(fd, offset, length);
}
int guardedMkdir(const char* path, mode_t mode) {
  return forwarding.active ? refuseCall(Refused::write, EPERM) : original.mkdir(path, mode);
}
int guardedUnlink(const char* path) {
  return forwarding.active ? refuseCall(Refused::removal, EPERM) : original.unlink(path);
}
int guardedRmdir(const char* path) {
  return forwarding.active ? refuseCall(Refused::removal, EPERM) : original.rmdir(path);
}
// The unix VFS calls these two as courtesies and ignores their results (it skips fchown
// unless it runs as root; a process that does not own the file gets EPERM from fchmod), so
// refusing them fails nothing and sets no flag.
int guardedFchmod(int fd, mode_t mode) {
  return forwarding.active ? refuseCall(Refused::ownershipOrMode, EPERM) : original.fchmod(fd, mode);
}
int guardedFchown(int fd, uid_t owner, gid_t group) {
  return forwarding.active ? refuseCall(Refused::ownershipOrMode, EPERM) : original.fchown(fd, owner, group);
}

// Replaces one call of the default VFS's table, keeping the current one (which may itself be
// a replacement made elsewhere) to pass calls on to. A call the table does not hold, or holds
// as absent, is left alone: the default VFS never makes it.
template <typename Call>
int replaceCall(sqlite3_vfs* vfs, const char* name, Call& kept, Call guard) {
  sqlite3_syscall_ptr current = vfs->xGetSystemCall(vfs, name);
  if (current == nullptr) return SQLITE_OK;
  kept = reinterpret_cast<Call>(current);
  return vfs->xSetSystemCall(vfs, name, reinterpret_cast<sqlite3_syscall_ptr>(guard));
}

// The default VFS without a table of system calls (version below 3) makes none of its own
// that the probe could reach.
int replaceCalls(sqlite3_vfs* vfs) {
  if (vfs->iVersion < 3 || vfs->xGetSystemCall == nullptr || vfs->xSetSystemCall == nullptr) return SQLITE_OK;
  int rc = SQLITE_OK;
  auto replace = [&](const char* name, auto& kept, auto guard) {
    if (rc == SQLITE_OK) rc = replaceCall(vfs, name, kept, guard);
  };
  replace("open", original.open, &guardedOpen);
  replace("ftruncate", original.ftruncate, &guardedFtruncate);
  replace("write", original.write, &guardedWrite);
  replace("pwrite", original.pwrite, &guardedPwrite);
  replace("pwrite64", original.pwrite64, &guardedPwrite64);
  replace("fchmod", original.fchmod, &guardedFchmod);
  replace("fallocate", original.fallocate, &guardedFallocate);
  replace("unlink", original.unlink, &guardedUnlink);
  replace("mkdir", original.mkdir, &guardedMkdir);
  replace("rmdir", original.rmdir, &guardedRmdir);
  replace("fchown", original.fchown, &guardedFchown);
  return rc;
}

bool asciiEqual(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = x - 'A' + 'a';
    if (y >= 'A' && y <= 'Z') y = y - 'A' + 'a';
    if (x != y) return false;
    if (x == '\0') return true;
  }
}

// Steps 1 and 2 of the read accounting: context, guard, clock and time.
bool readAllowed(biome_probe_context* context) {
  if (context == nullptr || context->guard_kind != kGuardNone) return false;
  return !context->clock_started || biome_probe_time_left(context);
}

int fileClose(sqlite3_file* file) {
  ProbeFile* probeFile = header(file);
  int rc = SQLITE_OK;
  if (probeFile->opened && innerMethods(file) != nullptr) {
    ForwardedCall call(probeFile->context);
    rc = innerMethods(file)->xClose(inner(file));
  }
  memset(probeFile, 0, sizeof(ProbeFile));
  return rc;
}

int fileRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  biome_probe_context* context = header(file)->context;
  if (amount < 0 || !readAllowed(context)) return SQLITE_IOERR_READ;
  if (uint64_t(amount) > context->read_budget - context->bytes_read) {
    context->guard_kind = kGuardRead;
    return SQLITE_IOERR_READ;
  }
  context->bytes_read += uint64_t(amount);
  if (!readAllowed(context)) return SQLITE_IOERR_READ;
  ForwardedCall call(context);
  return innerMethods(file)->xRead(inner(file), buffer, amount, offset);
}

int refuseWrite(sqlite3_file* file) {
  if (header(file)->context != nullptr) header(file)->context->write_path_refused = 1;
  return SQLITE_READONLY;
}
int fileWrite(sqlite3_file* file, const void*, int, sqlite3_int64) { return refuseWrite(file); }
int fileTruncate(sqlite3_file* file, sqlite3_int64) { return refuseWrite(file); }
int fileSync(sqlite3_file* file, int) { return refuseWrite(file); }

// Every call passed on to the default file runs as a forwarded call of the file's probe.
int fileSize(sqlite3_file* file, sqlite3_int64* size) {
  ForwardedCall call(header(file)->context);
  return innerMethods(file)->xFileSize(inner(file), size);
}
int fileLock(sqlite3_file* file, int lock) {
  ForwardedCall call(header(file)->context);
  return innerMethods(file)->xLock(inner(file), lock);
}
int fileUnlock(sqlite3_file* file, int lock) {
  ForwardedCall call(header(file)->context);
  return innerMethods(file)->xUnlock(inner(file), lock);
}
int fileCheckReservedLock(sqlite3_file* file, int* out) {
  ForwardedCall call(header(file)->context);
  return innerMethods(file)->xCheckReservedLock(inner(file), out);
}
int fileControl(sqlite3_file* file, int operation, void* argument) {
  ForwardedCall call(header(file)->context);
  return innerMethods(file)->xFileControl(inner(file), operation, argument);
}
int fileSectorSize(sqlite3_file* file) {
  ForwardedCall call(header(file)->context);
  return innerMethods(file)->xSectorSize(inner(file));
}
int fileDeviceCharacteristics(sqlite3_file* file) {
  ForwardedCall call(header(file)->context);
  return innerMethods(file)->xDeviceCharacteristics(inner(file));
}

int fileShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
  const sqlite3_io_methods* methods = innerMethods(file);
  if (methods->iVersion < 2 || methods->xShmMap == nullptr) return SQLITE_IOERR_SHMMAP;
  ForwardedCall call(header(file)->context);
  return methods->xShmMap(inner(file), region, size, extend, out);
}
int fileShmLock(sqlite3_file* file, int offset, int count, int flags) {
  const sqlite3_io_methods* methods = innerMethods(file);
  if (methods->iVersion < 2 || methods->xShmLock == nullptr) return SQLITE_IOERR_SHMLOCK;
  ForwardedCall call(header(file)->context);
  return methods->xShmLock(inner(file), offset, count, flags);
}
void fileShmBarrier(sqlite3_file* file) {
  const sqlite3_io_methods* methods = innerMethods(file);
  if (methods->iVersion < 2 || methods->xShmBarrier == nullptr) return;
  ForwardedCall call(header(file)->context);
  methods->xShmBarrier(inner(file));
}
int fileShmUnmap(sqlite3_file* file, int) {
  const sqlite3_io_methods* methods = innerMethods(file);
  if (methods->iVersion < 2 || methods->xShmUnmap == nullptr) return SQLITE_OK;
  ForwardedCall call(header(file)->context);
  return methods->xShmUnmap(inner(file), 0);
}
int fileFetch(sqlite3_file*, sqlite3_int64, int, void** page) {
  if (page == nullptr) return SQLITE_MISUSE;
  *page = nullptr;  // never map: every page goes through the read method and its budget
  return SQLITE_OK;
}
int fileUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
  const sqlite3_io_methods* methods = innerMethods(file);
  if (methods->iVersion < 3 || methods->xUnfetch == nullptr) return SQLITE_OK;
  ForwardedCall call(header(file)->context);
  return methods->xUnfetch(inner(file), offset, page);
}

const sqlite3_io_methods probeMethods = {
    3,
    fileClose,
    fileRead,
    fileWrite,
    fileTruncate,
    fileSync,
    fileSize,
    fileLock,
    fileUnlock,
    fileCheckReservedLock,
    fileControl,
    fileSectorSize,
    fileDeviceCharacteristics,
    fileShmMap,
    fileShmLock,
    fileShmBarrier,
    fileShmUnmap,
    fileFetch,
    fileUnfetch,
};

biome_probe_context* runningProbe(sqlite3_vfs* vfs) { return static_cast<biome_probe_context*>(vfs->pAppData); }

int vfsAccess(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
  ForwardedCall call(runningProbe(vfs));
  return defaultVfs->xAccess(defaultVfs, name, flags, out);
}
int vfsFullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  ForwardedCall call(runningProbe(vfs));
  return defaultVfs->xFullPathname(defaultVfs, name, size, out);
}
int vfsRandomness(sqlite3_vfs* vfs, int size, char* out) {
  ForwardedCall call(runningProbe(vfs));
  return defaultVfs->xRandomness(defaultVfs, size, out);
}
int vfsSleep(sqlite3_vfs* vfs, int microseconds) {
  ForwardedCall call(runningProbe(vfs));
  return defaultVfs->xSleep(defaultVfs, microseconds);
}
int vfsCurrentTime(sqlite3_vfs* vfs, double* out) {
  ForwardedCall call(runningProbe(vfs));
  return defaultVfs->xCurrentTime(defaultVfs, out);
}
int vfsGetLastError(sqlite3_vfs* vfs, int size, char* out) {
  if (defaultVfs->xGetLastError == nullptr) return 0;
  ForwardedCall call(runningProbe(vfs));
  return defaultVfs->xGetLastError(defaultVfs, size, out);
}

void registerOnce() {
  sqlite3_vfs* found = sqlite3_vfs_find(nullptr);
  if (found == nullptr || found->xOpen == nullptr || found->szOsFile < 1) {
    registrationResult = SQLITE_NOTFOUND;
    return;
  }
  defaultVfs = found;
  memset(&probeVfs, 0, sizeof(probeVfs));
  probeVfs.iVersion = 1;
  probeVfs.szOsFile = found->szOsFile + kHeaderSize;
  probeVfs.mxPathname = found->mxPathname;
  probeVfs.pNext = nullptr;
  probeVfs.zName = kVfsName;
  probeVfs.pAppData = nullptr;
  probeVfs.xOpen = biome_vfs_open;
  probeVfs.xDelete = biome_vfs_delete;
  probeVfs.xAccess = vfsAccess;
  probeVfs.xFullPathname = vfsFullPathname;
  probeVfs.xRandomness = vfsRandomness;
  probeVfs.xSleep = vfsSleep;
  probeVfs.xCurrentTime = vfsCurrentTime;
  probeVfs.xGetLastError = vfsGetLastError;
  registrationResult = replaceCalls(found);
  if (registrationResult == SQLITE_OK) registrationResult = sqlite3_vfs_register(&probeVfs, 0);
}

// The file-kind bits of the open flags (mutex and cache bits removed).
constexpr int kFileKindMask = SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TRANSIENT_DB |
                              SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_SUBJOURNAL |
                              SQLITE_OPEN_SUPER_JOURNAL | SQLITE_OPEN_WAL;
// Removes read-write, create, delete-on-close, exclusive, the file-kind bits of temporary files
// and journals, and no-follow (added back below); keeps the main-database and WAL kinds that
// the default VFS needs to know what it opens.
constexpr unsigned kForwardedOpenFlags = 0xFEFF81E0u;

}  // namespace

int biome_vfs_register() {
  std::call_once(registrationOnce, registerOnce);
  return registrationResult;
}

void biome_vfs_attach(biome_probe_context* context) { probeVfs.pAppData = context; }

int biome_vfs_open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  auto* context = static_cast<biome_probe_context*>(vfs->pAppData);
  if (context == nullptr || name == nullptr) {
    if (context != nullptr) context->auxiliary_file_refused = 1;
    return SQLITE_CANTOPEN;
  }
  // The kind is checked first: only names of main databases and their logs may be handed to
  // sqlite3_filename_database.
  int kind = flags & kFileKindMask;
  if (kind != SQLITE_OPEN_MAIN_DB && kind != SQLITE_OPEN_WAL) {
    context->auxiliary_file_refused = 1;
    return SQLITE_CANTOPEN;
  }
  const char* database = sqlite3_filename_database(name);
  if (database == nullptr || strcmp(database, context->database_path) != 0 || (flags & SQLITE_OPEN_DELETEONCLOSE)) {
    context->auxiliary_file_refused = 1;
    return SQLITE_CANTOPEN;
  }

  memset(file, 0, size_t(vfs->szOsFile));
  ProbeFile* probeFile = header(file);
  probeFile->context = context;
  probeFile->opened = 1;
  int innerFlags = int((unsigned(flags) & kForwardedOpenFlags) | SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW);
  int innerOut = 0;
  ForwardedCall call(context);
  int rc = defaultVfs->xOpen(defaultVfs, name, inner(file), innerFlags, &innerOut);
  if (rc != SQLITE_OK) {
    memset(probeFile, 0, sizeof(ProbeFile));
    return rc;
  }
  if (!(innerOut & SQLITE_OPEN_READONLY) || (innerOut & SQLITE_OPEN_READWRITE)) {
    if (innerMethods(file) != nullptr) innerMethods(file)->xClose(inner(file));
    memset(probeFile, 0, sizeof(ProbeFile));
    context->write_path_refused = 1;
    return SQLITE_READONLY;
  }
  if (innerMethods(file) == nullptr) {
    memset(probeFile, 0, sizeof(ProbeFile));
    return SQLITE_IOERR;
  }
  probeFile->base.pMethods = &probeMethods;
  if (out_flags != nullptr) *out_flags = innerOut;
  return SQLITE_OK;
}

int biome_vfs_delete(sqlite3_vfs* vfs, const char*, int) {
  auto* context = static_cast<biome_probe_context*>(vfs->pAppData);
  if (context != nullptr) context->delete_path_refused = 1;
  return SQLITE_READONLY;
}

int biome_probe_authorize(void*, int action, const char* first, const char* second, const char*, const char*) {
  auto allowedIf = [](bool allowed) { return allowed ? SQLITE_OK : SQLITE_DENY; };
  switch (action) {
    case SQLITE_PRAGMA:
      if (second != nullptr) {
        return allowedIf(((asciiEqual(first, "table_info") || asciiEqual(first, "table_list")) &&
                          asciiEqual(second, "DevicePeer")) ||
                         (asciiEqual(first, "temp_store") && asciiEqual(second, "MEMORY")));
      }
      return allowedIf(asciiEqual(first, "user_version") || asciiEqual(first, "schema_version"));
    case SQLITE_SELECT: return SQLITE_OK;
    case SQLITE_READ: {
      if (first == nullptr || second == nullptr) return SQLITE_DENY;
      auto columnIn = [second](std::initializer_list<const char*> columns) {
        for (const char* column : columns) {
          if (asciiEqual(second, column)) return true;
        }
        return false;
      };
      if (asciiEqual(first, "sqlite_schema") || asciiEqual(first, "sqlite_master")) {
        return allowedIf(columnIn({"type", "name", "tbl_name", "sql"}));
      }
      if (asciiEqual(first, "DevicePeer")) return allowedIf(columnIn({"device_identifier", "platform"}));
      if (asciiEqual(first, "CKRecord")) {
        return allowedIf(columnIn({"record_metadata", "location_id", "stream_identifier"}));
      }
      if (asciiEqual(first, "CRDTLocation")) return allowedIf(columnIn({"id", "site", "day"}));
      return SQLITE_DENY;
    }
    case SQLITE_FUNCTION:
      return allowedIf(asciiEqual(second, "typeof") || asciiEqual(second, "cast") || asciiEqual(second, "substr"));
    case SQLITE_TRANSACTION:
      return allowedIf(asciiEqual(first, "BEGIN") || asciiEqual(first, "COMMIT") || asciiEqual(first, "ROLLBACK"));
    default: return SQLITE_DENY;
  }
}

int biome_probe_progress(void* argument) {
  auto* context = static_cast<biome_probe_context*>(argument);
  if (context == nullptr) return 1;
  context->vm_steps = context->vm_steps > UINT64_MAX - 1000 ? UINT64_MAX : context->vm_steps + 1000;
  if (context->guard_kind != kGuardNone || !biome_probe_time_left(context)) return 1;
  if (context->vm_steps > context->opcode_budget) {
    context->guard_kind = kGuardOpcode;
    return 1;
  }
  return 0;
}

}  // namespace tessaloom::probe
