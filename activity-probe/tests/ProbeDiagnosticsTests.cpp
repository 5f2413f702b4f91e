// The bounded JSON writer and the diagnostics document.
#include <cstring>

#include "activity-probe/ProbeInternal.h"
#include "activity-probe/tests/ProbeTestSupport.h"

namespace tessaloom::probe::testing {
namespace {

// Bytes that start no valid sequence count as length 1, the same as plain ASCII, so the length
// alone does not tell the two apart; 0 stands for empty input.
TEST(ProbeUtf8, SequenceLengths) {
  struct Case {
    std::string bytes;
    int length;
  };
  // Several cases sit on either side of a limit: ED 9F BF is U+D7FF, the last code point before
  // the surrogates, and gives 3, while ED A0 80 would be U+D800 and gives 1. F4 90 80 80 would be
  // U+110000, one past the end of Unicode.
  const Case cases[] = {
      {"", 0},
      {"A", 1},
      {"\x7F", 1},
      {"\xC3\xA9", 2},
      {"\xC3", 1},          // cut short
      {"\xC1\xBF", 1},      // overlong
      {"\xC3\x41", 1},      // no continuation
      {"\xE2\x82\xAC", 3},  // euro sign
      {"\xE0\x9F\xBF", 1},  // overlong three-byte form
      {"\xED\xA0\x80", 1},  // surrogate
      {"\xED\x9F\xBF", 3},
      {"\xF0\x9F\x98\x80", 4},  // emoji
      {"\xF0\x8F\xBF\xBF", 1},  // overlong four-byte form
      {"\xF4\x90\x80\x80", 1},  // above U+10FFFF
      {"\xF5\x80\x80\x80", 1},
      {"\x80", 1},
      {"\xFF", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(utf8_sequence_length(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()), c.length);
  }
}

// Pairs the json_writer with the memory it points into. buffer is declared first because members
// are built in that order and writer takes buffer.data(); a copy would still point into the
// original's buffer.
struct Writer {
  explicit Writer(size_t limit = 65535) : buffer(65536, '\0'), writer{buffer.data(), 65536, limit, 0, false} {}
  std::string text() const { return std::string(buffer.data(), writer.length); }
  std::vector<char> buffer;
  json_writer writer;
};

TEST(ProbeJsonWriter, EscapesAndCutsText) {
  struct Case {
    std::string input;
    size_t maxCharacters;
    std::string output;
    bool truncated;
  };
  const Case cases[] = {
      {"plain", 100, "\"plain\"", false},
      {"tab\there", 100, "\"tab\\u0009here\"", false},
      {std::string("nul\0x", 5), 100, "\"nul\\u0000x\"", false},
      {"\x1F\x7F", 100, "\"\\u001f\x7F\"", false},
      {"q\"b\\", 100, "\"q\\\"b\\\\\"", false},
      {"caf\xC3\xA9 \xE2\x82\xAC", 100, "\"caf\xC3\xA9 \xE2\x82\xAC\"", false},
      {"stray\xFF\xC3", 100, "\"stray\\uFFFD\\uFFFD\"", false},
      {"\xED\xA0\x80", 100, "\"\\uFFFD\\uFFFD\\uFFFD\"", false},
      {"abcdef", 3, "\"abc\"", true},
      {"\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\"\xC3\xA9\xC3\xA9\"", true},
      {"ab", 2, "\"ab\"", false},
      {"", 0, "\"\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.input));
    Writer w;
    // Starts as the opposite of the expected value, so a call that leaves the flag unwritten fails
    // the check in both directions.
    bool truncated = !c.truncated;
    EXPECT_TRUE(json_append_string(&w.writer, c.input.data(), c.input.size(), c.maxCharacters, &truncated));
    EXPECT_EQ(w.text(), c.output);
    EXPECT_EQ(truncated, c.truncated);
    // With exceptions turned off, parse returns a discarded value for malformed JSON instead of
    // throwing.
    EXPECT_FALSE(nlohmann::json::parse(w.text(), nullptr, false).is_discarded());
  }
}

TEST(ProbeJsonWriter, StopsForGoodWhenTextDoesNotFit) {
  Writer w(10);
  EXPECT_TRUE(json_append_raw(&w.writer, "{\"a\":"));
  // The opening text took 5 of the 10 bytes and the quoted string needs 9, 14 in all, so it is
  // refused.
  EXPECT_FALSE(json_append_string(&w.writer, "toolong", 7, 100, nullptr));
  EXPECT_TRUE(w.writer.overflowed);
  // One more byte could be small enough to fit, but overflowed stays set and refuses it. Otherwise
  // a document with a gap in it could be closed as if it were whole.
  EXPECT_FALSE(json_append_raw(&w.writer, "}"));
  EXPECT_FALSE(json_append_bool(&w.writer, true));
  EXPECT_LE(w.writer.length, 10u);

  // The limit itself may be reached: 4 and 2 bytes fill all 6, and the next single byte is
  // refused.
  Writer exact(6);
  EXPECT_TRUE(json_append_raw(&exact.writer, "true"));
  EXPECT_TRUE(json_append_raw(&exact.writer, "[]"));
  EXPECT_FALSE(json_append_raw(&exact.writer, " "));
}

// --- Documents -------------------------------------------------------------------------------

std::unique_ptr<biome_probe_result> failedResult(const char* errorName) {
  auto result = std::make_unique<biome_probe_result>();
  result->status = 2;
  result->native_code = 17;
  snprintf(result->error_name, sizeof(result->error_name), "%s", errorName);
  return result;
}

TEST(ProbeDiagnostics, WithoutAContextOnlyTheOutcomeIsWritten) {
  // Comparing the whole text pins the key names, their order and the null or empty defaults. The
  // result's own error name does not show up: without a context guardDetail stays null.
  auto result = failedResult("whatever");
  biome_probe_write_diagnostics(result.get(), nullptr, nullptr);
  EXPECT_STREQ(result->diagnostics,
               "{\"error\":true,\"stage\":\"unknown\",\"errorOrigin\":\"none\",\"sqliteMessage\":null,"
               "\"sqliteExtendedCode\":null,\"guardDetail\":null,\"runtimeVersion\":null,\"userVersion\":null,"
               "\"schemaVersion\":null,\"schemaObserved\":false,\"schemaEntries\":[],\"schemaTruncated\":false,"
               "\"ordinaryTableObserved\":false,\"ordinaryTable\":null,\"ordinaryTableKind\":null,"
               "\"columnEvidenceScope\":\"table_info excludes generated and hidden columns; missing means not "
               "reported here\",\"columnsObserved\":false,\"devicePeerColumns\":[],\"columnsTruncated\":false,"
               "\"selectedQuery\":null,\"selectedPlatformValue\":null}");
}

TEST(ProbeDiagnostics, AFailureWithoutARecordedOriginIsReportedAsAGuard) {
  auto result = failedResult("sqlite_close_failed");
  // Here a context exists but holds no recorded error, so the origin falls to guard and
  // guardDetail is taken from the result's error_name.
  biome_probe_context context;
  biome_probe_context_init(&context, -1, -1, biome_probe_default_test_options());
  biome_probe_write_diagnostics(result.get(), &context, "3.40.1");
  nlohmann::json d = checkedDiagnostics(*result);
  EXPECT_EQ(d["stage"], "unknown");
  EXPECT_EQ(d["errorOrigin"], "guard");
  EXPECT_EQ(d["guardDetail"], "sqlite_close_failed");
  EXPECT_EQ(d["runtimeVersion"], "3.40.1");
}

// Fills a text value with `length` bytes of `byte`, marked as cut when collected.
void fill(biome_probe_text& text, size_t length, char byte) {
  // The old pointer is overwritten without being freed, so the text must be empty beforehand. The
  // extra byte holds the terminator, which length leaves out.
  text.bytes = static_cast<char*>(malloc(length + 1));
  memset(text.bytes, byte, length);
  text.bytes[length] = '\0';
  text.length = int32_t(length);
  text.truncated = 1;
}

TEST(ProbeDiagnostics, TheLargestEvidenceStillMakesAValidBoundedDocument) {
  // The bytes differ in how much they grow: \x01 and \xFF each become a six-byte escape, the quote
  // becomes two bytes and the letter stays one. Even unescaped, 64 entries with four texts of 2048
  // bytes make 524288 bytes, about eight times the 65535 allowed, so some entries have to be
  // dropped.
  for (char byte : {'\x01', '"', 'a', '\xFF'}) {
    SCOPED_TRACE(int(byte));
    auto result = failedResult("devicepeer_is_view");
    biome_probe_context context;
    biome_probe_context_init(&context, -1, -1, biome_probe_default_test_options());
    context.error_origin = kOriginSqlite;
    context.sqlite_code = SQLITE_CORRUPT;
    memset(context.sqlite_message, byte, sizeof(context.sqlite_message) - 1);
    memset(context.stage, byte, sizeof(context.stage) - 1);
    // Zeroed memory gives fill empty texts to overwrite and leaves ordinary_table_kind terminated
    // after its memset.
    context.diagnostics = static_cast<biome_probe_diagnostics*>(calloc(1, sizeof(biome_probe_diagnostics)));
    biome_probe_diagnostics& store = *context.diagnostics;
    for (biome_probe_schema_entry& entry : store.schema_entries) {
      fill(entry.type, 2048, byte), fill(entry.name, 2048, byte), fill(entry.table, 2048, byte);
      fill(entry.sql, 2048, byte);
    }
    store.schema_count = 64;
    store.schema_observed = store.schema_row_limit_reached = 1;
    for (biome_probe_column& column : store.columns) {
      fill(column.name, 2048, byte), fill(column.declared_type, 2048, byte);
    }
    store.column_count = 64;
    store.columns_observed = store.columns_truncated = 1;
    store.ordinary_table_observed = 1;
    memset(store.ordinary_table_kind, byte, sizeof(store.ordinary_table_kind) - 1);
    store.candidate_query_ran = 1;

    biome_probe_write_diagnostics(result.get(), &context, "3.40.1");
    // The document already lives in result, so the evidence is released before the checks; a
    // failing ASSERT_TRUE leaves the function and would skip a later release.
    biome_probe_diagnostics_free(context.diagnostics);
    nlohmann::json d = checkedDiagnostics(*result);
    ASSERT_TRUE(d.is_object());
    EXPECT_EQ(d["stage"].get<std::string>().empty(), false);
    EXPECT_EQ(d["schemaTruncated"], true);
    EXPECT_EQ(d["columnsTruncated"], true);
    EXPECT_GT(d["schemaEntries"].size(), 0u);
    EXPECT_LT(d["schemaEntries"].size(), 64u);
    EXPECT_EQ(d["selectedPlatformValue"], 2);
    EXPECT_LE(strlen(result->diagnostics), 65535u);
  }
}

// --- Schema evidence from real databases ------------------------------------------------------

TEST(ProbeDiagnostics, LongSchemaTextIsCutAt2048Characters) {
  SyncFolder store;
  tessaloom::testing::SyncDatabaseContents contents;
  contents.peers = tessaloom::testing::platform2Peers(1);
  store.write(contents);
  // The whole statement comes to 35 + 2960 + 2 = 2997 characters, well past the 2048 that are
  // kept.
  std::string longDefault(2960, 'x');
  store.sql("CREATE TABLE Long (a TEXT DEFAULT '" + longDefault + "')");
  ProbeOutcome outcome = store.probe();
  ASSERT_EQ(outcome.result->status, 0) << outcome.result->diagnostics;
  const nlohmann::json* entry = nullptr;
  for (const nlohmann::json& e : outcome.diagnostics["schemaEntries"]) {
    if (e["name"] == "Long") entry = &e;
  }
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ((*entry)["sql"].get<std::string>().size(), 2048u);
  EXPECT_EQ((*entry)["sqlTruncated"], true);
  EXPECT_EQ((*entry)["nameTruncated"], false);
  // One shortened text sets its own flag and does not raise schemaTruncated.
  EXPECT_EQ(outcome.diagnostics["schemaTruncated"], false);
}

TEST(ProbeDiagnostics, ControlAndInvalidBytesInSchemaNamesAreEscaped) {
  SyncFolder store;
  tessaloom::testing::SyncDatabaseContents contents;
  contents.peers = tessaloom::testing::platform2Peers(1);
  store.write(contents);
  store.sql("CREATE TABLE \"a\tb\xFF\" (x)");
  ProbeOutcome outcome = store.probe();
  ASSERT_EQ(outcome.result->status, 0) << outcome.result->diagnostics;
  // The raw text is searched because a parser would turn the escapes back into characters and hide
  // how they were written.
  EXPECT_NE(std::string(outcome.result->diagnostics).find("\"name\":\"a\\u0009b\\uFFFD\""), std::string::npos);
}

TEST(ProbeDiagnostics, SixtyFourLongSchemaRowsAreShortenedAndTheDocumentIsComplete) {
  SyncFolder store;
  tessaloom::testing::SyncDatabaseContents contents;
  contents.peers = tessaloom::testing::platform2Peers(1);
  store.write(contents);
  std::string statements;
  // 70 tables exceed the 64 rows that are kept, and 64 statements of 2048 characters would need
  // 131072 bytes, so the row limit and the document limit both come into play.
  for (int i = 0; i < 70; ++i) {
    statements += "CREATE TABLE T" + std::to_string(100 + i) + " (a TEXT DEFAULT '" + std::string(3000, 'y') + "');";
  }
  store.sql(statements);
  ProbeOutcome outcome = store.probe();
  ASSERT_EQ(outcome.result->status, 0) << outcome.result->diagnostics;
  const nlohmann::json& d = outcome.diagnostics;
  EXPECT_EQ(d["schemaTruncated"], true);
  EXPECT_EQ(d["schemaEntries"][0]["name"], "DevicePeer");
  EXPECT_LE(d["schemaEntries"].size(), 64u);
  // Room can be made by dropping entries or by cutting statements below 2048, and either counts. A
  // null sql is passed over first because get<std::string> would throw on it.
  bool shortened = d["schemaEntries"].size() < 64;
  for (const nlohmann::json& e : d["schemaEntries"]) {
    if (!e["sql"].is_null() && e["sql"].get<std::string>().size() < 2048 && e["sqlTruncated"] == true) shortened = true;
  }
  EXPECT_TRUE(shortened);
  EXPECT_EQ(d["selectedPlatformValue"], 2);
  EXPECT_TRUE(d["selectedQuery"].is_string());
  EXPECT_EQ(d["devicePeerColumns"].size(), 4u);
}

}  // namespace
}  // namespace tessaloom::probe::testing
