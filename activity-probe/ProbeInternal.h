// Internals of the sync database probe, shared by its sources and its tests.
#pragma once

#include <sqlite3.h>
#include <time.h>

#include <cstddef>
#include <cstdint>

#include "activity-probe/ActivityProbe.h"
#include "activity-probe/ActivityProbeTesting.h"

namespace tessaloom::probe {

inline constexpr const char* kVfsName = "tessaloom-biome-readonly-v2";
inline constexpr const char* kDatabaseName = "sync.db";
inline constexpr uint64_t kReadBudget = 67108864;
inline constexpr uint64_t kOpcodeBudget = 10000000;
inline constexpr int64_t kTimeBudgetMs = 5000;
inline constexpr int kMaxSchemaEntries = 64;
inline constexpr int kMaxColumns = 64;
inline constexpr int kCollectedTextLimit = 2048;  // UTF-8 sequences kept of each schema value
inline constexpr int kMaxBlobBytes = 16384;
inline constexpr size_t kMaxSqlBytes = 2048;

// Probe-specific result codes (beside SQLite's own).
inline constexpr int kCodeBudget = 9;              // SQLITE_INTERRUPT: what a tripped guard reports
inline constexpr int kCodeStatFailed = 1802;       // SQLITE_IOERR_FSTAT
inline constexpr int kCodeEntryStatFailed = 3338;  // SQLITE_IOERR_ACCESS
inline constexpr int kCodeJournalPresent = 264;    // SQLITE_READONLY_RECOVERY

enum ErrorOrigin : int { kOriginNone = 0, kOriginSqlite = 1, kOriginGuard = 2 };
enum GuardKind : int { kGuardNone = 0, kGuardRead = 1, kGuardTime = 2, kGuardOpcode = 3 };

// One collected text value: a heap copy (NUL-terminated), its length in bytes, whether it was
// NULL and whether it was cut when collected.
struct biome_probe_text {
  char* bytes;
  int32_t length;
  int32_t is_null;
  int32_t truncated;
};

struct biome_probe_schema_entry {
  biome_probe_text type;
  biome_probe_text name;
  biome_probe_text table;
  biome_probe_text sql;
};

struct biome_probe_column {
  biome_probe_text name;
  biome_probe_text declared_type;
  int32_t not_null;
  int32_t primary_key;
  int32_t default_present;
};

struct biome_probe_diagnostics {
  biome_probe_schema_entry schema_entries[kMaxSchemaEntries];
  int32_t schema_count;
  int32_t schema_observed;
  int32_t schema_row_limit_reached;
  biome_probe_column columns[kMaxColumns];
  int32_t column_count;
  int32_t columns_observed;
  int32_t columns_truncated;
  int32_t ordinary_table_observed;
  int32_t ordinary_table;
  char ordinary_table_kind[32];
  int32_t user_version_present;
  int32_t user_version;
  int32_t schema_version_present;
  int32_t schema_version;
  int32_t candidate_query_ran;
};

struct biome_probe_context {
  int database_fd;
  int directory_fd;
  int32_t journal_present;
  int32_t auxiliary_file_refused;
  int32_t write_path_refused;
  int32_t delete_path_refused;
  int32_t clock_failed;
  int32_t error_origin;
  int32_t sqlite_code;
  char sqlite_message[512];
  char guard_detail[128];
  char stage[64];
  biome_probe_diagnostics* diagnostics;
  int32_t clock_started;
  struct timespec start_time;
  int64_t database_size;
  uint64_t read_budget;
  uint64_t opcode_budget;
  int64_t time_budget;
  uint64_t bytes_read;
  uint64_t vm_steps;
  int32_t guard_kind;
  char database_path[1024];
  biome_probe_clock_fn clock;  // null: CLOCK_MONOTONIC
  void* clock_context;
};

// The peer query, also named in the diagnostics.
extern const char* const kPeerQuery;

// --- Context, clock and error recording ---------------------------------------------------

void biome_probe_context_init(biome_probe_context* context, int database_fd, int directory_fd,
                              const biome_probe_test_options& options);
bool biome_probe_read_clock(biome_probe_context* context, struct timespec* now);
// Whole milliseconds since the start; false (and clock_failed set) when the clock fails.
bool biome_probe_elapsed_ms(biome_probe_context* context, int64_t* elapsed);
// The time budget's guard: false when the clock fails (clock_failed set) or the budget is
// spent (guard_kind set to kGuardTime).
bool biome_probe_time_left(biome_probe_context* context);
void biome_probe_set_stage(biome_probe_context* context, const char* stage);
void biome_probe_record_sqlite_error(biome_probe_context* context, sqlite3* db, int code);
void biome_probe_set_guard_detail(biome_probe_context* context, const char* stage, const char* detail);
void biome_probe_clear_error(biome_probe_context* context);
bool biome_probe_guard_ok(biome_probe_context* context);
// Records why a guard check failed: the tripped guard's name, or the clock failure.
void biome_probe_note_guard_failure(biome_probe_context* context);
const char* biome_probe_guard_name(int guard_kind);
void biome_probe_classify_failure(int code, const biome_probe_context* context, int32_t* status,
                                  const char** error_name);

// Statement wrappers: every statement of the probe goes through them.
int biome_probe_prepare(biome_probe_context* context, sqlite3* db, const char* sql, sqlite3_stmt** statement);
int biome_probe_step(biome_probe_context* context, sqlite3* db, sqlite3_stmt* statement);
// Finalizes; a finalize error is recorded. Returns the finalize result.
int biome_probe_finalize(biome_probe_context* context, sqlite3* db, sqlite3_stmt* statement);
// Prepares, steps to the end and finalizes one statement; 0 or the first failure.
int biome_probe_exec(biome_probe_context* context, sqlite3* db, const char* sql);

// --- Checks on the descriptors and the folder ----------------------------------------------

int biome_probe_check_path(biome_probe_context* context);
// 0, 14 (side file exists but is not a regular file), 3338 (stat error) or 264 (journal).
int biome_probe_check_sidecars(biome_probe_context* context);
// "file:" + percent-encoded path + "?mode=ro&readonly_shm=1", from sqlite3_malloc64.
char* biome_probe_make_uri(const char* path);

// --- Read-only VFS, authorizer and progress handler ----------------------------------------

int biome_vfs_register();
// Points the VFS at the running probe's context (null between runs).
void biome_vfs_attach(biome_probe_context* context);
int biome_vfs_open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags);
int biome_vfs_delete(sqlite3_vfs* vfs, const char* name, int sync_dir);
int biome_probe_authorize(void* user_data, int action, const char* first, const char* second, const char* database,
                          const char* trigger);
