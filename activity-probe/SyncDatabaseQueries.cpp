// The probe's stage functions, run in order inside its read transaction: the schema listing,
// the integer pragmas, the DevicePeer table and column checks, the platform storage check,
// the peer query, the AppLaunch metadata query and the final identity recheck. Each returns 0
// or a result code after recording its first error.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "activity-probe/ProbeInternal.h"

namespace tessaloom::probe {

namespace {

// DevicePeer sorts ahead of the other names, so LIMIT 64 cannot cut it off in a database with a
// large schema. The substr calls cap each value at 2049 characters, which keeps a very long CREATE
// statement from being returned whole.
constexpr const char* kSchemaQuery =
    "SELECT substr(type,1,2049), substr(name,1,2049), substr(tbl_name,1,2049), substr(sql,1,2049) "
    "FROM sqlite_schema ORDER BY CASE WHEN name='DevicePeer' COLLATE NOCASE THEN 0 ELSE 1 END, name LIMIT 64";
constexpr const char* kTableListQuery = "PRAGMA table_list('DevicePeer')";
constexpr const char* kTableInfoQuery = "PRAGMA table_info('DevicePeer')";
// Finds one row whose platform equals the bound number only after conversion. With 2 bound, a
// value stored as the text '2' or the real 2.0 matches, while an integer 2 is excluded by the
// typeof test.
constexpr const char* kPlatformStorageQuery =
    "SELECT 1 FROM DevicePeer WHERE typeof(platform) <> 'integer' AND CAST(platform AS NUMERIC) = ? LIMIT 1";
// Yields at most two rows per site, newest day first, so a peer contributes no more than two
// metadata blobs.
constexpr const char* kLabelQuery =
    "SELECT record_metadata FROM CKRecord JOIN CRDTLocation ON CKRecord.location_id=CRDTLocation.id "
    "WHERE stream_identifier='AppLaunch' AND site=? COLLATE NOCASE ORDER BY day DESC LIMIT 2";
// Bound as parameter 1 in both the storage check and the peer query; the two must use the same
// value for the first to vouch for the rows of the second.
constexpr int kPlatform = 2;

// ASCII case-insensitive equality of `length` bytes with a NUL-terminated word.
bool asciiEqualExact(const unsigned char* text, int length, const char* word) {
  // Lengths are compared before bytes, so a prefix such as "mai" cannot match "main", and the loop
  // never reads past the end of either string.
  if (text == nullptr || length < 0 || size_t(length) != strlen(word)) return false;
  for (int i = 0; i < length; ++i) {
    unsigned char a = text[i], b = static_cast<unsigned char>(word[i]);
    // Only A to Z is folded, independent of locale: 'M' (77) becomes 77 - 65 + 97 = 109, 'm'.
    // Bytes outside that range must match exactly.
    if (a >= 'A' && a <= 'Z') a = a - 'A' + 'a';
    if (b >= 'A' && b <= 'Z') b = b - 'A' + 'a';
    if (a != b) return false;
  }
  return true;
}

// Hands the code straight back, so a caller can record the detail and set its result in one
// expression.
int failWith(biome_probe_context* context, const char* detail, int code) {
  biome_probe_set_guard_detail(context, nullptr, detail);
  return code;
}

// Ends a stage function: finalizes and, when nothing failed before, returns the finalize error.
int finish(biome_probe_context* context, sqlite3* db, sqlite3_stmt* statement, int result) {
  // Runs before the result is looked at, so the statement is also handed over after a failure.
  // SQLite's finalize repeats the error of the last failed step, which is why an earlier result
  // takes precedence.
  int finalized = biome_probe_finalize(context, db, statement);
  return result != SQLITE_OK ? result : finalized;
}

// Copies one column and keeps SQL NULL distinct from empty text through the isNull flag. The order
// of calls matters: the type is read before sqlite3_column_text, which may convert the value, and
// the byte count after it, so that it describes the converted text.
bool copyColumn(biome_probe_text* out, sqlite3_stmt* statement, int column) {
  bool isNull = sqlite3_column_type(statement, column) == SQLITE_NULL;
  const unsigned char* text = isNull ? nullptr : sqlite3_column_text(statement, column);
  int length = isNull ? 0 : sqlite3_column_bytes(statement, column);
  if (!isNull && text == nullptr) return false;  // out of memory converting the value
  return biome_probe_copy_text(out, text, length, isNull, kCollectedTextLimit);
}

bool isTokenByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

// Copies the listing into the diagnostics, which are its only output, so it fails at once without
// them. The observed flag is set only when the whole query has been read; entries copied before a
// failure stay in place.
int biome_probe_read_schema(biome_probe_context* context, sqlite3* db) {
  biome_probe_diagnostics* diagnostics = context->diagnostics;
  if (diagnostics == nullptr) return failWith(context, "diagnostic_storage_unavailable", SQLITE_NOMEM);
  sqlite3_stmt* statement = nullptr;
  int rc = biome_probe_prepare(context, db, kSchemaQuery, &statement);
  if (rc != SQLITE_OK) return rc;
  int rows = 0;
  int result = SQLITE_OK;
  while ((rc = biome_probe_step(context, db, statement)) == SQLITE_ROW) {
    // The first three columns must be text, but sql may be NULL, as it is for the indexes SQLite
    // creates automatically for UNIQUE and PRIMARY KEY constraints.
    bool wellFormed =
        sqlite3_column_type(statement, 0) == SQLITE_TEXT && sqlite3_column_type(statement, 1) == SQLITE_TEXT &&
        sqlite3_column_type(statement, 2) == SQLITE_TEXT &&
        (sqlite3_column_type(statement, 3) == SQLITE_TEXT || sqlite3_column_type(statement, 3) == SQLITE_NULL);
    if (!wellFormed) {
      result = failWith(context, "malformed_sqlite_schema_row", 17);
      break;
    }
    // Bounds the array write by the array's own limit, independently of the LIMIT in the query
    // text.
    if (rows < kMaxSchemaEntries) {
      biome_probe_schema_entry& entry = diagnostics->schema_entries[rows];
      // The count is raised before the copies, so an entry whose copy fails partway is still
      // counted.
      diagnostics->schema_count = rows + 1;
      if (!copyColumn(&entry.type, statement, 0) || !copyColumn(&entry.name, statement, 1) ||
          !copyColumn(&entry.table, statement, 2) || !copyColumn(&entry.sql, statement, 3)) {
        result = failWith(context, "diagnostic_storage_unavailable", SQLITE_NOMEM);
        break;
      }
    }
    ++rows;
  }
  // After a break, result is already set and rc is still SQLITE_ROW. Only a loop that ended by
  // itself has its rc judged here.
  if (result == SQLITE_OK && rc != SQLITE_DONE) result = rc;
  if (result == SQLITE_OK) {
    diagnostics->schema_observed = 1;
    // Also set when the schema has exactly kMaxSchemaEntries rows, so it means that more rows may
    // exist, not that some were dropped.
    diagnostics->schema_row_limit_reached = rows == kMaxSchemaEntries ? 1 : 0;
  }
  return finish(context, db, statement, result);
}

// Reads the first column of the first row. The outputs are written only for an integer value, so
// after a failure the caller's earlier contents of value and present remain.
int biome_probe_read_pragma_int(biome_probe_context* context, sqlite3* db, const char* pragma, int32_t* value,
                                int32_t* present) {
  char sql[64];
  int length = snprintf(sql, sizeof(sql), "PRAGMA %s", pragma);
  if (length < 0 || size_t(length) >= sizeof(sql)) return failWith(context, "fixed_sql_limit", SQLITE_MISUSE);
  sqlite3_stmt* statement = nullptr;
  int rc = biome_probe_prepare(context, db, sql, &statement);
  if (rc != SQLITE_OK) return rc;
  int result = SQLITE_OK;
  rc = biome_probe_step(context, db, statement);
  if (rc == SQLITE_ROW) {
    if (sqlite3_column_type(statement, 0) != SQLITE_INTEGER) {
      result = failWith(context, "malformed_pragma_integer", 20);
    } else {
      *value = sqlite3_column_int(statement, 0);
      *present = 1;
    }
  } else if (rc == SQLITE_DONE) {
    result = failWith(context, "pragma_value_not_returned", 17);
  } else {
    result = rc;
  }
  return finish(context, db, statement, result);
}

// Accepts DevicePeer only as an ordinary table in the main schema. The reported kind is stored in
// the diagnostics before it is judged, so it is available for a rejected table too.
int biome_probe_check_table(biome_probe_context* context, sqlite3* db) {
  if (sqlite3_libversion_number() <= 3036999) return failWith(context, "sqlite_runtime_lacks_table_list", 21);
  biome_probe_diagnostics* diagnostics = context->diagnostics;
  sqlite3_stmt* statement = nullptr;
  int rc = biome_probe_prepare(context, db, kTableListQuery, &statement);
  if (rc != SQLITE_OK) return rc;
  int result = SQLITE_OK;
  bool matched = false;
  while ((rc = biome_probe_step(context, db, statement)) == SQLITE_ROW) {
    if (sqlite3_column_type(statement, 0) == SQLITE_NULL || sqlite3_column_type(statement, 1) == SQLITE_NULL ||
        sqlite3_column_type(statement, 2) == SQLITE_NULL) {
      result = failWith(context, "malformed_table_list_row", 17);
      break;
    }
    const unsigned char* schema = sqlite3_column_text(statement, 0);
    int schemaLength = sqlite3_column_bytes(statement, 0);
    const unsigned char* name = sqlite3_column_text(statement, 1);
    int nameLength = sqlite3_column_bytes(statement, 1);
    // The same name can also be listed for the temp schema or an attached database; those rows are
    // passed over.
    if (!asciiEqualExact(schema, schemaLength, "main") || !asciiEqualExact(name, nameLength, "DevicePeer")) continue;

    matched = true;
    const unsigned char* type = sqlite3_column_text(statement, 2);
    int typeLength = sqlite3_column_bytes(statement, 2);
    // A null pointer gets length 0, so typeIs matches none of its words and never reaches memcmp
    // with it.
    if (type == nullptr) typeLength = 0;
    auto typeIs = [&](const char* word) {
      return size_t(typeLength) == strlen(word) && memcmp(type, word, size_t(typeLength)) == 0;
    };
    if (diagnostics != nullptr) {
      diagnostics->ordinary_table_observed = 1;
      diagnostics->ordinary_table = typeIs("table") ? 1 : 0;
      // Keeps at most the buffer size minus one byte, leaving room for the terminator; a longer
      // kind is cut in the diagnostics only, since typeIs compares the full text.
      size_t kept = size_t(typeLength) < sizeof(diagnostics->ordinary_table_kind) - 1
                        ? size_t(typeLength)
                        : sizeof(diagnostics->ordinary_table_kind) - 1;
      if (kept > 0) memcpy(diagnostics->ordinary_table_kind, type, kept);
      diagnostics->ordinary_table_kind[kept] = '\0';
    }
    if (typeIs("table")) break;
    if (typeIs("view"))
      result = failWith(context, "devicepeer_is_view", 17);
    else if (typeIs("virtual"))
      result = failWith(context, "devicepeer_is_virtual", 17);
    else if (typeIs("shadow"))
      result = failWith(context, "devicepeer_is_shadow_table", 17);
    else
      result = failWith(context, "devicepeer_is_not_ordinary_table", 17);
    break;
  }
  // A matching row always leaves the loop by break, so with no match and no error, rc tells
  // whether the listing ended normally or a step failed.
  if (result == SQLITE_OK && !matched) {
    result = rc == SQLITE_DONE ? failWith(context, "devicepeer_table_missing", 17) : rc;
  }
  return finish(context, db, statement, result);
}

// Appends each reported column to the diagnostics and notes whether the two required names occur.
// Column_count is not reset here, so it must be below kMaxColumns on entry for the array index to
// stay in range.
int biome_probe_check_columns(biome_probe_context* context, sqlite3* db) {
  biome_probe_diagnostics* diagnostics = context->diagnostics;
  if (diagnostics == nullptr) return failWith(context, "diagnostic_storage_unavailable", SQLITE_NOMEM);
  sqlite3_stmt* statement = nullptr;
  int rc = biome_probe_prepare(context, db, kTableInfoQuery, &statement);
  if (rc != SQLITE_OK) return rc;
  int result = SQLITE_OK;
  bool deviceIdentifier = false, platform = false, atLimit = false;
  while ((rc = biome_probe_step(context, db, statement)) == SQLITE_ROW) {
    // table_info: cid, name, type, notnull, dflt_value, pk
    int declaredType = sqlite3_column_type(statement, 2);
    if (sqlite3_column_type(statement, 1) != SQLITE_TEXT ||
        (declaredType != SQLITE_TEXT && declaredType != SQLITE_NULL) ||
        sqlite3_column_type(statement, 3) != SQLITE_INTEGER || sqlite3_column_type(statement, 5) != SQLITE_INTEGER) {
      result = failWith(context, "malformed_table_info_row", 17);
      break;
    }
    biome_probe_column& column = diagnostics->columns[diagnostics->column_count];
    ++diagnostics->column_count;
    if (!copyColumn(&column.name, statement, 1) || !copyColumn(&column.declared_type, statement, 2)) {
      result = failWith(context, "diagnostic_storage_unavailable", SQLITE_NOMEM);
      break;
    }
    // Read as 64 bits because a narrower read could turn a nonzero value into 0: 4294967296 has 32
    // zero low bits.
    column.not_null = sqlite3_column_int64(statement, 3) != 0 ? 1 : 0;
    // table_info gives the column's 1-based position within the primary key, or 0 when it is not
    // part of it, so the number is kept rather than reduced to a flag.
    column.primary_key = sqlite3_column_int(statement, 5);
    column.default_present = sqlite3_column_type(statement, 4) != SQLITE_NULL ? 1 : 0;

    const unsigned char* name = sqlite3_column_text(statement, 1);
    int nameLength = sqlite3_column_bytes(statement, 1);
    if (asciiEqualExact(name, nameLength, "device_identifier")) {
      if (deviceIdentifier) {
        result = failWith(context, "duplicate_device_identifier_column", 17);
        break;
      }
      deviceIdentifier = true;
    } else if (asciiEqualExact(name, nameLength, "platform")) {
      if (platform) {
        result = failWith(context, "duplicate_platform_column", 17);
        break;
      }
      platform = true;
    }
    // Stops before another step, so a table with exactly kMaxColumns columns is also marked
    // truncated.
    if (diagnostics->column_count == kMaxColumns) {
      atLimit = true;
      break;
    }
  }
  // Must be tested before rc: leaving at the limit keeps rc at SQLITE_ROW, which the next branch
  // would return as an error.
  if (result == SQLITE_OK && atLimit) {
    diagnostics->columns_observed = 1;
    diagnostics->columns_truncated = 1;
    // A name not seen by the limit may still come later in the table, so the detail says unknown
    // instead of not reported.
    if (!deviceIdentifier || !platform) {
      result = failWith(context, "required_column_presence_unknown_at_column_limit", 17);
    }
  } else if (result == SQLITE_OK && rc != SQLITE_DONE) {
    result = rc;
  } else if (result == SQLITE_OK) {
    diagnostics->columns_observed = 1;
    if (!deviceIdentifier && !platform) {
      result = failWith(context, "required_columns_not_reported_by_table_info", 17);
    } else if (!deviceIdentifier) {
      result = failWith(context, "required_column_device_identifier_not_reported_by_table_info", 17);
    } else if (!platform) {
      result = failWith(context, "required_column_platform_not_reported_by_table_info", 17);
    }
  }
  return finish(context, db, statement, result);
}

// Success means the query found nothing: a single row is enough to fail, and SQLITE_DONE on the
// first step is the passing case.
int biome_probe_check_platform_storage(biome_probe_context* context, sqlite3* db) {
  sqlite3_stmt* statement = nullptr;
  int rc = biome_probe_prepare(context, db, kPlatformStorageQuery, &statement);
  if (rc != SQLITE_OK) return rc;
  int result = SQLITE_OK;
  rc = sqlite3_bind_int(statement, 1, kPlatform);
  if (rc != SQLITE_OK) {
    // The bind calls SQLite directly instead of through a probe wrapper, so its error is recorded
    // by hand.
    biome_probe_record_sqlite_error(context, db, rc);
    result = rc;
  } else {
    rc = biome_probe_step(context, db, statement);
    if (rc == SQLITE_ROW)
      result = failWith(context, "platform2_row_not_stored_as_integer", 20);
    else if (rc != SQLITE_DONE)
      result = rc;
  }
  return finish(context, db, statement, result);
}

// Appends tokens to peer_ids and advances peer_count, which biome_probe_read_labels then walks.
// Any bad row stops the read with an error, but the peers stored before it stay in the result.
int biome_probe_read_peers(biome_probe_context* context, sqlite3* db, biome_probe_result* result) {
  // Set before the prepare, so it marks an attempt even when the query fails to compile.
  if (context->diagnostics != nullptr) context->diagnostics->candidate_query_ran = 1;
  sqlite3_stmt* statement = nullptr;
  int rc = biome_probe_prepare(context, db, kPeerQuery, &statement);
  if (rc != SQLITE_OK) return rc;
  int outcome = SQLITE_OK;
  rc = sqlite3_bind_int(statement, 1, kPlatform);
  if (rc != SQLITE_OK) {
    biome_probe_record_sqlite_error(context, db, rc);
    return finish(context, db, statement, rc);
  }
  while ((rc = biome_probe_step(context, db, statement)) == SQLITE_ROW) {
    // Checked before the row is used, so exactly BIOME_PROBE_MAX_PEERS rows succeed and one more
    // fails the stage instead of being dropped.
    if (result->peer_count >= BIOME_PROBE_MAX_PEERS) {
      outcome = failWith(context, "peer_limit_exceeded", 18);
      break;
    }
    if (sqlite3_column_type(statement, 1) != SQLITE_INTEGER) {
      outcome = failWith(context, "platform2_row_not_stored_as_integer", 20);
      break;
    }
    if (sqlite3_column_type(statement, 0) != SQLITE_TEXT) {
      outcome = failWith(context, "device_identifier_not_stored_as_text", 20);
      break;
    }
    const unsigned char* token = sqlite3_column_text(statement, 0);
    int length = sqlite3_column_bytes(statement, 0);
    // The upper bound leaves one byte for the terminator. Since isTokenByte refuses a zero byte, a
    // stored token has no embedded NUL, and biome_probe_read_labels can bind it by its terminator.
    // "AB-1" passes and "AB 1" does not.
    bool valid = token != nullptr && length >= 1 && length <= BIOME_PROBE_PEER_ID_SIZE - 1;
    for (int i = 0; valid && i < length; ++i) valid = isTokenByte(token[i]);
    if (!valid) {
      outcome = failWith(context, "malformed_device_identifier_token", 20);
      break;
    }
    char* slot = result->peer_ids[result->peer_count];
    memcpy(slot, token, size_t(length));
    slot[length] = '\0';
    ++result->peer_count;
  }
  if (outcome == SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) outcome = rc;
  return finish(context, db, statement, outcome);
}

// Passes each accepted blob to the callback as its row is read, so blobs may already have been
// delivered when a later error is returned. Unavailable, oversized or unacceptable metadata only
// marks the result incomplete. The two completeness flags are written only on the successful
// return.
int biome_probe_read_labels(biome_probe_context* context, sqlite3* db, biome_probe_result* result,
                            biome_metadata_callback_fn callback, void* callback_context) {
  bool incomplete = false;
  for (int peer = 0; peer < result->peer_count && peer < BIOME_PROBE_MAX_PEERS; ++peer) {
    if (!biome_probe_guard_ok(context)) {
      biome_probe_note_guard_failure(context);
      return kCodeBudget;
    }
    const char* peerId = result->peer_ids[peer];
    // Remembered so that a tolerated metadata error can be cleared without erasing an error
    // recorded before this peer.
    bool cleanBefore = context->error_origin == kOriginNone;
    sqlite3_stmt* statement = nullptr;
    int rc = biome_probe_prepare(context, db, kLabelQuery, &statement);
    if (rc != SQLITE_OK) {
      // Extended SQLite codes keep the primary code in the low byte: 257 & 0xFF is 1,
      // SQLITE_ERROR.
      int primary = rc & 0xFF;
      // The origin must be SQLite itself, so a failure recorded from another source is returned
      // and not mistaken for absent metadata.
      bool metadataUnavailable = statement == nullptr && context->error_origin == kOriginSqlite &&
                                 (primary == SQLITE_ERROR || primary == SQLITE_SCHEMA || primary == SQLITE_AUTH);
      if (!metadataUnavailable) return rc;
      // Missing tables or columns, or a refused read: the peers stand without labels.
      if (cleanBefore) biome_probe_clear_error(context);
      // Leaves the peer loop entirely, because the same query text would be prepared for the
      // remaining peers.
      incomplete = true;
      break;
    }
    // SQLITE_STATIC makes SQLite use the caller's bytes without copying, so this peer_ids entry
    // must not change until the statement is finalized.
    rc = sqlite3_bind_text(statement, 1, peerId, -1, SQLITE_STATIC);
    if (rc != SQLITE_OK) {
      biome_probe_record_sqlite_error(context, db, rc);
      return finish(context, db, statement, rc);
    }
    bool tooBig = false;
    while ((rc = biome_probe_step(context, db, statement)) == SQLITE_ROW) {
      const void* blob = nullptr;
      int length = 0;
      bool accepted = false;
      if (sqlite3_column_type(statement, 0) == SQLITE_BLOB) {
        blob = sqlite3_column_blob(statement, 0);
        length = sqlite3_column_bytes(statement, 0);
        // SQLite returns a null pointer for a zero-length blob, so null is refused only when the
        // length is above zero.
        accepted = length >= 0 && length <= kMaxBlobBytes && (length == 0 || blob != nullptr);
      }
      if (!accepted) {
        // Ends this peer's rows with rc still SQLITE_ROW, so the normal finalize below runs and
        // the next peer is tried.
        incomplete = true;
        break;
      }
      // The blob memory belongs to SQLite and lasts only until the next step or finalize, so a
      // callback that needs it longer must copy it. It may be null when length is 0.
      callback(peerId, blob, int32_t(length), callback_context);
      ++result->label_blob_count;
    }
    if ((rc & 0xFF) == SQLITE_TOOBIG) {
      // A value over the length limit: this peer's metadata stops here, the run goes on.
      tooBig = true;
      incomplete = true;
      if (cleanBefore) biome_probe_clear_error(context);
    } else if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      return finish(context, db, statement, rc);
    }
    if (tooBig) {
      // sqlite3_finalize returns the step's error again, so it is called directly here and a
      // repeated SQLITE_TOOBIG is let through without being recorded; other errors still end the
      // run.
      int finalized = sqlite3_finalize(statement);
      if (finalized != SQLITE_OK && (finalized & 0xFF) != SQLITE_TOOBIG) {
        biome_probe_record_sqlite_error(context, db, finalized);
        return finalized;
      }
    } else {
      rc = biome_probe_finalize(context, db, statement);
      if (rc != SQLITE_OK) return rc;
    }
  }
  // With no peers the loop never runs and the metadata counts as complete.
  result->label_metadata_complete = incomplete ? 0 : 1;
  result->label_metadata_incomplete = incomplete ? 1 : 0;
  return SQLITE_OK;
}

// Checks that the database name in the directory still refers to the file held open. If another
// file was renamed over it, fstat describes the old file and fstatat the new one, and their inodes
// differ.
int biome_probe_recheck_identity(biome_probe_context* context) {
  struct stat database, entry;
  if (fstat(context->database_fd, &database) != 0) return kCodeStatFailed;
  // AT_SYMLINK_NOFOLLOW examines the entry itself, so a symbolic link fails S_ISREG even if it
  // points to the right file. Device and inode are compared together because inode numbers are
  // unique only within one filesystem.
  if (fstatat(context->directory_fd, kDatabaseName, &entry, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(entry.st_mode) ||
      entry.st_dev != database.st_dev || entry.st_ino != database.st_ino) {
    return SQLITE_CANTOPEN;
  }
  int rc = biome_probe_check_sidecars(context);
  // The context remembers the journal as a separate flag, and the code is still returned as this
  // stage's failure.
  if (rc == kCodeJournalPresent) context->journal_present = 1;
  return rc;
}

}  // namespace tessaloom::probe
