// The probe run: descriptor and side-file checks, the guarded connection, the stage functions
// inside one read transaction, the identity recheck and the result with its diagnostics.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "activity-probe/ProbeInternal.h"
#include "platform/time/MonotonicClock.h"

namespace tessaloom::probe {

namespace {

// One run at a time holds this lock, because the VFS has a single slot for the running probe's
// context. A second run attaching its own context would take over the first one's open and delete
// calls.
std::mutex& probeLock() {
  static std::mutex lock;
  return lock;
}

// Cuts the text to fit and ends it with a NUL. With the 64-byte stage field at most 63 bytes are
// kept. A null text becomes an empty string.
void copyText(char* destination, size_t capacity, const char* text) {
  if (capacity == 0) return;
  size_t length = text != nullptr ? strnlen(text, capacity - 1) : 0;
  if (length > 0) memcpy(destination, text, length);
  destination[length] = '\0';
}

}  // namespace

// --- Context, clock and error recording ---------------------------------------------------

void biome_probe_context_init(biome_probe_context* context, int database_fd, int directory_fd,
                              const biome_probe_test_options& options) {
  // Zero is the resting value of the flags, the error origin and the guard kind, so clearing the
  // struct also means no error and no tripped guard.
  memset(context, 0, sizeof(*context));
  context->database_fd = database_fd;
  context->directory_fd = directory_fd;
  // -1 stands for a size not yet known; it stays if the run fails before the database descriptor
  // has been checked.
  context->database_size = -1;
  context->read_budget = options.read_budget;
  context->opcode_budget = options.opcode_budget;
  context->time_budget = options.time_budget_ms;
  context->clock = options.clock;
  context->clock_context = options.clock_context;
}

bool biome_probe_read_clock(biome_probe_context* context, struct timespec* now) {
  // The replacement clock reports success as 0, like clock_gettime.
  if (context->clock != nullptr) return context->clock(now, context->clock_context) == 0;
  return clock_gettime(CLOCK_MONOTONIC, now) == 0;
}

bool biome_probe_elapsed_ms(biome_probe_context* context, int64_t* elapsed) {
  *elapsed = 0;
  // Before the start time is taken nothing counts as elapsed, so callers get 0 and success rather
  // than a difference from a zeroed start time.
  if (!context->clock_started) return true;
  struct timespec now;
  if (!biome_probe_read_clock(context, &now)) {
    context->clock_failed = 1;
    return false;
  }
  *elapsed = monotonic::elapsedMilliseconds(context->start_time, now);
  return true;
}

bool biome_probe_time_left(biome_probe_context* context) {
  int64_t elapsed = 0;
  if (!biome_probe_elapsed_ms(context, &elapsed)) return false;
  // Reaching the budget already counts as spending it: with 5000 ms, 4999 passes and 5000 trips. A
  // budget of 0 trips at the first check.
  if (elapsed >= context->time_budget) {
    context->guard_kind = kGuardTime;
    return false;
  }
  return true;
}

void biome_probe_set_stage(biome_probe_context* context, const char* stage) {
  // The stage freezes at the first recorded error, so later steps such as closing can set their
  // stage freely without hiding where the run failed.
  if (context->error_origin != kOriginNone) return;
  copyText(context->stage, sizeof(context->stage), stage);
}

// Returns string literals, so the run can keep the pointer as its error name without copying it.
const char* biome_probe_guard_name(int guard_kind) {
  switch (guard_kind) {
    case kGuardRead: return "read_budget";
    case kGuardTime: return "time_budget";
    case kGuardOpcode: return "opcode_budget";
    default: return "unknown_guard";
  }
}

void biome_probe_record_sqlite_error(biome_probe_context* context, sqlite3* db, int code) {
  if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE) return;
  // The first error wins; failures that follow from it during cleanup don't replace it.
  if (context->error_origin != kOriginNone) return;
  // A tripped guard shows up in SQLite as an interrupt or a read error. The guard is the cause, so
  // its name is recorded in place of SQLite's code and message.
  if (context->guard_kind != kGuardNone) {
    context->error_origin = kOriginGuard;
    const char* name =
        context->guard_kind <= kGuardOpcode ? biome_probe_guard_name(context->guard_kind) : "resource_budget";
    copyText(context->guard_detail, sizeof(context->guard_detail), name);
    return;
  }
  context->error_origin = kOriginSqlite;
  // The connection's extended code is preferred because it says more than the returned one;
  // without a connection only the code itself can be described. The message is copied because
  // later calls on the connection can replace it.
  int extended = db != nullptr ? sqlite3_extended_errcode(db) : 0;
  context->sqlite_code = extended != 0 ? extended : code;
  const char* message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  copyText(context->sqlite_message, sizeof(context->sqlite_message), message);
}