int biome_probe_progress(void* context);

// --- Diagnostics ---------------------------------------------------------------------------

int utf8_sequence_length(const unsigned char* bytes, size_t available);
// Copies text cut after `limit` UTF-8 sequences; false when memory runs out.
bool biome_probe_copy_text(biome_probe_text* out, const unsigned char* bytes, int length, bool is_null, int limit);
void biome_probe_diagnostics_free(biome_probe_diagnostics* diagnostics);

struct json_writer {
  char* buffer;     // capacity bytes
  size_t capacity;  // 65536
  size_t limit;     // usable length in characters
  size_t length;
  bool overflowed;
};
bool json_append_string(json_writer* writer, const char* text, size_t length, size_t max_characters,
                        bool* truncated_out);
bool json_append_raw(json_writer* writer, const char* text);
bool json_append_bool(json_writer* writer, bool value);

void biome_probe_write_diagnostics(biome_probe_result* result, biome_probe_context* context,
                                   const char* runtime_version);

// --- Stage functions, run inside the read transaction ---------------------------------------

int biome_probe_read_schema(biome_probe_context* context, sqlite3* db);
int biome_probe_read_pragma_int(biome_probe_context* context, sqlite3* db, const char* pragma, int32_t* value,
                                int32_t* present);
int biome_probe_check_table(biome_probe_context* context, sqlite3* db);
int biome_probe_check_columns(biome_probe_context* context, sqlite3* db);
int biome_probe_check_platform_storage(biome_probe_context* context, sqlite3* db);
int biome_probe_read_peers(biome_probe_context* context, sqlite3* db, biome_probe_result* result);
int biome_probe_read_labels(biome_probe_context* context, sqlite3* db, biome_probe_result* result,
                            biome_metadata_callback_fn callback, void* callback_context);
int biome_probe_recheck_identity(biome_probe_context* context);

}  // namespace tessaloom::probe
