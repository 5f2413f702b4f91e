// The toolchain record and the worker directory's source record: their forms, and the
// files they are read from.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "DeviceBridge/customization/read_failure.h"
#include "DeviceBridge/customization/source_provenance.h"
#include "DeviceBridge/customization/toolchain_record.h"
#include "platform/crypto/Sha256.h"
#include "test-support/TempDir.h"
#include "test-support/ThrownError.h"

namespace tessaloom::customization {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::thrownError;

// Has the form of a SHA-256 digest, 64 lower-case hexadecimal digits, without being the digest of
// any file. That is enough because the toolchain record's checks look only at the form of the
// digest.
const std::string DIGEST(64, 'a');

// The sentence of the configuration failure `call` threw; none when it returned.
template <class F>
std::optional<std::string> refusal(F&& call) {
  std::optional<ReadFailure> error = thrownError<ReadFailure>(std::forward<F>(call));
  if (!error) return std::nullopt;
  // Category and stage are checked here, so a test that compares only the sentence covers them
  // too. EXPECT_EQ does not stop the test, so the sentence is still returned for the caller's own
  // comparison.
  EXPECT_EQ(error->category(), "configuration");
  EXPECT_EQ(error->stage(), std::nullopt);
  return std::string(error->what());
}

TEST(ToolchainRecord, AcceptsOnlyAReadOnlyRecordOfVersionOne) {
  // The extra "other" key is there to show that unknown keys do not make a record invalid.
  const std::string valid = R"({"schemaVersion": 1, "mode": "readPreviewOnly", "runtimeReceiptSHA256": ")" + DIGEST +
                            R"(", "other": [1, 2]})";
  EXPECT_EQ(refusal([&] { detail::check_toolchain_record_bytes(valid); }), std::nullopt);

  // The arguments are pasted in as JSON text, so a string has to bring its own quotes. This lets a
  // case put true, 1.0 or null where a number or string belongs.
  auto with = [&](const std::string& schema, const std::string& mode, const std::string& digest) {
    return "{\"schemaVersion\": " + schema + ", \"mode\": " + mode + ", \"runtimeReceiptSHA256\": " + digest + "}";
  };
  const std::string quoted = "\"" + DIGEST + "\"";
  // The first entries spoil one value at a time. true, 1.0 and "1" are values that a loose
  // conversion would take for 1, and 63 digits followed by g have the right length but a wrong
  // character. Later entries leave a key out, wrap the valid record in an array, add text after it
  // or cut off its closing brace.
  const std::string invalid[] = {
      with("true", "\"readPreviewOnly\"", quoted),
      with("1.0", "\"readPreviewOnly\"", quoted),
      with("\"1\"", "\"readPreviewOnly\"", quoted),
      with("2", "\"readPreviewOnly\"", quoted),
      with("1", "\"readpreviewonly\"", quoted),
      with("1", "null", quoted),
      with("1", "\"readPreviewOnly\"", "\"" + std::string(64, 'A') + "\""),
      with("1", "\"readPreviewOnly\"", "\"" + std::string(63, 'a') + "\""),
      with("1", "\"readPreviewOnly\"", "\"" + std::string(63, 'a') + "g\""),
      R"({"mode": "readPreviewOnly", "runtimeReceiptSHA256": ")" + DIGEST + "\"}",
      R"({"schemaVersion": 1, "runtimeReceiptSHA256": ")" + DIGEST + "\"}",
      R"({"schemaVersion": 1, "mode": "readPreviewOnly"})",
      "[" + valid + "]",
      valid + " x",
      valid.substr(0, valid.size() - 1),
      "{\"schemaVersion\": 1, \"mode\": \"readPreviewOnly\xff\"}",
      "",
  };
  for (const std::string& text : invalid) {
    EXPECT_EQ(refusal([&] { detail::check_toolchain_record_bytes(text); }), TOOLCHAIN_RECORD_INVALID_MESSAGE) << text;
  }
}