void biome_probe_set_guard_detail(biome_probe_context* context, const char* stage, const char* detail) {
  // Like the SQLite recorder, this keeps the first error. It leaves guard_kind alone, so a failed
  // check recorded here has the guard origin without counting as a spent budget.
  if (context->error_origin != kOriginNone) return;
  if (stage != nullptr) copyText(context->stage, sizeof(context->stage), stage);
  context->error_origin = kOriginGuard;
  copyText(context->guard_detail, sizeof(context->guard_detail),
           detail != nullptr && detail[0] != '\0' ? detail : "unknown_guard");
}

// Leaves guard_kind, clock_failed and the stage as they are: after clearing, a tripped guard still
// stops the next statement.
void biome_probe_clear_error(biome_probe_context* context) {
  context->error_origin = kOriginNone;
  context->sqlite_code = 0;
  context->sqlite_message[0] = '\0';
  context->guard_detail[0] = '\0';
}

bool biome_probe_guard_ok(biome_probe_context* context) {
  // A tripped guard or a failed clock is final for the run, so the clock is not asked again.
  if (context->guard_kind != kGuardNone || context->clock_failed) return false;
  return biome_probe_time_left(context);
}

// Call only after a guard check has returned false: with no guard tripped, the clock is taken to
// be the cause.
void biome_probe_note_guard_failure(biome_probe_context* context) {
  biome_probe_set_guard_detail(
      context, nullptr,
      context->guard_kind != kGuardNone ? biome_probe_guard_name(context->guard_kind) : "monotonic_clock_failed");
}

void biome_probe_classify_failure(int code, const biome_probe_context* context, int32_t* status,
                                  const char** error_name) {
  // The flags are tested before the code, because SQLite reports a refused file or write only as a
  // general failure and the flag knows the reason. When several are set, the first in this order
  // names the failure.
  if (context->journal_present) {
    *status = 2, *error_name = "sqlite_journal_present";
    return;
  }
  if (context->auxiliary_file_refused) {
    *status = 2, *error_name = "sqlite_auxiliary_file_refused";
    return;
  }
  if (context->write_path_refused) {
    *status = 2, *error_name = "sqlite_write_path_refused";
    return;
  }
  if (context->delete_path_refused) {
    *status = 2, *error_name = "sqlite_delete_path_refused";
    return;
  }
  // The low byte of an extended code is its primary code: 3338 is 13 * 256 + 10 and gives 10, 264
  // is 256 + 8 and gives 8.
  int primary = code & 0xFF;
  // The name may point into the context's guard_detail, so it is usable only while the context
  // lives and the detail is not cleared.
  if (context->error_origin == kOriginGuard) {
    *error_name = context->guard_detail[0] != '\0' ? context->guard_detail : "guard_rejected";
    // Indexed by the primary code minus 7: code 10 takes entry 3, which is status 5, and code 9
    // takes entry 2, which is status 2. Codes outside 5 to 13, such as the misuse code of a
    // refused SQL text, get status 2.
    static const int32_t kStatusFrom7To13[] = {5, 2, 2, 5, 2, 2, 5};
    if (primary == 5 || primary == 6)
      *status = 3;
    else if (primary >= 7 && primary <= 13)
      *status = kStatusFrom7To13[primary - 7];
    else
      *status = 2;
    return;
  }
  // With SQLite as the origin the primary code picks both the status and a fixed name; codes not
  // listed end as a general operation failure.
  switch (primary) {
    case 5:
    case 6: *status = 3, *error_name = "database_busy"; return;
    case 11:
    case 26: *status = 2, *error_name = "corrupt_or_not_database"; return;
    case 1:
    case 9:
    case 17:
    case 18:
    case 19:
    case 20: *status = 2, *error_name = "unsupported_schema_or_metadata"; return;
    case 7:
    case 10:
    case 13: *status = 5, *error_name = "sqlite_io_failed"; return;
    case 8:
    case 14: *status = 2, *error_name = "sqlite_readonly_state_unsupported"; return;
    case 23: *status = 2, *error_name = "sqlite_authorizer_denied"; return;
    default: *status = 5, *error_name = "sqlite_operation_failed"; return;
  }
}

// --- Statement wrappers ------------------------------------------------------------------

