/*
 * Checks how the three runtime records (receipt, worker source record, read toolchain record) are
 * decoded, encoded and written for a runtime folder. The first tests work on JSON text in memory:
 * which shapes a decoder takes, which values come out, and that encoded text decodes to an equal
 * record. The later ones build a RuntimeFolder on disk, change it, write its records and read them
 * back. The receipt and source record hold digests of files, while the toolchain record holds the
 * digest of the receipt file itself, so its value depends on the receipt's final bytes.
 */
#include "TessaloomLayout/reading/CustomerRuntimeRecords.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>

#include "platform/crypto/Sha256.h"
#include "test-support/RuntimeFolderFixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace tessaloom::reading;
using tessaloom::crypto::sha256Hex;
using tessaloom::testing::readFile;
using tessaloom::testing::RuntimeFolder;
using tessaloom::testing::writeFile;

// As long as a SHA-256 digest in hex, 64 characters. The decoders don't depend on that length:
// other cases here pass with digests such as "x" or "ABC".
const std::string kDigest(64, 'a');

// Drops the digests so a test can compare the exact set of recorded names, where a missing or an
// extra file fails alike. The digests are then checked one by one against the files.
std::set<std::string> keys(const DigestMap& map) {
  std::set<std::string> names;
  for (const auto& [name, digest] : map) names.insert(name);
  return names;
}

