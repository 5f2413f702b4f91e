// The probe's bounded JSON diagnostics: what went wrong and where, what SQLite said, and the
// schema evidence the checks collected. Always valid JSON of at most 65,535 bytes.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "activity-probe/ProbeInternal.h"

namespace tessaloom::probe {

// The limit of 33 is one above BIOME_PROBE_MAX_PEERS, so too many peers can be told from exactly
// 32. The typeof test keeps out values such as the real 2.0, which compares equal to 2. The text
// is also printed as selectedQuery with a cap of 256 characters; it has 148 now, and a longer one
// would be cut without notice.
const char* const kPeerQuery =
    "SELECT DISTINCT device_identifier COLLATE BINARY AS device_id, platform FROM DevicePeer "
    "WHERE platform = ? AND typeof(platform) = 'integer' LIMIT 33";

// Returns 0 only when nothing is available and at least 1 otherwise, so a loop that adds the
// result moves on even through broken text. A byte that starts no valid sequence counts as 1: E2
// 82 AC gives 3, but E2 82 at the end of the data gives 1 for each byte. Callers recognise an
// invalid byte by a value from 0x80 up with length 1.
int utf8_sequence_length(const unsigned char* bytes, size_t available) {
  if (available == 0) return 0;
  unsigned char lead = bytes[0];
  if (lead < 0x80) return 1;
  // Tests the index before the byte, so a sequence cut off by the end of the data is not read past
  // that end.
  auto continuation = [&](size_t i) { return i < available && (bytes[i] & 0xC0) == 0x80; };
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 1;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!continuation(1) || !continuation(2)) return 1;
    // E0 followed by less than A0 would be an overlong form, and ED followed by A0 or more a
    // UTF-16 surrogate; neither is valid UTF-8.
    if ((lead == 0xE0 && bytes[1] < 0xA0) || (lead == 0xED && bytes[1] >= 0xA0)) return 1;
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!continuation(1) || !continuation(2) || !continuation(3)) return 1;
    // F0 followed by less than 90 is overlong, and F4 followed by 90 or more lies beyond U+10FFFF.
    if ((lead == 0xF0 && bytes[1] < 0x90) || (lead == 0xF4 && bytes[1] >= 0x90)) return 1;
    return 4;
  }
  // Left over are lone continuation bytes and the leads C0, C1 and F5 to FF, which valid UTF-8
  // does not contain.
  return 1;
}

// Copies at most `limit` characters, not bytes, into a new NUL-terminated block, and returns false
// only when the allocation fails. With a limit of 2, the bytes 61 C3 A9 62 give a length of 3 and
// set truncated. `out` is wiped without being freed, so it must not own a block on entry.
bool biome_probe_copy_text(biome_probe_text* out, const unsigned char* bytes, int length, bool is_null, int limit) {
  memset(out, 0, sizeof(*out));
  if (is_null) {
    out->is_null = 1;
    return true;
  }
  // Missing bytes or a length of 0 or less become an empty string, which stays distinct from the
  // null marked by is_null.
  size_t available = bytes != nullptr && length > 0 ? size_t(length) : 0;
  size_t kept = 0;
  for (int characters = 0; kept < available && characters < limit; ++characters) {
    kept += size_t(utf8_sequence_length(bytes + kept, available - kept));
  }
  out->bytes = static_cast<char*>(malloc(kept + 1));
  if (out->bytes == nullptr) return false;
  if (kept > 0) memcpy(out->bytes, bytes, kept);
  out->bytes[kept] = '\0';
  // Zero bytes inside the text are kept, so the length, not the terminator, says where the text
  // ends.
  out->length = int32_t(kept);
  out->truncated = kept < available ? 1 : 0;
  return true;
}

void biome_probe_diagnostics_free(biome_probe_diagnostics* diagnostics) {
  if (diagnostics == nullptr) return;
  // Walks whole arrays and not just the counted entries, so unused slots must hold null pointers,
  // which free ignores.
  for (biome_probe_schema_entry& entry : diagnostics->schema_entries) {
    free(entry.type.bytes);
    free(entry.name.bytes);
    free(entry.table.bytes);
    free(entry.sql.bytes);
  }
  for (biome_probe_column& column : diagnostics->columns) {
    free(column.name.bytes);
    free(column.declared_type.bytes);
  }
  free(diagnostics);
}