int biome_probe_prepare(biome_probe_context* context, sqlite3* db, const char* sql, sqlite3_stmt** statement) {
  *statement = nullptr;
  // The scan stops at the limit, so an unterminated or huge text isn't read further. The longest
  // accepted statement has 2047 bytes.
  if (sql == nullptr || strnlen(sql, kMaxSqlBytes) >= kMaxSqlBytes) {
    biome_probe_set_guard_detail(context, nullptr, "fixed_sql_limit");
    return SQLITE_MISUSE;
  }
  if (!biome_probe_guard_ok(context)) {
    biome_probe_note_guard_failure(context);
    return kCodeBudget;
  }
  int rc = sqlite3_prepare_v2(db, sql, -1, statement, nullptr);
  if (rc != SQLITE_OK) {
    // Recorded before finalizing, while the connection still holds this error. On a failed return
    // the statement is null and the caller has nothing to finalize.
    biome_probe_record_sqlite_error(context, db, rc);
    sqlite3_finalize(*statement);
    *statement = nullptr;
    return rc;
  }
  if (*statement == nullptr) {  // only white space or comments: never one of ours
    biome_probe_set_guard_detail(context, nullptr, "fixed_sql_limit");
    return SQLITE_MISUSE;
  }
  // Preparing can itself read the schema from the file, so the time is checked again before the
  // statement is handed out.
  if (!biome_probe_time_left(context)) {
    sqlite3_finalize(*statement);
    *statement = nullptr;
    biome_probe_note_guard_failure(context);
    return kCodeBudget;
  }
  return SQLITE_OK;
}

int biome_probe_step(biome_probe_context* context, sqlite3* db, sqlite3_stmt* statement) {
  // The guard is checked before each step, so a budget spent between two rows stops the query even
  // if the progress handler has not fired.
  if (!biome_probe_guard_ok(context)) {
    biome_probe_note_guard_failure(context);
    return kCodeBudget;
  }
  int rc = sqlite3_step(statement);
  if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) biome_probe_record_sqlite_error(context, db, rc);
  return rc;
}

int biome_probe_finalize(biome_probe_context* context, sqlite3* db, sqlite3_stmt* statement) {
  // After a failed step SQLite returns that step's error here again; recording it a second time
  // changes nothing, as the first error is kept.
  int rc = sqlite3_finalize(statement);
  if (rc != SQLITE_OK) biome_probe_record_sqlite_error(context, db, rc);
  return rc;
}

int biome_probe_exec(biome_probe_context* context, sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  int rc = biome_probe_prepare(context, db, sql, &statement);
  if (rc != SQLITE_OK) return rc;
  do rc = biome_probe_step(context, db, statement);
  while (rc == SQLITE_ROW);
  int finalized = biome_probe_finalize(context, db, statement);
  // A failed step outranks the finalize result; SQLITE_DONE itself is not returned, so success is
  // 0.
  if (rc != SQLITE_DONE) return rc;
  return finalized;
}

// --- Checks on the descriptors and the folder ----------------------------------------------

namespace {

// The path a descriptor refers to, NUL-terminated; false when it does not fit.
bool descriptorPath(int fd, char* path, size_t capacity) {
  char link[64];
  // On Linux this link names the file the descriptor has open, which gives a path to pass to
  // SQLite, since it opens by name.
  snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
  ssize_t length = readlink(link, path, capacity);
  // readlink cuts silently and adds no NUL. A result that fills the buffer may be cut and leaves
  // no room for the terminator, so 1023 bytes fit in 1024 and 1024 are refused.
  if (length < 0 || size_t(length) >= capacity) return false;
  path[length] = '\0';
  return true;
}

}  // namespace

// Fills database_path, which the URI is built from and which the VFS compares with each file it is
// asked to open, so this must succeed before the database is opened.
int biome_probe_check_path(biome_probe_context* context) {
  char folder[1024];
  if (!descriptorPath(context->database_fd, context->database_path, sizeof(context->database_path)) ||
      !descriptorPath(context->directory_fd, folder, sizeof(folder))) {
    return SQLITE_CANTOPEN;
  }
  char expected[1024];
  // The root folder already ends in a slash. Using an empty prefix gives "/sync.db" and not
  // "//sync.db", which would fail the comparison below.
  bool root = folder[0] == '\0' || strcmp(folder, "/") == 0;
  int length = snprintf(expected, sizeof(expected), "%s/%s", root ? "" : folder, kDatabaseName);
  if (length < 0 || size_t(length) >= sizeof(expected)) return SQLITE_CANTOPEN;
  size_t actual = strlen(context->database_path);
  // The two paths must match byte for byte, so a database descriptor from another folder or with
  // another file name is refused.
  if (actual != size_t(length) || memcmp(context->database_path, expected, actual) != 0) return SQLITE_CANTOPEN;
  return SQLITE_OK;
}