TEST(ToolchainRecord, IsReadOnlyFromAPlainFileOfTheUser) {
  TempDir dir = TempDir::besideProgram();
  const std::string valid =
      R"({"schemaVersion": 1, "mode": "readPreviewOnly", "runtimeReceiptSHA256": ")" + DIGEST + "\"}";
  testing::writeFile(dir / "record.json", valid);
  // The folder and those above it are checked as well, so this passes only if the temporary
  // directory's whole chain of folders does. The refusals below rest on that: each changes one
  // thing from this accepted state.
  EXPECT_EQ(refusal([&] { check_toolchain_record((dir / "record.json").string()); }), std::nullopt);

  fs::create_symlink(dir / "record.json", dir / "link.json");
  fs::create_hard_link(dir / "record.json", dir / "second.json");
  testing::writeFile(dir / "empty.json", "");
  EXPECT_EQ(refusal([&] { check_toolchain_record((dir / "missing.json").string()); }),
            TOOLCHAIN_RECORD_UNAVAILABLE_MESSAGE);
  // The link leads to the record accepted above, so the refusal is for the link itself and not for
  // what it leads to.
  EXPECT_EQ(refusal([&] { check_toolchain_record((dir / "link.json").string()); }),
            TOOLCHAIN_RECORD_UNAVAILABLE_MESSAGE);
  // A second link is the same installed file, as a package tool may make it.
  EXPECT_EQ(refusal([&] { check_toolchain_record((dir / "second.json").string()); }), std::nullopt);
  // An empty file can be opened, so it counts as an invalid record and not as an unavailable one.
  EXPECT_EQ(refusal([&] { check_toolchain_record((dir / "empty.json").string()); }), TOOLCHAIN_RECORD_INVALID_MESSAGE);
  // Here the directory itself stands where the record should be: its parent is opened as the
  // folder and its own name is taken as the file name.
  EXPECT_EQ(refusal([&] { check_toolchain_record(dir.path().string()); }), TOOLCHAIN_RECORD_INVALID_MESSAGE);

  // Only from a file and folders no other user can change.
  fs::permissions(dir / "record.json", fs::perms::group_write, fs::perm_options::add);
  EXPECT_EQ(refusal([&] { check_toolchain_record((dir / "record.json").string()); }), TOOLCHAIN_RECORD_INVALID_MESSAGE);
  // Taken back before the folder is changed, so that the next refusal can come only from the
  // folder's permissions.
  fs::permissions(dir / "record.json", fs::perms::group_write, fs::perm_options::remove);
  fs::permissions(dir.path(), fs::perms::others_write, fs::perm_options::add);
  EXPECT_EQ(refusal([&] { check_toolchain_record((dir / "record.json").string()); }), TOOLCHAIN_RECORD_INVALID_MESSAGE);
}

// Mode 0770. fs::permissions replaces the whole mode when no option is given, so the owner's bits
// must be named too. The execute bits keep a directory usable by its owner, as this mode is set on
// the worker directory as well as on a module.
constexpr fs::perms GROUP_WRITE = fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec |
                                  fs::perms::group_read | fs::perms::group_write | fs::perms::group_exec;
// Mode 0606: the group gets nothing, so write access for others is the only ground for a refusal.
constexpr fs::perms OTHERS_WRITE =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read | fs::perms::others_write;

// A worker directory of two modules and, unless told otherwise, their record.
class WorkerDirectory {
 public:
  // Writes the modules only. There is no record until writeRecord or writeSoundRecord is called,
  // which lets a test start without one. Plain text will do as content, since these tests compare
  // digests and load nothing.
  WorkerDirectory() {
    testing::writeFile(dir_ / "transport.so", "transport module");
    testing::writeFile(dir_ / "customization.so", "customization module");
  }
  std::string path() const { return dir_.path().string(); }
  fs::path operator/(const std::string& name) const { return dir_ / name; }

  // Hashes the file as it is at the time of the call. A record written earlier therefore keeps the
  // old digest when a module changes afterwards.
  std::string digestOf(const std::string& name) const { return crypto::sha256Hex(testing::readFile(dir_ / name)); }
  // `entries` is the inside of the sourceSHA256 object, pasted in unescaped: pairs such as
  // "transport.so": "<digest>" joined by commas. An empty string gives an empty object, which is
  // still valid JSON.
  void writeRecord(const std::string& entries) const {
    testing::writeFile(dir_ / "source-record.json", R"({"schemaVersion": 1, "sourceSHA256": {)" + entries + "}}");
  }
  void writeSoundRecord() const {
    writeRecord(R"("transport.so": ")" + digestOf("transport.so") + R"(", "customization.so": ")" +
                digestOf("customization.so") + "\"");
  }

 private:
  TempDir dir_ = TempDir::besideProgram();
};

// Drops what source_provenance returns; these tests look only at whether it refuses and with which
// sentence.
std::optional<std::string> provenanceRefusal(const WorkerDirectory& workers, bool require) {
  return refusal([&] { source_provenance("bundled customer read runtime", require, workers.path()); });
}

