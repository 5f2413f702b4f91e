/*
 * Builds runtime folders on disk and checks which ones CustomerReaderRuntime::load accepts, which
 * paths and digests a loaded runtime hands out, and which changes make it refuse. The refusal
 * tests share one pattern: start from a RuntimeFolder that loads, alter it on disk, load it again
 * and compare the Case of the LiveCustomizationReadError. Whether a change is followed by
 * writeRecords matters, because records that agree with the altered files leave a rule other than
 * a stale record to cause the refusal. The last tests turn to reading one contained file,
 * comparing its digest, and deriving a live reader configuration from a loaded runtime.
 */
#include "TessaloomLayout/reading/CustomerReaderRuntime.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "TessaloomLayout/reading/LiveCustomizationReadError.h"
#include "platform/crypto/Sha256.h"
#include "test-support/RuntimeFolderFixtures.h"
#include "test-support/TempDir.h"
#include "test-support/ThrownError.h"

namespace {

namespace fs = std::filesystem;
using namespace tessaloom::reading;
using tessaloom::model::DeviceLayoutIdentity;
using tessaloom::testing::readFile;
using tessaloom::testing::RuntimeFolder;
using tessaloom::testing::TempDir;
using tessaloom::testing::thrownErrorCase;
using tessaloom::testing::writeFile;
using Case = LiveCustomizationReadError::Case;
using Form = RuntimeFolder::ModuleForm;

// Fixes the error type, so callers name just the call and the Case they expect. An empty optional
// never equals a Case, so one EXPECT_EQ covers both "did not fail" and "failed for another
// reason".
template <class F>
std::optional<Case> failure(F&& call) {
  return thrownErrorCase<LiveCustomizationReadError>(std::forward<F>(call));
}

// Drops the loaded runtime, since the callers care about the refusal alone. Loads from disk again
// on each call, so it sees whatever a row has just changed.
std::optional<Case> loadFailure(const RuntimeFolder& folder) {
  return failure([&] { CustomerReaderRuntime::load(folder.resources()); });
}

// What the refused load named as breaking the rule for installed files; none when it
// loaded or named nothing.
std::optional<std::string> loadSetupProblem(const RuntimeFolder& folder) {
  // Catches this one error type; any other exception passes through and fails the running test.
  try {
    CustomerReaderRuntime::load(folder.resources());
  } catch (const LiveCustomizationReadError& error) {
    // May itself be empty, so an empty result does not prove that the load succeeded. Pair it with
    // loadFailure where that difference matters.
    return error.setupProblem();
  }
  return std::nullopt;
}

// Moves `file` to a folder of its own inside the bundle and leaves a link to it in its
// place: same name, same bytes, only the link is new.
void replaceWithLink(const RuntimeFolder& folder, const fs::path& file) {
  // Lies beside the resources folder rather than in it, so the moved file does not turn up as an
  // extra entry in the folders under test.
  const fs::path elsewhere = folder.contents() / "Elsewhere";
  fs::create_directories(elsewhere);
  // Must come before the link is made: create_symlink fails while something still has that name.
  // Renaming also keeps the file's mode and owner, so these cannot be what a load objects to.
  fs::rename(file, elsewhere / file.filename());
  fs::create_symlink(elsewhere / file.filename(), file);
}

// A file of `size` zero bytes, written without storing them.
void writeSparseFile(const fs::path& path, uintmax_t size) {
  // resize_file needs an existing file, so an empty one is created first. Growing it then leaves a
  // hole that reads back as zeros.
  writeFile(path, "");
  fs::resize_file(path, size);
}

// Changes content but not length, so a check of size alone would miss it. XOR with 1 always yields
// a different byte: 'x' (0x78) becomes 'y' (0x79). The file must not be empty, as there would be
// no first byte to change.
void flipFirstByte(const fs::path& path) {
  std::string bytes = readFile(path);
  bytes[0] ^= 1;
  writeFile(path, bytes);
}

// Runs the same expectations for both module forms, because the suffix must carry through to the
// digest keys and the apply helper's path while the other paths stay the same.
TEST(CustomerReaderRuntimeTest, LoadsEitherModuleFormWithThePathsWorkersUse) {
  for (Form form : {Form::compiled, Form::source}) {
    RuntimeFolder folder(form);
    const std::string suffix = form == Form::compiled ? ".so" : ".py";
    // The runtime reports resolved paths, so the expected ones are resolved too; otherwise a link
    // above the temporary folder would make equal locations compare unequal.
    const fs::path root = fs::canonical(folder.resources());
    const fs::path libraries = fs::canonical(folder.libraries());
    CustomerReaderRuntime runtime = CustomerReaderRuntime::load(folder.resources());
    EXPECT_EQ(runtime.resources(), root);
    EXPECT_EQ(runtime.python(), root / "Python/bin/python3.11");
    // The whole map is compared, so an extra, missing or renamed key fails as well as a wrong
    // path.
    EXPECT_EQ(runtime.libraries(), (DeviceLibraryPaths{{"imobiledevice", libraries / "libimobiledevice-1.0.so.6"},
                                                       {"usbmuxd", libraries / "libusbmuxd-2.0.so.6"},
                                                       {"plist", libraries / "libplist-2.0.so.3"}}));
    EXPECT_EQ(runtime.helpers(), root / "DeviceBridge");
    EXPECT_EQ(runtime.helperSHA256(), folder.sourceRecord().sourceSHA256);
    // Equality with the record would also hold if both were empty or short, so the count is pinned
    // separately.
    EXPECT_EQ(runtime.helperSHA256().size(), 6u);
    EXPECT_TRUE(runtime.helperSHA256().contains("gridcommit" + suffix));
    EXPECT_EQ(runtime.receipt(), root / "CustomerRuntime.json");
    EXPECT_EQ(runtime.toolchain(), root / "CustomerReadToolchain.json");
    EXPECT_EQ(runtime.applyHelperURL(), root / ("DeviceBridge/gridcommit" + suffix));
  }
}

// Loads the application folder named by the build's TESSALOOM_APP_CONTENTS instead of a fixture,
// so a packaging step that breaks a rule for installed files shows up here.
TEST(CustomerReaderRuntimeTest, ThisBuildsApplicationFolderLoads) {
  const fs::path resources = fs::canonical(fs::path(TESSALOOM_APP_CONTENTS) / "Resources");
  const CustomerReaderRuntime runtime = CustomerReaderRuntime::load(resources);
  EXPECT_EQ(runtime.python(), resources / "Python/bin/python3.11");
  // The libraries sit in Frameworks, next to Resources, hence the step up to the parent. at()
  // throws if the key is absent, which fails the test instead of adding an empty entry.
  EXPECT_EQ(runtime.libraries().at("plist"), resources.parent_path() / "Frameworks/DeviceLibraries/libplist-2.0.so.3");
  EXPECT_EQ(runtime.helperSHA256().size(), 6u);
}

TEST(CustomerReaderRuntimeTest, ResourcesReachedThroughLinksAreResolved) {
  RuntimeFolder folder;
  TempDir elsewhere;
  fs::create_symlink(folder.contents(), elsewhere / "Contents");
  // Combines three spellings that must vanish from the result: a linked folder, a "." step and a
  // trailing slash.
  const CustomerReaderRuntime runtime = CustomerReaderRuntime::load(elsewhere / "Contents/./Resources/");
  EXPECT_EQ(runtime.resources(), fs::canonical(folder.resources()));
  EXPECT_EQ(runtime.python(), fs::canonical(folder.interpreter()));
}

// Folders are not listed, so empty ones anywhere pass; a file of exactly the size limit is read.
TEST(CustomerReaderRuntimeTest, EmptyFoldersAndAFileAtTheSizeLimitPass) {
  RuntimeFolder folder;
  for (const fs::path& empty :
       {folder.python() / "lib/python3.11/empty", folder.workers() / ".empty/inner", folder.libraries() / "empty"})
    fs::create_directories(empty);
  // The accepted side of the size boundary; the table of failing changes holds a file one byte
  // larger.
  writeSparseFile(folder.python() / "lib/python3.11/large.bin", kContainedFileMaxBytes);
  // Has to follow the large file. Without fresh records it would be an unlisted file in Python,
  // which is refused whatever its size.
  folder.writeRecords();
  EXPECT_NO_THROW(CustomerReaderRuntime::load(folder.resources()));
}

// Each row makes one change to a runtime that loads; every one of them must fail the load.
TEST(CustomerReaderRuntimeTest, EveryOneChangeFolderFailsWithInvalidConfiguration) {
  struct Row {
    const char* change;
    std::function<void(const RuntimeFolder&)> apply;
    // Matters to a row that touches a module by file name, since provisioning.py exists in the
    // source form and provisioning.so in the compiled one.
    Form form = Form::compiled;
  };
  // Rows marked "recorded" call writeRecords after the change, so the records describe the altered
  // folder and the refusal has to come from another rule. To add a row, decide first which rule it
  // targets, then whether stale records would hide that.
  const Row rows[] = {
      {"a hidden file in Python", [](const RuntimeFolder& f) { writeFile(f.python() / "lib/.DS_Store", "x"); }},
      {"a hidden file in DeviceBridge", [](const RuntimeFolder& f) { writeFile(f.workers() / ".DS_Store", "x"); }},
      {"a hidden file in DeviceLibraries", [](const RuntimeFolder& f) { writeFile(f.libraries() / ".DS_Store", "x"); }},
      {"an unlisted file in Python",
       [](const RuntimeFolder& f) { writeFile(f.python() / "lib/python3.11/extra.py", "x"); }},
      {"a link to an equal file in Python",
       [](const RuntimeFolder& f) { replaceWithLink(f, f.python() / "lib/python3.11/os.py"); }},
      {"a link to an equal module in DeviceBridge",
       [](const RuntimeFolder& f) { replaceWithLink(f, f.workers() / "transport.so"); }},
      {"a link to an equal library in DeviceLibraries",
       [](const RuntimeFolder& f) { replaceWithLink(f, f.libraries() / "libplist-2.0.so.3"); }},
      {"a link to a folder inside Python",
       [](const RuntimeFolder& f) { fs::create_directory_symlink(f.python() / "bin", f.python() / "lib/bin"); }},
      {"the library folder itself a link",
       [](const RuntimeFolder& f) {
         // The real folder moves away first so that its name is free for the link. The libraries
         // keep their bytes and stay reachable by the same paths, leaving the link as the sole
         // difference.
         fs::rename(f.libraries(), f.contents() / "Libraries");
         fs::create_directory_symlink(f.contents() / "Libraries", f.libraries());
       }},
      {"a pipe in DeviceBridge", [](const RuntimeFolder& f) { ::mkfifo((f.workers() / "pipe").c_str(), 0600); }},
      {"a module both as .py and .so, recorded",
       [](const RuntimeFolder& f) {
         writeFile(f.workers() / "transport.py", "x");
         // Lists the second form as well, so the refusal is about one module having two forms, not
         // about an unrecorded file. The next row covers the same folder without this step.
         f.writeRecords();
       }},
      {"a module both as .py and .so, unrecorded",
       [](const RuntimeFolder& f) { writeFile(f.workers() / "transport.py", "x"); }},
      {"a module form mixed, recorded",
       [](const RuntimeFolder& f) {
         // One module becomes .py while the others stay .so, so the folder has one file per module
         // but not a single form.
         fs::rename(f.workers() / "transport.so", f.workers() / "transport.py");
         f.writeRecords();
       }},
      {"a module missing, recorded",
       [](const RuntimeFolder& f) {
         // Removing the module and then recording what remains gives records that match the
         // folder, so the fixed set of modules is what gets tested.
         fs::remove(f.workers() / "evidence.so");
         f.writeRecords();
       }},
      {"upper-case hex for a Python file",
       [](const RuntimeFolder& f) {
         CustomerRuntimeReceipt receipt = f.receipt();
         std::string& digest = receipt.pythonSHA256.at("lib/python3.11/os.py");
         // The digest keeps its numeric value and changes only in spelling: "ba78" would become
         // "BA78". The cast to unsigned char is needed because toupper is undefined for negative
         // values other than EOF.
         for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         f.replaceReceipt(receipt);
       }},
      {"upper-case hex for a module",
       [](const RuntimeFolder& f) {
         WorkerSourceRecord record = f.sourceRecord();
         std::string& digest = record.sourceSHA256.at("gridcommit.so");
         for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         f.replaceSourceRecord(record);
       }},
      {"receipt schemaVersion 2",
       [](const RuntimeFolder& f) {
         CustomerRuntimeReceipt receipt = f.receipt();
         receipt.schemaVersion = 2;
         f.replaceReceipt(receipt);
       }},
      {"receipt not JSON", [](const RuntimeFolder& f) { f.replaceReceiptText("{"); }},
      {"receipt missing", [](const RuntimeFolder& f) { fs::remove(f.receiptFile()); }},
      {"empty pythonSHA256",
       [](const RuntimeFolder& f) {
         CustomerRuntimeReceipt receipt = f.receipt();
         // With no entries there is no digest to mismatch, so a loop over the list alone would
         // pass; the empty list has to be refused as such.
         receipt.pythonSHA256.clear();
         f.replaceReceipt(receipt);
       }},
      {"a fourth library, in folder and receipt",
       [](const RuntimeFolder& f) {
         // An additional library is refused even when the receipt lists it, so the accepted set is
         // exact and not a minimum. The next row tests the opposite direction with one library
         // fewer.
         writeFile(f.libraries() / "libssl.so.3", "x");
         f.writeRecords();
       }},
      {"libplist-2.0.so.3 missing from folder and receipt",
       [](const RuntimeFolder& f) {
         fs::remove(f.libraries() / "libplist-2.0.so.3");
         f.writeRecords();
       }},
      {"source record schemaVersion 2",
       [](const RuntimeFolder& f) {
         WorkerSourceRecord record = f.sourceRecord();
         record.schemaVersion = 2;
         f.replaceSourceRecord(record);
       }},
      {"source record a list", [](const RuntimeFolder& f) { f.replaceSourceRecordText("[]"); }},
      {"toolchain mode readWrite",
       [](const RuntimeFolder& f) {
         ReadToolchainRecord record = f.toolchainRecord();
         // A well-formed record with the expected version, so the refusal depends on the mode's
         // value.
         record.mode = "readWrite";
         f.replaceToolchainRecord(record);
       }},
      {"toolchain schemaVersion 2",
       [](const RuntimeFolder& f) {
         ReadToolchainRecord record = f.toolchainRecord();
         record.schemaVersion = 2;
         f.replaceToolchainRecord(record);
       }},
      {"toolchain receipt digest in upper case",
       [](const RuntimeFolder& f) {
         ReadToolchainRecord record = f.toolchainRecord();
         // This digest ties the toolchain record to the receipt, and its letter case counts just
         // as it does for the file digests.
         for (char& c : record.runtimeReceiptSHA256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         f.replaceToolchainRecord(record);
       }},
      {"receipt edited after pinning",
       [](const RuntimeFolder& f) { writeFile(f.receiptFile(), readFile(f.receiptFile()) + " "); }},
      {"interpreter at mode 0644",
       [](const RuntimeFolder& f) {
         // Replaces the whole mode with 0644: readable by everyone, executable by nobody. Group
         // and others get no write permission, so the lost execute bits are what fails, not the
         // rule on writable files.
         fs::permissions(f.interpreter(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                              fs::perms::others_read);
       }},
      {"interpreter not in the receipt, recorded",
       [](const RuntimeFolder& f) {
         // The interpreter is still present and listed, but as bin/python3. The runtime expects
         // bin/python3.11, so a recorded file under a similar name does not stand in for it.
         fs::rename(f.interpreter(), f.python() / "bin/python3");
         f.writeRecords();
       }},
      {"one changed byte in a library",
       [](const RuntimeFolder& f) { flipFirstByte(f.libraries() / "libusbmuxd-2.0.so.6"); }},
      {"one changed byte in the interpreter", [](const RuntimeFolder& f) { flipFirstByte(f.interpreter()); }},
      {"one changed byte in a module", [](const RuntimeFolder& f) { flipFirstByte(f.workers() / "customization.so"); }},
      {"one changed byte in a source module",
       [](const RuntimeFolder& f) { flipFirstByte(f.workers() / "provisioning.py"); }, Form::source},
      {"a file of 80 MiB + 1, recorded",
       [](const RuntimeFolder& f) {
         // One byte past the limit: 80 MiB is 83,886,080 bytes, so this file has 83,886,081. It is
         // recorded, which leaves its size as the reason for refusal.
         writeSparseFile(f.python() / "lib/python3.11/large.bin", kContainedFileMaxBytes + 1);
         f.writeRecords();
       }},
  };
  for (const Row& row : rows) {
    RuntimeFolder folder(row.form);
    // Proves that the untouched folder loads, so the later failure can be put down to the row's
    // change. Being an ASSERT, it ends the whole test if the starting point is already broken.
    ASSERT_NO_THROW(CustomerReaderRuntime::load(folder.resources())) << row.change;
    row.apply(folder);
    EXPECT_EQ(loadFailure(folder), Case::invalidConfiguration) << row.change;
  }
}

// What the workers run must be beyond the reach of other users: each row gives others (or
// the group) a way to change one file or folder of the runtime, or one folder above it.
TEST(CustomerReaderRuntimeTest, AFileOrFolderOthersCouldChangeFailsTheLoad) {
  // chmod sets exactly these bits, whatever the umask. ASSERT_EQ needs a function returning void
  // and leaves just this lambda, so after a failed chmod the row still runs on, though the test is
  // already marked as failed.
  auto mode = [](const fs::path& path, mode_t bits) { ASSERT_EQ(::chmod(path.c_str(), bits), 0) << path; };
  struct Row {
    const char* change;
    std::function<void(const RuntimeFolder&)> apply;
    // The path named and the rule it broke.
    std::function<fs::path(const RuntimeFolder&)> named = {};
    // Set it whenever `named` is set: the check below appends it to a string, which is undefined
    // for a null pointer.
    const char* rule = nullptr;
  };
  // The write bits decide: 0664 and 0775 add the group's (020), 0646 and 0757 add that of others
  // (002). The 01777 rows add the sticky bit, which stops users from removing one another's
  // entries but still lets them create new ones, so it does not excuse a folder. Two parent steps
  // above Contents lead past the application to the folder that holds it.
  const Row rows[] = {
      {"a module writable by its group", [&](const RuntimeFolder& f) { mode(f.workers() / "transport.so", 0664); },
       [](const RuntimeFolder& f) { return f.workers() / "transport.so"; }, "is writable by its group"},
      {"a Python file writable by others",
       [&](const RuntimeFolder& f) { mode(f.python() / "lib/python3.11/os.py", 0646); }},
      {"the toolchain record writable by its group", [&](const RuntimeFolder& f) { mode(f.toolchainFile(), 0660); }},
      {"the interpreter writable by others", [&](const RuntimeFolder& f) { mode(f.interpreter(), 0757); }},
      {"a folder inside Python writable by its group",
       [&](const RuntimeFolder& f) { mode(f.python() / "lib/python3.11", 0775); }},
      {"the library folder writable by its group", [&](const RuntimeFolder& f) { mode(f.libraries(), 0775); }},
      {"the Frameworks folder writable by others",
       [&](const RuntimeFolder& f) { mode(f.libraries().parent_path(), 0757); }},
      {"the resources folder writable by its group", [&](const RuntimeFolder& f) { mode(f.resources(), 0775); },
       [](const RuntimeFolder& f) { return f.resources(); }, "is writable by its group"},
      {"the folder holding the application writable by its group",
       [&](const RuntimeFolder& f) { mode(f.contents().parent_path().parent_path(), 0775); },
       [](const RuntimeFolder& f) { return f.contents().parent_path().parent_path(); }, "is writable by its group"},
      {"the resources folder sticky and writable by everyone",
       [&](const RuntimeFolder& f) { mode(f.resources(), 01777); }},
      {"a folder inside Python sticky and writable by everyone",
       [&](const RuntimeFolder& f) { mode(f.python() / "lib", 01777); }},
  };
  for (const Row& row : rows) {
    RuntimeFolder folder;
    ASSERT_NO_THROW(CustomerReaderRuntime::load(folder.resources())) << row.change;
    row.apply(folder);
    // Checked before the message, because loadSetupProblem alone cannot tell a successful load
    // from a refusal that names nothing.
    EXPECT_EQ(loadFailure(folder), Case::invalidConfiguration) << row.change;
    // The refusal names the file or folder and the rule, for whoever fixes the install.
    if (row.named) {
      // The message is the resolved path, a space and the rule, for example a path ending in
      // "transport.so is writable by its group". The path is resolved here since load resolves the
      // resources folder first.
      EXPECT_EQ(loadSetupProblem(folder), fs::canonical(row.named(folder)).string() + " " + row.rule) << row.change;
    } else {
      // Rows without an expected text still require that the refusal names some problem.
      EXPECT_TRUE(loadSetupProblem(folder).has_value()) << row.change;
    }
  }
}

TEST(CustomerReaderRuntimeTest, AFileOfAnotherUserFailsTheLoad) {
  // Changing a file's owner takes privileges an ordinary user lacks, so without root the test is
  // skipped, not failed.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  for (const char* file : {"DeviceBridge/provisioning.so", "Python/bin/python3.11", "CustomerRuntime.json"}) {
    RuntimeFolder folder;
    // A group of -1 leaves the group as it is, so the owner is what changes. The test runs as root
    // here, so 65534 is certain to be a different user.
    ASSERT_EQ(::chown((folder.resources() / file).c_str(), 65534, static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(loadFailure(folder), Case::invalidConfiguration) << file;
  }
}

TEST(CustomerReaderRuntimeTest, ReadContainedFileTakesOnlyARegularFileInsideTheRootWithNoLinkOnItsPath) {
  TempDir dir = TempDir::besideProgram();
  // Resolved up front so that the links made below are the ones under test, not one that happens
  // to lie above the temporary folder.
  const fs::path root = fs::canonical(dir.path()) / "Root";
  fs::create_directories(root / "sub");
  writeFile(root / "sub/file", "bytes");
  writeFile(root / "empty", "");
  // Shares the leading characters "Root" with the root but lies outside it. Comparing paths as
  // plain strings would accept it; comparing them component by component does not.
  writeFile(dir / "RootX", "outside");
  fs::create_directory_symlink(root / "sub", root / "linked");
  // Both links lead to a readable file inside the root, so their refusal shows that the link
  // itself is the obstacle, not where it ends.
  fs::create_symlink(root / "sub/file", root / "link");
  ::mkfifo((root / "fifo").c_str(), 0600);

  using Bytes = std::vector<uint8_t>;
  EXPECT_EQ(CustomerReaderRuntime::readContainedFile(root / "sub/file", root), (Bytes{'b', 'y', 't', 'e', 's'}));
  // Both arguments are untidy: "sub/.." reduces to the root and "sub/../sub/./file" to sub/file.
  // Dot steps are accepted as long as the result stays inside the root.
  EXPECT_EQ(CustomerReaderRuntime::readContainedFile(root / "sub/../sub/./file", root / "sub/.."),
            (Bytes{'b', 'y', 't', 'e', 's'}));
  // An empty file is a valid read with no bytes, distinct from the refusal for a missing one.
  EXPECT_EQ(CustomerReaderRuntime::readContainedFile(root / "empty", root), Bytes{});

  struct Row {
    const char* label;
    fs::path file;
    fs::path root;
  };
  // The pipe has no writer, and an ordinary blocking open for reading would wait for one, so a
  // regression there would hang the test instead of failing it.
  const Row refused[] = {
      {"a sibling whose name starts with the root's", dir / "RootX", root},
      {"outside through ..", root / "../RootX", root},
      {"the root itself", root, root},
      {"a linked folder on the path", root / "linked/file", root},
      {"a link as the file", root / "link", root},
      {"a folder", root / "sub", root},
      {"a pipe (never blocks)", root / "fifo", root},
      {"missing", root / "missing", root},
      {"relative", fs::path("Root/sub/file"), fs::path("Root")},
  };
  for (const Row& row : refused) {
    EXPECT_EQ(failure([&] { CustomerReaderRuntime::readContainedFile(row.file, row.root); }),
              Case::invalidConfiguration)
        << row.label;
  }
}

TEST(CustomerReaderRuntimeTest, FileDigestsAreLowerCaseHexComparedExactly) {
  // The widely published SHA-256 test value for these three letters, so the expectation does not
  // depend on the code being tested.
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  const std::vector<uint8_t> bytes = {'a', 'b', 'c'};
  EXPECT_EQ(hexDigest(bytes), abc);
  EXPECT_EQ(hexDigest({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  TempDir dir = TempDir::besideProgram();
  const fs::path root = fs::canonical(dir.path());
  writeFile(root / "abc", "abc");
  EXPECT_NO_THROW(CustomerReaderRuntime::verifyFileDigest(root / "abc", root, abc));
  std::string upper = abc;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Covers the same value in upper case, then 63 and 65 characters, then none. A comparison that
  // stopped at the shorter length would let some of these through, so both length and case have to
  // match.
  for (const std::string& wrong : {upper, abc.substr(1), abc + "0", std::string()}) {
    EXPECT_EQ(failure([&] { CustomerReaderRuntime::verifyFileDigest(root / "abc", root, wrong); }),
              Case::invalidConfiguration)
        << wrong;
  }
}

TEST(CustomerReaderRuntimeTest, LiveReaderConfigurationReadsThePhoneWithThisRuntime) {
  RuntimeFolder folder;
  const CustomerReaderRuntime runtime = CustomerReaderRuntime::load(folder.resources());
  // Field order is identifier, model, OS version, OS build; the expectations below read the same
  // fields back from the configuration.
  const DeviceLayoutIdentity phone{"00008110-001A2B3C4D5E6F70", "iPhone15,2", "17.5.1", "21F90"};
  const LiveCustomizationReaderConfiguration configuration =
      runtime.liveReaderConfiguration(phone, "/home/owner/.local/share/Tessaloom/Reader/");
  // The trailing slash passed in is gone, so code that compares or extends the reader root sees
  // one spelling.
  EXPECT_EQ(configuration.readerRoot(), "/home/owner/.local/share/Tessaloom/Reader");
  EXPECT_EQ(configuration.deviceIdentifier(), phone.identifier);
  EXPECT_EQ(configuration.toolchainRecord(), runtime.toolchain());
  // The configuration names the toolchain record but carries no expected digest for it.
  EXPECT_EQ(configuration.toolchainRecordSHA256(), std::nullopt);
  EXPECT_EQ(configuration.libraries(), runtime.libraries());
  EXPECT_EQ(configuration.python(), runtime.python());
  EXPECT_EQ(configuration.helperDirectory(), runtime.helpers());
  EXPECT_TRUE(configuration.requiresSourceRecord());
  EXPECT_EQ(configuration.expectedDeviceModel(), phone.model);
  EXPECT_EQ(configuration.expectedOSVersion(), phone.osVersion);
  EXPECT_EQ(configuration.expectedOSBuild(), phone.osBuild);
  EXPECT_TRUE(configuration.isCustomerRuntime());
  EXPECT_TRUE(configuration.matches(phone));

  struct Row {
    const char* label;
    DeviceLayoutIdentity identity;
    fs::path readerFolder;
  };
  // The first three rows spoil one identity field each and pass an absolute folder, so the
  // folder's form is not at fault. The last keeps the accepted phone and makes the folder
  // relative. The identifier accepted above has a hyphen after its first 8 digits; the same 24
  // digits without it are refused.
  const Row refused[] = {
      {"24 hex digits without the hyphen", {"00008110001A2B3C4D5E6F70", "iPhone15,2", "17.5.1", "21F90"}, "/r"},
      {"empty model", {phone.identifier, "", "17.5.1", "21F90"}, "/r"},
      {"empty OS version", {phone.identifier, "iPhone15,2", "", "21F90"}, "/r"},
      {"relative reader folder", phone, "Reader"},
  };
  for (const Row& row : refused) {
    EXPECT_EQ(failure([&] { runtime.liveReaderConfiguration(row.identity, row.readerFolder); }),
              Case::invalidConfiguration)
        << row.label;
  }
}

}  // namespace