int biome_probe_check_sidecars(biome_probe_context* context) {
  static const char* const kSideFiles[] = {"sync.db-wal", "sync.db-shm", "sync.db-journal"};
  for (const char* name : kSideFiles) {
    struct stat info;
    // Links are not followed, so a side file that is a symbolic link counts as not regular and is
    // refused.
    if (fstatat(context->directory_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return kCodeEntryStatFailed;
    }
    if (!S_ISREG(info.st_mode)) return SQLITE_CANTOPEN;
    // A regular write-ahead log or shared-memory file may stay, but a rollback journal may call
    // for a recovery, which has to write to the database. The type is tested first, so a folder
    // with the journal's name gives 14, not 264.
    if (strcmp(name, "sync.db-journal") == 0) return kCodeJournalPresent;
  }
  return SQLITE_OK;
}

char* biome_probe_make_uri(const char* path) {
  static const char kHex[] = "0123456789ABCDEF";
  static const char kPrefix[] = "file:";
  static const char kSuffix[] = "?mode=ro&readonly_shm=1";
  size_t length = strlen(path);
  // Each path byte may grow to three characters. The fixed parts need 5 + 23 + 1 bytes with the
  // NUL, so 69 covers them. The caller releases the result with sqlite3_free.
  char* uri = static_cast<char*>(sqlite3_malloc64(sqlite3_uint64(length) * 3 + 69));
  if (uri == nullptr) return nullptr;
  char* out = uri;
  memcpy(out, kPrefix, sizeof(kPrefix) - 1);
  out += sizeof(kPrefix) - 1;
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    // Other bytes are escaped, so that a "?", "#" or "%" in the path isn't taken as URI syntax:
    // "/a b" becomes "/a%20b".
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
                 c == '.' || c == '_' || c == '~';
    if (plain) {
      *out++ = char(c);
    } else {
      *out++ = '%';
      *out++ = kHex[c >> 4];
      *out++ = kHex[c & 0x0F];
    }
  }
  memcpy(out, kSuffix, sizeof(kSuffix));
  return uri;
}

// --- The run -----------------------------------------------------------------------------

namespace {

// One probe run, used once. The VFS, the files it opens and the progress handler hold pointers to
// context_, so the object must stay in place until closeDatabase has finished. Steps return false
// after recording a failure, which ends the chain, and finish turns the recorded state into the
// result.
class ProbeRun {
 public:
  ProbeRun(int databaseFd, int directoryFd, biome_probe_result* result, biome_metadata_callback_fn callback,
           void* callbackContext, const biome_probe_test_options& options)
      : result_(result), callback_(callback), callbackContext_(callbackContext) {
    biome_probe_context_init(&context_, databaseFd, directoryFd, options);
  }

  int run() {
    memset(result_, 0, sizeof(*result_));
    result_->status = 1;
    result_->database_size = -1;
    context_.diagnostics = static_cast<biome_probe_diagnostics*>(calloc(1, sizeof(biome_probe_diagnostics)));

    // Created unlocked: start takes the lock once the clock is running. It is held through finish,
    // so the connection is closed and the VFS detached before another run may begin.
    std::unique_lock<std::mutex> lock(probeLock(), std::defer_lock);
    if (start(lock)) stages();
    // Runs after a failed start too, so the caller gets a filled result and diagnostics either
    // way.
    finish();
    return status_;
  }

 private:
  // Ends the run with a failure, recording `name` as the guard detail when asked.
  bool fail(int32_t status, int code, const char* name, bool recordDetail = true) {
    // The recorded detail keeps the first error, while the status, code and name below are
    // overwritten by the latest call; finish relies on that to replace an earlier outcome.
    if (recordDetail) biome_probe_set_guard_detail(&context_, nullptr, name);
    failed_ = true;
    status_ = status;
    nativeCode_ = code;
    // Only the pointer is kept, so the name must be a literal or lie in context_.
    errorName_ = name;
    return false;
  }

  // A stage function (or an SQLite call) returned `code` after recording its error.
  bool stageFailed(int code) {
    // A spent budget gives status 6 whatever code the stage returned, since that code is only its
    // consequence.
    if (context_.guard_kind != kGuardNone) {
      biome_probe_note_guard_failure(&context_);
      return fail(6, kCodeBudget, biome_probe_guard_name(context_.guard_kind), false);
    }
    int32_t status = 5;
    const char* name = nullptr;
    biome_probe_classify_failure(code, &context_, &status, &name);
    // When SQLite caused the failure, the stored code is reported because it may be the extended
    // form of the one returned here.
    int native = context_.error_origin == kOriginSqlite ? context_.sqlite_code : code;
    return fail(status, native, name, false);
  }

