// The guards between SQLite and the activity store's database: a private VFS that opens only
// the probed database and its write-ahead log, read-only, and counts every read against the
// budgets; the authorizer's allow-list; and the progress handler's time and instruction budgets.
#include <string.h>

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
  if (probeFile->opened && innerMethods(file) != nullptr) rc = innerMethods(file)->xClose(inner(file));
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
  return innerMethods(file)->xRead(inner(file), buffer, amount, offset);
}

int refuseWrite(sqlite3_file* file) {
  if (header(file)->context != nullptr) header(file)->context->write_path_refused = 1;
  return SQLITE_READONLY;
}
int fileWrite(sqlite3_file* file, const void*, int, sqlite3_int64) { return refuseWrite(file); }
int fileTruncate(sqlite3_file* file, sqlite3_int64) { return refuseWrite(file); }
int fileSync(sqlite3_file* file, int) { return refuseWrite(file); }

int fileSize(sqlite3_file* file, sqlite3_int64* size) { return innerMethods(file)->xFileSize(inner(file), size); }
int fileLock(sqlite3_file* file, int lock) { return innerMethods(file)->xLock(inner(file), lock); }
int fileUnlock(sqlite3_file* file, int lock) { return innerMethods(file)->xUnlock(inner(file), lock); }
int fileCheckReservedLock(sqlite3_file* file, int* out) {
  return innerMethods(file)->xCheckReservedLock(inner(file), out);
}
int fileControl(sqlite3_file* file, int operation, void* argument) {
  return innerMethods(file)->xFileControl(inner(file), operation, argument);
}
int fileSectorSize(sqlite3_file* file) { return innerMethods(file)->xSectorSize(inner(file)); }
int fileDeviceCharacteristics(sqlite3_file* file) { return innerMethods(file)->xDeviceCharacteristics(inner(file)); }

int fileShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
  const sqlite3_io_methods* methods = innerMethods(file);
  if (methods->iVersion < 2 || methods->xShmMap == nullptr) return SQLITE_IOERR_SHMMAP;
  return methods->xShmMap(inner(file), region, size, extend, out);
}
int fileShmLock(sqlite3_file* file, int offset, int count, int flags) {
  const sqlite3_io_methods* methods = innerMethods(file);
  if (methods->iVersion < 2 || methods->xShmLock == nullptr) return SQLITE_IOERR_SHMLOCK;
  return methods->xShmLock(inner(file), offset, count, flags);
}
void fileShmBarrier(sqlite3_file* file) {
  const sqlite3_io_methods* methods = innerMethods(file);
  if (methods->iVersion >= 2 && methods->xShmBarrier != nullptr) methods->xShmBarrier(inner(file));
}
int fileShmUnmap(sqlite3_file* file, int) {
  const sqlite3_io_methods* methods = innerMethods(file);
  if (methods->iVersion < 2 || methods->xShmUnmap == nullptr) return SQLITE_OK;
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

int vfsAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
  return defaultVfs->xAccess(defaultVfs, name, flags, out);
}
int vfsFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return defaultVfs->xFullPathname(defaultVfs, name, size, out);
}
int vfsRandomness(sqlite3_vfs*, int size, char* out) { return defaultVfs->xRandomness(defaultVfs, size, out); }
int vfsSleep(sqlite3_vfs*, int microseconds) { return defaultVfs->xSleep(defaultVfs, microseconds); }
int vfsCurrentTime(sqlite3_vfs*, double* out) { return defaultVfs->xCurrentTime(defaultVfs, out); }
int vfsGetLastError(sqlite3_vfs*, int size, char* out) {
  return defaultVfs->xGetLastError != nullptr ? defaultVfs->xGetLastError(defaultVfs, size, out) : 0;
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
  registrationResult = sqlite3_vfs_register(&probeVfs, 0);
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