TEST(CustomerRuntimeRecordsTest, DecodersTakeOnlyTheRecordsExactKinds) {
  // The decoders return different record types, so each is reduced to "did it decode" to let one
  // table hold cases for all three.
  const auto receipt = [](std::string_view bytes) { return decodeRuntimeReceipt(bytes).has_value(); };
  const auto source = [](std::string_view bytes) { return decodeWorkerSourceRecord(bytes).has_value(); };
  const auto toolchain = [](std::string_view bytes) { return decodeReadToolchainRecord(bytes).has_value(); };
  // A fragment without its outer braces, so a case can put its own version in front of two valid
  // maps. A rejection in those cases then comes from the version or the surrounding text, not from
  // the maps.
  const std::string maps = R"("nativeSHA256": {"a": "x"}, "pythonSHA256": {"b": "y"})";
  struct Case {
    const char* label;
    std::function<bool(std::string_view)> decode;
    std::string bytes;
    bool accepted;
  };
  // Kinds are strict but values are not. Version 2 decodes, while true, 1.0 and "1" are refused
  // even though they could be converted to 1. The version must fit a signed 64-bit integer:
  // 9223372036854775807 is 2^63 - 1 and passes, and one more is refused rather than wrapped or
  // rounded. An unknown key is ignored, but a missing map, or one digest that is a number or null,
  // refuses the whole record. An unfamiliar mode and an empty digest are still text, so they
  // decode.
  const Case cases[] = {
      {"receipt", receipt, R"({"schemaVersion": 1, )" + maps + "}", true},
      {"receipt, empty maps and another key", receipt,
       R"({"schemaVersion": 1, "nativeSHA256": {}, "pythonSHA256": {}, "x": [null]})", true},
      {"receipt, version 2 (judged by the loader)", receipt, R"({"schemaVersion": 2, )" + maps + "}", true},
      {"receipt, largest version", receipt, R"({"schemaVersion": 9223372036854775807, )" + maps + "}", true},
      {"receipt, version past 64 bits", receipt, R"({"schemaVersion": 9223372036854775808, )" + maps + "}", false},
      {"receipt, boolean version", receipt, R"({"schemaVersion": true, )" + maps + "}", false},
      {"receipt, real version", receipt, R"({"schemaVersion": 1.0, )" + maps + "}", false},
      {"receipt, text version", receipt, R"({"schemaVersion": "1", )" + maps + "}", false},
      {"receipt, no version", receipt, "{" + maps + "}", false},
      {"receipt, no pythonSHA256", receipt, R"({"schemaVersion": 1, "nativeSHA256": {}})", false},
      {"receipt, number digest", receipt, R"({"schemaVersion": 1, "nativeSHA256": {"a": 5}, "pythonSHA256": {}})",
       false},
      {"receipt, null digest", receipt, R"({"schemaVersion": 1, "nativeSHA256": {}, "pythonSHA256": {"b": null}})",
       false},
      {"receipt, list of names", receipt, R"({"schemaVersion": 1, "nativeSHA256": ["a"], "pythonSHA256": {}})", false},
      {"receipt, text after the object", receipt, R"({"schemaVersion": 1, )" + maps + "} {}", false},
      {"receipt, not UTF-8", receipt,
       "{\"schemaVersion\": 1, \"nativeSHA256\": {\"\xff\": \"x\"}, \"pythonSHA256\": {}}", false},
      {"receipt, a list", receipt, "[1]", false},
      {"receipt, empty", receipt, "", false},
      {"source record", source, R"({"schemaVersion": 1, "sourceSHA256": {"gridcommit.so": "x"}})", true},
      {"source record, no map", source, R"({"schemaVersion": 1})", false},
      {"source record, null map", source, R"({"schemaVersion": 1, "sourceSHA256": null})", false},
      {"source record, number digest", source, R"({"schemaVersion": 1, "sourceSHA256": {"a.so": 1}})", false},
      {"source record, boolean version", source, R"({"schemaVersion": false, "sourceSHA256": {}})", false},
      {"toolchain", toolchain, R"({"schemaVersion": 1, "mode": "other", "runtimeReceiptSHA256": ""})", true},
      {"toolchain, number mode", toolchain, R"({"schemaVersion": 1, "mode": 1, "runtimeReceiptSHA256": ""})", false},
      {"toolchain, no digest", toolchain, R"({"schemaVersion": 1, "mode": "readPreviewOnly"})", false},
      {"toolchain, list digest", toolchain,
       R"({"schemaVersion": 1, "mode": "readPreviewOnly", "runtimeReceiptSHA256": ["a"]})", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.decode(c.bytes), c.accepted) << c.label;
}

// With a repeated key the later value wins: "n" is given as "1" and then "2", and the map holds
// "2". Versions 7 and -1 and the digest "ABC" come through unchanged, so a caller has to judge the
// values itself. The toolchain text also shows that key order doesn't matter.
TEST(CustomerRuntimeRecordsTest, DecodedValuesAreTheRecordsLastOnes) {
  const auto receipt = decodeRuntimeReceipt(
      R"({"schemaVersion": 7, "nativeSHA256": {"n": "1", "n": "2"}, "pythonSHA256": {"bin/python3.11": "ABC"}})");
  ASSERT_TRUE(receipt);
  EXPECT_EQ(*receipt, (CustomerRuntimeReceipt{7, {{"n", "2"}}, {{"bin/python3.11", "ABC"}}}));
  const auto toolchain =
      decodeReadToolchainRecord(R"({"mode": "m", "runtimeReceiptSHA256": "d", "schemaVersion": -1})");
  ASSERT_TRUE(toolchain);
  EXPECT_EQ(*toolchain, (ReadToolchainRecord{-1, "m", "d"}));
}

// The text is pinned byte for byte because the toolchain record stores a digest of the receipt
// file: a change in spacing, key order or the final newline would change that digest. Keys come
// out in alphabetical order with two-space indentation, so "schemaVersion" is last although the
// struct has it first.
TEST(CustomerRuntimeRecordsTest, WritersGiveWhatTheDecodersRead) {
  const CustomerRuntimeReceipt receipt{1, {{"libplist-2.0.so.3", kDigest}}, {{"bin/python3.11", kDigest}}};
  EXPECT_EQ(encodeRuntimeReceipt(receipt),
            "{\n"
            "  \"nativeSHA256\": {\n"
            "    \"libplist-2.0.so.3\": \"" +
                kDigest +
                "\"\n"
                "  },\n"
                "  \"pythonSHA256\": {\n"
                "    \"bin/python3.11\": \"" +
                kDigest +
                "\"\n"
                "  },\n"
                "  \"schemaVersion\": 1\n"
                "}\n");
  EXPECT_EQ(decodeRuntimeReceipt(encodeRuntimeReceipt(receipt)), receipt);
  // A name with a space and one beyond ASCII must survive the round trip unchanged, since names
  // are the keys by which files are matched.
  const WorkerSourceRecord source{1, {{"a b.so", kDigest}, {"é.py", "x"}}};
  EXPECT_EQ(decodeWorkerSourceRecord(encodeWorkerSourceRecord(source)), source);
  const ReadToolchainRecord toolchain{1, kReadPreviewOnlyMode, kDigest};
  EXPECT_EQ(encodeReadToolchainRecord(toolchain),
            "{\n  \"mode\": \"readPreviewOnly\",\n  \"runtimeReceiptSHA256\": \"" + kDigest +
                "\",\n  \"schemaVersion\": 1\n}\n");
  EXPECT_EQ(decodeReadToolchainRecord(encodeReadToolchainRecord(toolchain)), toolchain);
}

// Hidden files are recorded like others, at the top of the libraries folder and deep in the Python
// tree.
TEST(CustomerRuntimeRecordsTest, RecordsNameEveryFileThereWithItsDigest) {
  RuntimeFolder folder;
  writeFile(folder.python() / "lib/python3.11/.hidden", "h");
  // An empty folder has no bytes to digest, so it must leave no key in the receipt. The exact key
  // sets below would show one.
  fs::create_directories(folder.python() / "lib/python3.11/empty");
  writeFile(folder.libraries() / ".hidden", "l");
  folder.writeRecords();

  const CustomerRuntimeReceipt receipt = folder.receipt();
  EXPECT_EQ(receipt.schemaVersion, 1);
  // Python keys are paths relative to the Python folder, joined with "/", because that tree is
  // nested. The library and worker keys below are bare file names.
  EXPECT_EQ(keys(receipt.pythonSHA256),
            (std::set<std::string>{"bin/python3.11", "lib/python3.11/.hidden", "lib/python3.11/os.py",
                                   "lib/python3.11/lib-dynload/_json.cpython-311-x86_64-linux-gnu.so"}));
  for (const auto& [path, digest] : receipt.pythonSHA256)
    EXPECT_EQ(digest, sha256Hex(readFile(folder.python() / path)));
  EXPECT_EQ(keys(receipt.nativeSHA256), (std::set<std::string>{".hidden", "libimobiledevice-1.0.so.6",
                                                               "libplist-2.0.so.3", "libusbmuxd-2.0.so.6"}));
  for (const auto& [name, digest] : receipt.nativeSHA256)
    EXPECT_EQ(digest, sha256Hex(readFile(folder.libraries() / name)));

  const WorkerSourceRecord source = folder.sourceRecord();
  EXPECT_EQ(source.schemaVersion, 1);
  EXPECT_EQ(keys(source.sourceSHA256), (std::set<std::string>{"customization.so", "evidence.so", "gridcommit.so",
                                                              "gridscribe.so", "provisioning.so", "transport.so"}));
  for (const auto& [name, digest] : source.sourceSHA256)
    EXPECT_EQ(digest, sha256Hex(readFile(folder.workers() / name)));

  // The expected digest is taken from the receipt file on disk. The receipt therefore has to be
  // complete before the toolchain record is made, and rewriting it alone would leave the two out
  // of step.
  EXPECT_EQ(folder.toolchainRecord(),
            (ReadToolchainRecord{1, "readPreviewOnly", sha256Hex(readFile(folder.receiptFile()))}));
  for (const fs::path& record : {folder.receiptFile(), folder.toolchainFile(), folder.sourceRecordFile()}) {
    struct stat status {};
    ASSERT_EQ(::lstat(record.c_str(), &status), 0);
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so 0644 means
    // exactly that. lstat looks at the record itself, not at what a link would lead to.
    EXPECT_EQ(status.st_mode & 07777, 0644u) << record;
  }
}

TEST(CustomerRuntimeRecordsTest, ResourcesReachedThroughALinkAreRecordedWhereTheyLie) {
  RuntimeFolder folder;
  writeFile(folder.libraries() / "libextra.so.1", "x");
  // Two levels above the contents folder, so the link is not itself among the files being
  // recorded.
  const fs::path link = folder.contents().parent_path().parent_path() / "resources-link";
  fs::create_directory_symlink(folder.resources(), link);
  // The trailing slash makes the path resolve to the folder behind the link. Compare the refusal
  // below when DeviceBridge itself is a link.
  writeRuntimeRecords(link.string() + "/");
  // The library was added after the fixture was set up, so finding it in the receipt shows that
  // this call wrote into the real folder.
  EXPECT_EQ(folder.receipt().nativeSHA256.count("libextra.so.1"), 1u);
}

// A refused folder must throw and leave all three earlier records as they were. This means
// problems have to be found before the first record is replaced; otherwise a failure halfway would
// leave a new receipt beside an old toolchain record.
TEST(CustomerRuntimeRecordsTest, AFolderTheLoaderWouldRefuseIsNotRecorded) {
  struct Case {
    const char* label;
    std::function<void(const RuntimeFolder&)> change;
  };
  const Case cases[] = {
      {"link in Python",
       [](const RuntimeFolder& f) { fs::create_symlink("os.py", f.python() / "lib/python3.11/link.py"); }},
      {"link to a folder in Python",
       [](const RuntimeFolder& f) { fs::create_directory_symlink("..", f.python() / "up"); }},
      {"link in DeviceBridge",
       [](const RuntimeFolder& f) { fs::create_symlink(f.workers() / "gridcommit.so", f.workers() / "extra.so"); }},
      {"link in DeviceLibraries",
       [](const RuntimeFolder& f) { fs::create_symlink("libplist-2.0.so.3", f.libraries() / "libplist-2.0.so"); }},
      {"pipe in Python", [](const RuntimeFolder& f) { ASSERT_EQ(::mkfifo((f.python() / "fifo").c_str(), 0600), 0); }},
      {"no DeviceLibraries folder", [](const RuntimeFolder& f) { fs::remove_all(f.libraries()); }},
      {"DeviceBridge is a link",
       [](const RuntimeFolder& f) {
         // The folder moves aside and a link takes its name, so the same worker files can still be
         // reached. The refusal is then about the link, not about missing files.
         fs::rename(f.workers(), f.resources() / "elsewhere");
         fs::create_directory_symlink("elsewhere", f.workers());
       }},
      {"a name that is not UTF-8", [](const RuntimeFolder& f) { writeFile(f.python() / "\xff.py", "x"); }},
  };
  for (const Case& c : cases) {
    // A new folder for each case keeps one change from causing the next case's refusal. Its
    // records already exist at this point, which gives the comparison below its starting bytes.
    RuntimeFolder folder;
    const std::string receipt = readFile(folder.receiptFile());
    const std::string toolchain = readFile(folder.toolchainFile());
    const std::string source = readFile(folder.sourceRecordFile());
    c.change(folder);
    EXPECT_ANY_THROW(folder.writeRecords()) << c.label;
    EXPECT_EQ(readFile(folder.receiptFile()), receipt) << c.label;
    EXPECT_EQ(readFile(folder.toolchainFile()), toolchain) << c.label;
    EXPECT_EQ(readFile(folder.sourceRecordFile()), source) << c.label;
  }
}

}  // namespace