  bool guardFailed() {
    biome_probe_note_guard_failure(&context_);
    if (context_.guard_kind != kGuardNone)
      return fail(6, kCodeBudget, biome_probe_guard_name(context_.guard_kind), false);
    return fail(5, 1, "monotonic_clock_failed", false);
  }

  bool sqliteCall(int rc) {
    if (rc == SQLITE_OK) return true;
    biome_probe_record_sqlite_error(&context_, db_, rc);
    return stageFailed(rc);
  }

  bool start(std::unique_lock<std::mutex>& lock) {
    biome_probe_set_stage(&context_, "monotonic_clock_start");
    // The clock starts before the lock is taken, so time spent waiting for another run counts
    // against this run's budget.
    if (!biome_probe_read_clock(&context_, &context_.start_time)) {
      context_.clock_failed = 1;
      biome_probe_set_guard_detail(&context_, nullptr, "monotonic_clock_failed");
      return fail(5, 1, "monotonic_clock_failed", false);
    }
    // Set only once start_time is valid; until then the elapsed time reads as 0.
    context_.clock_started = 1;

    biome_probe_set_stage(&context_, "diagnostic_setup");
    if (context_.diagnostics == nullptr) return fail(5, 7, "diagnostic_storage_unavailable");

    lock.lock();
    biome_probe_set_stage(&context_, "probe_start");
    if (!biome_probe_time_left(&context_)) {
      return context_.clock_failed ? guardFailed() : fail(6, kCodeBudget, "time_budget");
    }
    return true;
  }