// --- Bounded JSON writer ----------------------------------------------------------------

namespace {

// Writes all of the text or none of it. After one refusal the overflow flag blocks later writes
// too, until appendList clears it to try again. No terminator is written here; that is left to
// biome_probe_write_diagnostics.
bool put(json_writer* writer, const char* text, size_t length) {
  if (writer->overflowed) return false;
  // The length is compared with the limit first, so the subtraction cannot wrap below zero.
  if (length > writer->limit || writer->length > writer->limit - length) {
    writer->overflowed = true;
    return false;
  }
  memcpy(writer->buffer + writer->length, text, length);
  writer->length += length;
  return true;
}

}  // namespace

bool json_append_raw(json_writer* writer, const char* text) { return put(writer, text, strlen(text)); }

bool json_append_bool(json_writer* writer, bool value) { return json_append_raw(writer, value ? "true" : "false"); }

// Writes a quoted string of at most `max_characters` source characters; an escape of six bytes
// still counts as one. When space runs out it returns false with part of the string already in the
// buffer, so the caller has to rewind or give up the document.
bool json_append_string(json_writer* writer, const char* text, size_t length, size_t max_characters,
                        bool* truncated_out) {
  if (truncated_out != nullptr) *truncated_out = false;
  if (!put(writer, "\"", 1)) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  size_t offset = 0;
  for (size_t characters = 0; offset < length && characters < max_characters; ++characters) {
    unsigned char c = bytes[offset];
    size_t sequence = size_t(utf8_sequence_length(bytes + offset, length - offset));
    bool ok;
    // JSON allows no raw control characters. The escape takes six characters and the terminator a
    // seventh, within the eight of the buffer.
    if (c < 0x20) {
      char escape[8];
      snprintf(escape, sizeof(escape), "\\u00%02x", c);
      ok = put(writer, escape, 6);
    } else if (c == '"' || c == '\\') {
      char escape[2] = {'\\', char(c)};
      ok = put(writer, escape, 2);
    } else if (c >= 0x80) {
      // Valid sequences pass through unchanged. Each invalid byte is replaced on its own, so
      // broken input still gives valid JSON.
      ok = sequence > 1 ? put(writer, text + offset, sequence) : put(writer, "\\uFFFD", 6);
    } else {
      ok = put(writer, text + offset, 1);
    }
    if (!ok) return false;
    offset += sequence;
  }
  // Reports source text left over because of the character cap. Running out of space has already
  // returned false above.
  if (truncated_out != nullptr && offset < length) *truncated_out = true;
  return put(writer, "\"", 1);
}

// --- The document ------------------------------------------------------------------------