TEST(SourceProvenance, AcceptsModulesThatMatchTheirRecord) {
  WorkerDirectory workers;
  EXPECT_EQ(provenanceRefusal(workers, false), std::nullopt);  // no record, none required
  // The same directory passes or fails by the flag alone: a missing record is an error only when
  // one is required.
  EXPECT_EQ(provenanceRefusal(workers, true), SOURCE_RECORD_UNAVAILABLE_MESSAGE);
  workers.writeSoundRecord();
  EXPECT_EQ(provenanceRefusal(workers, true), std::nullopt);
  EXPECT_EQ(provenanceRefusal(workers, false), std::nullopt);
}

TEST(SourceProvenance, RefusesARecordOrModuleThatDoesNotHold) {
  struct Case {
    const char* name;
    // Runs on a directory whose sound record is already written, so each case starts from an
    // accepted state and breaks it in its own way.
    std::function<void(const WorkerDirectory&)> spoil;
    const char* message;
  };
  const Case cases[] = {
      {"changed module", [](const WorkerDirectory& w) { testing::writeFile(w / "transport.so", "patched"); },
       SOURCE_MODULE_MISMATCH_MESSAGE},
      {"missing module", [](const WorkerDirectory& w) { fs::remove(w / "transport.so"); },
       SOURCE_MODULE_MISMATCH_MESSAGE},
      {"module through a link",
       [](const WorkerDirectory& w) {
         // The bytes behind the link are unchanged and would still match the recorded digest, so
         // only the link can cause the refusal.
         fs::rename(w / "transport.so", w / "real.so");
         fs::create_symlink(w / "real.so", w / "transport.so");
       },
       SOURCE_MODULE_MISMATCH_MESSAGE},
      {"record through a link",
       [](const WorkerDirectory& w) {
         fs::rename(w / "source-record.json", w / "real.json");
         fs::create_symlink(w / "real.json", w / "source-record.json");
       },
       SOURCE_RECORD_UNAVAILABLE_MESSAGE},
      {"name outside the directory",
       [](const WorkerDirectory& w) { w.writeRecord(R"("../transport.so": ")" + w.digestOf("transport.so") + "\""); },
       SOURCE_RECORD_INVALID_MESSAGE},
      {"upper-case digest",
       [](const WorkerDirectory& w) { w.writeRecord(R"("transport.so": ")" + std::string(64, 'A') + "\""); },
       SOURCE_RECORD_INVALID_MESSAGE},
      {"no modules named", [](const WorkerDirectory& w) { w.writeRecord(""); }, SOURCE_RECORD_INVALID_MESSAGE},
      {"schema version 2",
       [](const WorkerDirectory& w) {
         // Written directly because writeRecord fixes the version at 1. The digest is correct,
         // which leaves the version as the only fault.
         testing::writeFile(w / "source-record.json", R"({"schemaVersion": 2, "sourceSHA256": {"transport.so": ")" +
                                                          w.digestOf("transport.so") + "\"}}");
       },
       SOURCE_RECORD_INVALID_MESSAGE},
      {"not JSON", [](const WorkerDirectory& w) { testing::writeFile(w / "source-record.json", "{"); },
       SOURCE_RECORD_INVALID_MESSAGE},
      // What the workers run must be beyond the reach of other users.
      {"module writable by its group",
       [](const WorkerDirectory& w) { fs::permissions(w / "transport.so", GROUP_WRITE); },
       SOURCE_MODULE_MISMATCH_MESSAGE},
      {"record writable by others",
       [](const WorkerDirectory& w) { fs::permissions(w / "source-record.json", OTHERS_WRITE); },
       SOURCE_RECORD_INVALID_MESSAGE},
      {"directory writable by its group", [](const WorkerDirectory& w) { fs::permissions(w.path(), GROUP_WRITE); },
       SOURCE_RECORD_INVALID_MESSAGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, because the changes are not undone and would carry over into
    // the next one.
    WorkerDirectory workers;
    workers.writeSoundRecord();
    c.spoil(workers);
    // A record that is there is checked whether or not one is required.
    EXPECT_EQ(provenanceRefusal(workers, true), c.message);
    EXPECT_EQ(provenanceRefusal(workers, false), c.message);
  }
}

TEST(SourceProvenance, ModuleDirectoryIsWhereThisCodeWasLoadedFrom) {
  // The code under test is linked into the test program, so its directory is the program's own.
  // Both sides are made canonical so that symbolic links in either path do not matter.
  EXPECT_EQ(fs::canonical(module_directory()), fs::canonical("/proc/self/exe").parent_path());
}

}  // namespace
}  // namespace tessaloom::customization