  bool checkDescriptors() {
    biome_probe_set_stage(&context_, "descriptor_validation");
    if (context_.database_fd < 0 || context_.directory_fd < 0) return fail(1, 21, "invalid_descriptor");
    struct stat database, folder;
    if (fstat(context_.database_fd, &database) != 0 || fstat(context_.directory_fd, &folder) != 0) {
      return fail(5, kCodeStatFailed, "descriptor_stat_failed");
    }
    if (!S_ISDIR(folder.st_mode) || !S_ISREG(database.st_mode)) return fail(1, 21, "unexpected_file_type");
    // Stored before the remaining checks so that a run refused by them still reports the size.
    context_.database_size = int64_t(database.st_size);
    int flags = fcntl(context_.database_fd, F_GETFL);
    if (flags < 0) return fail(5, kCodeStatFailed, "descriptor_flags_failed");
    // The caller must pass a read-only descriptor, although SQLite opens the file again by path.
    if ((flags & O_ACCMODE) != O_RDONLY) return fail(4, SQLITE_READONLY, "source_not_read_only");
    struct stat entry;
    if (fstatat(context_.directory_fd, kDatabaseName, &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return fail(1, SQLITE_CANTOPEN, "source_entry_unavailable");
      return fail(5, kCodeEntryStatFailed, "source_entry_unavailable");
    }
    // The name in the folder must lead to the very file behind the descriptor, by device and
    // inode. Otherwise SQLite, opening by name, would read a different file from the one the
    // caller handed over.
    if (!S_ISREG(entry.st_mode) || entry.st_dev != database.st_dev || entry.st_ino != database.st_ino) {
      return fail(1, SQLITE_CANTOPEN, "source_identity_mismatch");
    }
    if (biome_probe_check_path(&context_) != SQLITE_OK) return fail(1, SQLITE_CANTOPEN, "source_path_unavailable");
    int sidecars = biome_probe_check_sidecars(&context_);
    if (sidecars == kCodeJournalPresent) {
      context_.journal_present = 1;
      return fail(2, kCodeJournalPresent, "sqlite_journal_present");
    }
    if (sidecars != SQLITE_OK) {
      return fail(sidecars == kCodeEntryStatFailed ? 5 : 2, sidecars, "sqlite_sidecar_unavailable");
    }
    return true;
  }

  bool openDatabase() {
    biome_probe_set_stage(&context_, "sqlite_runtime_check");
    // The library loaded at run time is asked, as it may differ from the headers. 3031000 encodes
    // 3.31.0, and without URI support the read-only options in the file name would have no effect.
    if (sqlite3_libversion_number() < 3031000 || sqlite3_compileoption_used("OMIT_URI")) {
      return fail(2, 21, "sqlite_runtime_lacks_readonly_uri_support");
    }

    biome_probe_set_stage(&context_, "vfs_registration");
    int registration = biome_vfs_register();
    if (registration != SQLITE_OK) {
      biome_probe_record_sqlite_error(&context_, nullptr, registration);
      return fail(5, registration, "vfs_registration_failed", false);
    }

    biome_probe_set_stage(&context_, "database_uri_allocation");
    uri_ = biome_probe_make_uri(context_.database_path);
    if (uri_ == nullptr) {
      biome_probe_record_sqlite_error(&context_, nullptr, SQLITE_NOMEM);
      return fail(5, SQLITE_NOMEM, "database_uri_allocation_failed", false);
    }

    biome_probe_set_stage(&context_, "database_open");
    // Must come before the open, because the VFS refuses files while no context is attached.
    biome_vfs_attach(&context_);
    vfsAttached_ = true;
    // The private cache keeps this connection from sharing pages with others in the process. A
    // failed open can still leave a handle in db_, which supplies the error message and is closed
    // by closeDatabase.
    int rc = sqlite3_open_v2(uri_, &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_PRIVATECACHE, kVfsName);
    if (rc != SQLITE_OK) return sqliteCall(rc);
    return true;
  }

  bool setUpConnection() {
    biome_probe_set_stage(&context_, "connection_setup");
    // The interval must match the 1000 steps the handler adds per call. With a budget of 10000000
    // the guard trips at call 10001, when the count is 10001000.
    sqlite3_progress_handler(db_, 1000, biome_probe_progress, &context_);
    if (!sqliteCall(sqlite3_extended_result_codes(db_, 1))) return false;
    // No waiting for locks: a busy database is reported at once instead of using up the time
    // budget.
    if (!sqliteCall(sqlite3_busy_timeout(db_, 0))) return false;
    // A string or blob above this size makes SQLite fail with a too-big error instead of loading
    // it.
    sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, kMaxBlobBytes);
    sqlite3_limit(db_, SQLITE_LIMIT_SQL_LENGTH, 16384);
    sqlite3_limit(db_, SQLITE_LIMIT_COLUMN, 64);
    int noCheckpoint = 0;
    // Closing the last connection would normally checkpoint the write-ahead log into the database,
    // which is a write. The setting is read back, and the run stops unless it took effect.
    if (!sqliteCall(sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &noCheckpoint))) return false;
    if (noCheckpoint != 1) {
      biome_probe_set_guard_detail(&context_, nullptr, "no_checkpoint_on_close_not_enabled");
      // The detail recorded above makes the guard the origin, so code 1 is classified as status 2
      // under that detail's name.
      return stageFailed(SQLITE_ERROR);
    }
    if (!sqliteCall(sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr))) return false;
    if (!sqliteCall(sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr))) return false;
    if (!biome_probe_guard_ok(&context_)) return guardFailed();
    // These run before the authorizer is set, because its allow-list would deny query_only and
    // cache_size. Temporary storage must be in memory, as the VFS refuses temporary files. A
    // negative cache size counts KiB, so this is 1 MiB.
    for (const char* pragma : {"PRAGMA query_only=ON", "PRAGMA temp_store=MEMORY", "PRAGMA cache_size=-1024"}) {
      int rc = biome_probe_exec(&context_, db_, pragma);
      if (rc != SQLITE_OK) return stageFailed(rc);
    }
    if (!biome_probe_guard_ok(&context_)) return guardFailed();
    if (!sqliteCall(sqlite3_set_authorizer(db_, biome_probe_authorize, &context_))) return false;
    if (!biome_probe_guard_ok(&context_)) return guardFailed();
    return true;
  }

  bool readInTransaction() {
    biome_probe_set_stage(&context_, "begin_read_transaction");
    // The stages share one transaction, so the schema that was checked and the rows read later
    // come from the same snapshot.
    int rc = biome_probe_exec(&context_, db_, "BEGIN");
    if (rc != SQLITE_OK) return stageFailed(rc);
    // From here an early return leaves both began_ and failed_ set, which makes closeDatabase roll
    // back.
    began_ = true;

    biome_probe_diagnostics* diagnostics = context_.diagnostics;
    biome_probe_set_stage(&context_, "schema_introspection");
    if ((rc = biome_probe_read_schema(&context_, db_)) != SQLITE_OK) return stageFailed(rc);
    biome_probe_set_stage(&context_, "user_version_metadata");
    rc = biome_probe_read_pragma_int(&context_, db_, "user_version", &diagnostics->user_version,
                                     &diagnostics->user_version_present);
    if (rc != SQLITE_OK) return stageFailed(rc);
    biome_probe_set_stage(&context_, "schema_version_metadata");
    rc = biome_probe_read_pragma_int(&context_, db_, "schema_version", &diagnostics->schema_version,
                                     &diagnostics->schema_version_present);
    if (rc != SQLITE_OK) return stageFailed(rc);
    biome_probe_set_stage(&context_, "devicepeer_table_validation");
    if ((rc = biome_probe_check_table(&context_, db_)) != SQLITE_OK) return stageFailed(rc);
    biome_probe_set_stage(&context_, "devicepeer_column_introspection");
    if ((rc = biome_probe_check_columns(&context_, db_)) != SQLITE_OK) return stageFailed(rc);
    biome_probe_set_stage(&context_, "platform2_malformed_row_check");
    if ((rc = biome_probe_check_platform_storage(&context_, db_)) != SQLITE_OK) return stageFailed(rc);
    biome_probe_set_stage(&context_, "platform2_candidate_query");
    if ((rc = biome_probe_read_peers(&context_, db_, result_)) != SQLITE_OK) return stageFailed(rc);
    if (callback_ != nullptr && result_->peer_count > 0) {
      biome_probe_set_stage(&context_, "label_metadata_query");
      rc = biome_probe_read_labels(&context_, db_, result_, callback_, callbackContext_);
      if (rc != SQLITE_OK) return stageFailed(rc);
    }

    // The identity is checked again after the reading and before the commit, so a file exchanged
    // meanwhile turns the run into a failure instead of reporting its rows.
    biome_probe_set_stage(&context_, "source_identity_recheck");
    if (!biome_probe_guard_ok(&context_)) return guardFailed();
    rc = biome_probe_recheck_identity(&context_);
    if (rc == kCodeJournalPresent) return fail(2, rc, "sqlite_journal_present");
    if (rc == SQLITE_CANTOPEN) return fail(1, rc, "source_identity_changed");
    if (rc != SQLITE_OK) return fail(5, rc, "final_identity_check_failed");

    biome_probe_set_stage(&context_, "commit_read_transaction");
    if ((rc = biome_probe_exec(&context_, db_, "COMMIT")) != SQLITE_OK) return stageFailed(rc);
    began_ = false;
    // Success is provisional: finish can still replace it when closing fails, the clock fails or
    // the time is spent.
    status_ = 0;
    nativeCode_ = 0;
    errorName_ = "ok";
    return true;
  }

  void stages() {
    if (checkDescriptors() && openDatabase() && setUpConnection()) readInTransaction();
  }

  void closeDatabase() {
    if (db_ != nullptr) {
      if (began_ && failed_) {
        // Calls SQLite directly because the probe's own wrapper refuses to run once a guard has
        // tripped.
        int rc = sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        biome_probe_record_sqlite_error(&context_, db_, rc);
      }
      biome_probe_set_stage(&context_, "sqlite_close");
      // The close fails while statements are open. The leftovers are then finalized and the handle
      // released, and a run that was successful so far becomes a failure.
      int rc = sqlite3_close(db_);
      if (rc != SQLITE_OK) {
        biome_probe_record_sqlite_error(&context_, db_, rc);
        while (sqlite3_stmt* statement = sqlite3_next_stmt(db_, nullptr)) sqlite3_finalize(statement);
        sqlite3_close_v2(db_);
        if (!failed_) fail(5, rc, "sqlite_close_failed", false);
      }
      db_ = nullptr;
    }
    // Detached only after the close, which can still call into the VFS.
    if (vfsAttached_) biome_vfs_attach(nullptr);
    sqlite3_free(uri_);
    uri_ = nullptr;
  }

  void finish() {
    closeDatabase();
    if (!failed_ && status_ == 0) biome_probe_set_stage(&context_, "complete");

    int64_t elapsed = 0;
    // This last reading can fail too; it then sets clock_failed and leads into the next block.
    if (context_.clock_started && !context_.clock_failed) biome_probe_elapsed_ms(&context_, &elapsed);
    // A failed clock replaces the earlier outcome: a step it refused returned 9, which was
    // classified as status 2, and here that becomes status 5 with code 1. If a budget had tripped
    // as well, the budget names the failure and the status is 6.
    if (context_.clock_failed) {
      elapsed = 0;
      biome_probe_set_stage(&context_, "monotonic_clock");
      biome_probe_set_guard_detail(&context_, nullptr, "monotonic_clock_failed");
      bool budget = context_.guard_kind != kGuardNone;
      fail(budget ? 6 : 5, 1, budget ? biome_probe_guard_name(context_.guard_kind) : "monotonic_clock_failed", false);
    }
    // The budget covers the whole run, including the close. A run that read everything but took
    // 5000 of 5000 ms still ends with status 6 and code 9; one that had already failed keeps its
    // native code.
    if (context_.guard_kind != kGuardNone ||
        (context_.clock_started && !context_.clock_failed && elapsed >= context_.time_budget)) {
      if (context_.guard_kind == kGuardNone) context_.guard_kind = kGuardTime;
      const char* name = biome_probe_guard_name(context_.guard_kind);
      if (context_.error_origin == kOriginNone) {
        biome_probe_set_stage(&context_, "elapsed_budget");
        biome_probe_set_guard_detail(&context_, nullptr, name);
      }
      fail(6, failed_ && nativeCode_ != 0 ? nativeCode_ : kCodeBudget, name, false);
    }

    result_->status = status_;
    // A failure never carries code 0, so a caller can't mistake it for success.
    result_->native_code = status_ == 0 ? 0 : (nativeCode_ != 0 ? nativeCode_ : kCodeBudget);
    if (status_ != 0) {
      // Peers found before a later failure are wiped, so a failed result holds no partial list.
      memset(result_->peer_ids, 0, sizeof(result_->peer_ids));
      result_->peer_count = 0;
    }
    copyText(result_->error_name, sizeof(result_->error_name), errorName_ != nullptr ? errorName_ : "unknown");
    result_->database_size = context_.database_size;
    result_->bytes_read = context_.bytes_read;
    result_->vm_steps = context_.vm_steps;
    result_->elapsed_ms = elapsed;

    // Gives a failure that recorded no origin a detail and a stage for the diagnostics.
    if (status_ != 0 && context_.error_origin == kOriginNone) {
      context_.error_origin = kOriginGuard;
      copyText(context_.guard_detail, sizeof(context_.guard_detail), result_->error_name);
      if (context_.stage[0] == '\0') copyText(context_.stage, sizeof(context_.stage), "unknown");
    }
    // Written after the result fields are set and before the collected schema data is freed, as it
    // takes both the result and the context.
    biome_probe_write_diagnostics(result_, &context_, sqlite3_libversion());
    biome_probe_diagnostics_free(context_.diagnostics);
    context_.diagnostics = nullptr;
  }

  biome_probe_context context_;
  biome_probe_result* result_;
  biome_metadata_callback_fn callback_;
  void* callbackContext_;
  sqlite3* db_ = nullptr;
  char* uri_ = nullptr;
  bool vfsAttached_ = false;
  bool began_ = false;
  bool failed_ = false;
  // Stays 1 until a stage fails or the commit succeeds.
  int32_t status_ = 1;
  int nativeCode_ = 0;
  const char* errorName_ = nullptr;
};

}  // namespace