namespace {

// One less than the diagnostics buffer, which leaves room for the terminator.
constexpr size_t kDocumentLimit = 65535;
// The list limits are positions in the whole document, not lengths of the lists. Stopping the
// schema entries here keeps 24,576 bytes for the columns and the other fields.
constexpr size_t kSchemaListLimit = 40959;
// Keeps 512 bytes for the closing bracket and the fields after the columns, which take about 220
// bytes with the present query.
constexpr size_t kColumnListLimit = 65023;
// Complete JSON on its own, so it can replace a document that did not fit.
constexpr const char* kOverflowDocument =
    "{\"error\":true,\"stage\":\"diagnostic_serialization\",\"errorOrigin\":\"guard\","
    "\"guardDetail\":\"diagnostic_serialization_limit\"}";
constexpr const char* kColumnEvidenceScope =
    "table_info excludes generated and hidden columns; missing means not reported here";

// strnlen stops at `maxBytes`, so a field that lacks its terminator is not read past its size. A
// cut by the cap is not reported.
bool appendCString(json_writer* writer, const char* text, size_t cap, size_t maxBytes) {
  return json_append_string(writer, text, strnlen(text, maxBytes), cap, nullptr);
}

bool appendNumber(json_writer* writer, long long value) {
  char number[32];
  snprintf(number, sizeof(number), "%lld", value);
  return json_append_raw(writer, number);
}

// A collected value as a string (or null), reporting whether it was cut when collected or now.
bool appendText(json_writer* writer, const biome_probe_text& text, size_t cap, bool* truncated) {
  *truncated = false;
  // A missing value becomes a JSON null, while an empty one is written as "".
  if (text.is_null || text.bytes == nullptr) return json_append_raw(writer, "null");
  bool cut = false;
  if (!json_append_string(writer, text.bytes, size_t(text.length), cap, &cut)) return false;
  *truncated = cut || text.truncated;
  return true;
}

// The chain stops at the first write that does not fit. Each flag is set by the text written
// before it, so the truncation fields must stay behind the texts. One cap serves all four texts.
bool appendSchemaEntry(json_writer* writer, const biome_probe_schema_entry& entry, bool comma, size_t cap) {
  bool type = false, name = false, table = false, sql = false;
  return (!comma || json_append_raw(writer, ",")) && json_append_raw(writer, "{\"type\":") &&
         appendText(writer, entry.type, cap, &type) && json_append_raw(writer, ",\"name\":") &&
         appendText(writer, entry.name, cap, &name) && json_append_raw(writer, ",\"table\":") &&
         appendText(writer, entry.table, cap, &table) && json_append_raw(writer, ",\"sql\":") &&
         appendText(writer, entry.sql, cap, &sql) && json_append_raw(writer, ",\"sqlTruncated\":") &&
         json_append_bool(writer, sql) && json_append_raw(writer, ",\"typeTruncated\":") &&
         json_append_bool(writer, type) && json_append_raw(writer, ",\"nameTruncated\":") &&
         json_append_bool(writer, name) && json_append_raw(writer, ",\"tableTruncated\":") &&
         json_append_bool(writer, table) && json_append_raw(writer, "}");
}

// Follows the same pattern as the schema entries. Of a column's default, only its presence is
// reported, not its value.
bool appendColumnEntry(json_writer* writer, const biome_probe_column& column, bool comma, size_t cap) {
  bool name = false, declaredType = false;
  return (!comma || json_append_raw(writer, ",")) && json_append_raw(writer, "{\"name\":") &&
         appendText(writer, column.name, cap, &name) && json_append_raw(writer, ",\"declaredType\":") &&
         appendText(writer, column.declared_type, cap, &declaredType) && json_append_raw(writer, ",\"notNull\":") &&
         json_append_bool(writer, column.not_null != 0) && json_append_raw(writer, ",\"primaryKey\":") &&
         appendNumber(writer, column.primary_key) && json_append_raw(writer, ",\"defaultPresent\":") &&
         json_append_bool(writer, column.default_present != 0) && json_append_raw(writer, ",\"nameTruncated\":") &&
         json_append_bool(writer, name) && json_append_raw(writer, ",\"declaredTypeTruncated\":") &&
         json_append_bool(writer, declaredType) && json_append_raw(writer, "}");
}

// Writes up to `count` entries within `listLimit`, each at the first cap that fits. Returns
// whether any entry needed a lower cap or the list was cut; false from `ok` on overflow.
template <typename Entry, typename Append>
bool appendList(json_writer* writer, const Entry* entries, int count, size_t listLimit,
                std::initializer_list<size_t> caps, Append append, bool* ok) {
  *ok = json_append_raw(writer, "[");
  if (!*ok) return false;
  bool shortened = false;
  // Entries are held to the list's own limit for now, so a long list is cut here and does not use
  // up the space for what follows.
  writer->limit = listLimit;
  for (int i = 0; i < count; ++i) {
    if (writer->length >= writer->limit) {
      shortened = true;
      break;
    }
    size_t start = writer->length;
    bool written = false;
    for (size_t cap : caps) {
      // Goes back to the start of the entry and clears the overflow flag, since a failed try
      // leaves half an entry behind. Each entry begins again with the largest cap: one that does
      // not fit at 2048 characters is tried at 1024, then 512 and so on.
      writer->length = start;
      writer->overflowed = false;
      if (append(writer, entries[i], i > 0, cap)) {
        written = true;
        if (cap != *caps.begin()) shortened = true;
        break;
      }
    }
    // Even the smallest cap did not fit. The rewind also removes the entry's comma, so the list
    // stays valid, and the remaining entries are left out.
    if (!written) {
      writer->length = start;
      writer->overflowed = false;
      shortened = true;
      break;
    }
  }
  // With the full limit back, the closing bracket fits even when the entries filled the list's
  // space to the last byte.
  writer->limit = kDocumentLimit;
  *ok = json_append_raw(writer, "]");
  return shortened;
}

// Writes the fields in a fixed order and returns false as soon as one does not fit, leaving an
// incomplete document for the caller to replace. Without a context or collected evidence, the
// fields still appear, as null, false, "unknown" or empty lists.
bool writeDocument(json_writer* writer, const biome_probe_result* result, const biome_probe_context* context,
                   const char* runtimeVersion) {
  const biome_probe_diagnostics* diagnostics = context != nullptr ? context->diagnostics : nullptr;
  // An origin other than none implies a context, which is why the branches below use the context
  // without testing it again.
  int origin = context != nullptr ? context->error_origin : kOriginNone;
  const char* originName = origin == kOriginSqlite ? "sqlite" : origin == kOriginGuard ? "guard" : "none";

  bool ok = json_append_raw(writer, "{\"error\":") && json_append_bool(writer, result->status != 0) &&
            json_append_raw(writer, ",\"stage\":") &&
            appendCString(writer, context != nullptr ? context->stage : "unknown", 128, sizeof(context->stage)) &&
            json_append_raw(writer, ",\"errorOrigin\":") && appendCString(writer, originName, 16, 16) &&
            json_append_raw(writer, ",\"sqliteMessage\":");
  if (!ok) return false;
  if (origin == kOriginSqlite && context->sqlite_message[0] != '\0') {
    ok = appendCString(writer, context->sqlite_message, 511, sizeof(context->sqlite_message));
  } else {
    ok = json_append_raw(writer, "null");
  }
  ok = ok && json_append_raw(writer, ",\"sqliteExtendedCode\":") &&
       (origin == kOriginSqlite ? appendNumber(writer, context->sqlite_code) : json_append_raw(writer, "null")) &&
       json_append_raw(writer, ",\"guardDetail\":") &&
       (origin == kOriginGuard ? appendCString(writer, context->guard_detail, 127, sizeof(context->guard_detail))
                               : json_append_raw(writer, "null")) &&
       json_append_raw(writer, ",\"runtimeVersion\":") &&
       (runtimeVersion != nullptr ? appendCString(writer, runtimeVersion, 32, 4096) : json_append_raw(writer, "null"));
  // The presence flags keep a version that was read as 0 apart from one that was not read, which
  // becomes null.
  ok =
      ok && json_append_raw(writer, ",\"userVersion\":") &&
      (diagnostics != nullptr && diagnostics->user_version_present ? appendNumber(writer, diagnostics->user_version)
                                                                   : json_append_raw(writer, "null")) &&
      json_append_raw(writer, ",\"schemaVersion\":") &&
      (diagnostics != nullptr && diagnostics->schema_version_present ? appendNumber(writer, diagnostics->schema_version)
                                                                     : json_append_raw(writer, "null")) &&
      json_append_raw(writer, ",\"schemaObserved\":") &&
      json_append_bool(writer, diagnostics != nullptr && diagnostics->schema_observed) &&
      json_append_raw(writer, ",\"schemaEntries\":");
  if (!ok) return false;

  bool schemaShortened = appendList(writer, diagnostics != nullptr ? diagnostics->schema_entries : nullptr,
                                    diagnostics != nullptr ? diagnostics->schema_count : 0, kSchemaListLimit,
                                    {2048, 1024, 512, 256, 128, 64, 32, 16, 8}, appendSchemaEntry, &ok);
  if (!ok) return false;
  // A list counts as truncated if it was shortened while being written or if collecting its rows
  // had already hit a limit.
  bool schemaTruncated = schemaShortened || (diagnostics != nullptr && diagnostics->schema_row_limit_reached);
  // Until the table was examined, ordinaryTable is null and not false, so an early failure does
  // not read as a finding.
  bool tableObserved = diagnostics != nullptr && diagnostics->ordinary_table_observed;
  ok = json_append_raw(writer, ",\"schemaTruncated\":") && json_append_bool(writer, schemaTruncated) &&
       json_append_raw(writer, ",\"ordinaryTableObserved\":") && json_append_bool(writer, tableObserved) &&
       json_append_raw(writer, ",\"ordinaryTable\":") &&
       (tableObserved ? json_append_bool(writer, diagnostics->ordinary_table != 0) : json_append_raw(writer, "null")) &&
       json_append_raw(writer, ",\"ordinaryTableKind\":") &&
       (tableObserved && diagnostics->ordinary_table_kind[0] != '\0'
            ? appendCString(writer, diagnostics->ordinary_table_kind, 31, sizeof(diagnostics->ordinary_table_kind))
            : json_append_raw(writer, "null")) &&
       json_append_raw(writer, ",\"columnEvidenceScope\":") && appendCString(writer, kColumnEvidenceScope, 256, 256) &&
       json_append_raw(writer, ",\"columnsObserved\":") &&
       json_append_bool(writer, diagnostics != nullptr && diagnostics->columns_observed) &&
       json_append_raw(writer, ",\"devicePeerColumns\":");
  if (!ok) return false;

  bool columnsShortened = appendList(writer, diagnostics != nullptr ? diagnostics->columns : nullptr,
                                     diagnostics != nullptr ? diagnostics->column_count : 0, kColumnListLimit,
                                     {512, 256, 128, 64, 32, 16, 8}, appendColumnEntry, &ok);
  if (!ok) return false;
  bool columnsTruncated = columnsShortened || (diagnostics != nullptr && diagnostics->columns_truncated);
  // Query and platform value are shown only if the query ran. The value is written out as a
  // literal, so it has to follow any change to the number bound to the query.
  bool queryRan = diagnostics != nullptr && diagnostics->candidate_query_ran;
  return json_append_raw(writer, ",\"columnsTruncated\":") && json_append_bool(writer, columnsTruncated) &&
         json_append_raw(writer, ",\"selectedQuery\":") &&
         (queryRan ? appendCString(writer, kPeerQuery, 256, 4096) : json_append_raw(writer, "null")) &&
         json_append_raw(writer, ",\"selectedPlatformValue\":") && json_append_raw(writer, queryRan ? "2" : "null") &&
         json_append_raw(writer, "}");
}

}  // namespace