int biome_sync_db_probe_run(int database_fd, int directory_fd, biome_probe_result* result,
                            biome_metadata_callback_fn callback, void* context,
                            const biome_probe_test_options& options) {
  // Without a result there is nowhere to report, so only the return value tells of the failure.
  if (result == nullptr) return 1;
  ProbeRun run(database_fd, directory_fd, result, callback, context, options);
  return run.run();
}

}  // namespace tessaloom::probe

using namespace tessaloom::probe;

extern "C" biome_probe_test_options biome_probe_default_test_options(void) {
  biome_probe_test_options options;
  // Clearing leaves the clock null, which selects CLOCK_MONOTONIC.
  memset(&options, 0, sizeof(options));
  options.read_budget = kReadBudget;
  options.opcode_budget = kOpcodeBudget;
  options.time_budget_ms = kTimeBudgetMs;
  return options;
}

extern "C" int biome_sync_db_probe(int database_fd, int directory_fd, biome_probe_result* result,
                                   biome_metadata_callback_fn callback, void* context) {
  return biome_sync_db_probe_run(database_fd, directory_fd, result, callback, context,
                                 biome_probe_default_test_options());
}

extern "C" int biome_sync_db_probe_with_options(int database_fd, int directory_fd, biome_probe_result* result,
                                                biome_metadata_callback_fn callback, void* context,
                                                const biome_probe_test_options* options) {
  // Given options are used as they are, with no defaults filled in: a time budget left at 0 ends
  // the run at its first time check.
  return biome_sync_db_probe_run(database_fd, directory_fd, result, callback, context,
                                 options != nullptr ? *options : biome_probe_default_test_options());
}

extern "C" const char* biome_probe_result_peer_id(const biome_probe_result* result, int index) {
  // Both the array bound and the reported count limit the index. The returned pointer lies inside
  // the result and is valid only as long as the result is.
  if (result == nullptr || result->status != 0 || index < 0 || index >= BIOME_PROBE_MAX_PEERS ||
      index >= result->peer_count) {
    return nullptr;
  }
  return result->peer_ids[index];
}