void biome_probe_write_diagnostics(biome_probe_result* result, biome_probe_context* context,
                                   const char* runtime_version) {
  // A failure that recorded no origin is put down to a guard, with the error name as its detail,
  // so that each failure with a context names a source. This changes the context itself and has to
  // come before writing, which reads the origin and stage from it.
  if (context != nullptr && result->status != 0 && context->error_origin == kOriginNone) {
    if (context->stage[0] == '\0') snprintf(context->stage, sizeof(context->stage), "unknown");
    context->error_origin = kOriginGuard;
    snprintf(context->guard_detail, sizeof(context->guard_detail), "%s", result->error_name);
  }
  json_writer writer{result->diagnostics, sizeof(result->diagnostics), kDocumentLimit, 0, false};
  bool ok = writeDocument(&writer, result, context, runtime_version);
  // A document that ran out of space breaks off in the middle and is not valid JSON, so the fixed
  // text replaces all of it.
  if (!ok || writer.overflowed || writer.length >= sizeof(result->diagnostics)) {
    snprintf(result->diagnostics, sizeof(result->diagnostics), "%s", kOverflowDocument);
    return;
  }
  // The length is at most 65,535 here, so the terminator lands within the 65,536 bytes of the
  // buffer.
  result->diagnostics[writer.length] = '\0';
}

}  // namespace tessaloom::probe
