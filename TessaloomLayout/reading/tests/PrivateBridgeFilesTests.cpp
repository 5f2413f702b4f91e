/*
 * Checks which files and folders the bridge accepts as private, by making real ones in a temporary
 * folder and calling the three functions on them. The table tests run alike: each row sets up one
 * path in a fresh folder, then the test expects either a result or an invalidSetup error. Rows
 * that change an owner run only as root and are skipped otherwise. The temporary base is steered
 * through environment variables that point into the same temporary folder, so the order is to
 * prepare the folder, set the variables, then call.
 */
#include "TessaloomLayout/reading/PrivateBridgeFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "test-support/PrivateFileFixtures.h"
#include "test-support/ScopedEnv.h"
#include "test-support/TempDir.h"
#include "test-support/ThrownError.h"

namespace {

namespace fs = std::filesystem;
using tessaloom::reading::DedicatedLayoutBridgeError;
using tessaloom::reading::kAnyPermissionMode;
using tessaloom::reading::kBridgeFileMaxBytes;
using tessaloom::reading::privateTemporaryBase;
using tessaloom::reading::readInstalledRegularFile;
using tessaloom::reading::readPrivateRegularFile;
using tessaloom::testing::kForeignUid;
using tessaloom::testing::runningAsRoot;
using tessaloom::testing::ScopedEnv;
using tessaloom::testing::ScopedUmask;
using tessaloom::testing::TempDir;
using tessaloom::testing::thrownErrorCase;
using tessaloom::testing::writeFileWithMode;
using tessaloom::testing::writeSparseFile;
using Case = DedicatedLayoutBridgeError::Case;

// A mode given here must match exactly, not merely be no wider: 0400 is refused just like 0644.
constexpr std::optional<mode_t> kResponseMode = 0600;

TEST(ReadPrivateRegularFileTest, AcceptsAndRefusesByTypeOwnerModeAndSize) {
  const struct {
    const char* label;
    std::function<void(const fs::path&)> make;
    // kAnyPermissionMode lifts the exact match but not the ban on writing by group or others: 0644
    // and 0755 pass, 0666 and 0620 do not.
    std::optional<mode_t> expected;
    std::optional<Case> refusal;  // none: the bytes come back
    bool needsRoot = false;
  } rows[] = {
      {"a 0600 response", [](const fs::path& p) { writeFileWithMode(p, "abc", 0600); }, kResponseMode, {}},
      {"a 0644 response", [](const fs::path& p) { writeFileWithMode(p, "abc", 0644); }, kResponseMode,
       Case::invalidSetup},
      {"a 0400 response", [](const fs::path& p) { writeFileWithMode(p, "abc", 0400); }, kResponseMode,
       Case::invalidSetup},
      {"a 0644 source, any mode", [](const fs::path& p) { writeFileWithMode(p, "abc", 0644); }, kAnyPermissionMode, {}},
      {"a 0755 source, any mode", [](const fs::path& p) { writeFileWithMode(p, "abc", 0755); }, kAnyPermissionMode, {}},
      {"a 0666 source, any mode", [](const fs::path& p) { writeFileWithMode(p, "abc", 0666); }, kAnyPermissionMode,
       Case::invalidSetup},
      {"a 0620 source, any mode", [](const fs::path& p) { writeFileWithMode(p, "abc", 0620); }, kAnyPermissionMode,
       Case::invalidSetup},
      {"a missing file", [](const fs::path&) {}, kResponseMode, Case::invalidSetup},
      {"an empty file", [](const fs::path& p) { writeFileWithMode(p, "", 0600); }, kResponseMode, Case::invalidSetup},
      {"a link to a 0600 file",
       [](const fs::path& p) {
         // The target would be accepted under its own name, so the refusal comes from the link
         // alone.
         writeFileWithMode(p.string() + ".real", "abc", 0600);
         fs::create_symlink(p.string() + ".real", p);
       },
       kResponseMode, Case::invalidSetup},
      {"a directory", [](const fs::path& p) { fs::create_directory(p); }, kAnyPermissionMode, Case::invalidSetup},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, kResponseMode, Case::invalidSetup},
      {"owner 65534",
       [](const fs::path& p) {
         // Type, mode and size are right and root can open the file, so only its owner is left to
         // cause the refusal.
         writeFileWithMode(p, "abc", 0600);
         ASSERT_EQ(::chown(p.c_str(), kForeignUid, kForeignUid), 0);
       },
       kResponseMode, Case::invalidSetup, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    if (row.needsRoot && !runningAsRoot()) continue;  // giving a file away needs root
    TempDir tmp;
    const fs::path file = tmp / "response.plist";
    row.make(file);
    // The limit of 64 is far above the 3 bytes written, so no row is refused for being too long.
    if (row.refusal) {
      EXPECT_EQ(thrownErrorCase<DedicatedLayoutBridgeError>([&] { readPrivateRegularFile(file, 64, row.expected); }),
                row.refusal);
    } else {
      EXPECT_EQ(readPrivateRegularFile(file, 64, row.expected), (std::vector<uint8_t>{'a', 'b', 'c'}));
    }
  }
}

TEST(ReadPrivateRegularFileTest, TheLimitIsInclusive) {
  TempDir tmp;
  // Both files must also come out with mode 0600, or the first would be refused for its mode and
  // the second for the wrong reason.
  writeSparseFile(tmp / "exact", static_cast<off_t>(kBridgeFileMaxBytes));
  writeSparseFile(tmp / "over", static_cast<off_t>(kBridgeFileMaxBytes) + 1);
  EXPECT_EQ(readPrivateRegularFile(tmp / "exact", kBridgeFileMaxBytes, kResponseMode).size(), kBridgeFileMaxBytes);
  EXPECT_EQ(thrownErrorCase<DedicatedLayoutBridgeError>(
                [&] { readPrivateRegularFile(tmp / "over", kBridgeFileMaxBytes, kResponseMode); }),
            Case::invalidSetup);
}

// An installed module is trusted as installed files are: its owner and mode and those of
// its folders decide, not who runs the application, so an install of root's serves every user.
TEST(ReadInstalledRegularFileTest, TrustsTheUsersOrRootsFilesNoOneElseCanChange) {
  const struct {
    const char* label;
    std::function<void(const fs::path& folder, const fs::path& file)> make;
    bool accepted;
    bool needsRoot = false;
  } rows[] = {
      {"a 0644 module", [](const fs::path&, const fs::path& f) { writeFileWithMode(f, "abc", 0644); }, true},
      {"a 0755 module", [](const fs::path&, const fs::path& f) { writeFileWithMode(f, "abc", 0755); }, true},
      {"a module with a second hard link",
       [](const fs::path& d, const fs::path& f) {
         // A hard link is just another name of the same file, with the same owner and mode, so
         // unlike a symbolic link it is accepted.
         writeFileWithMode(f, "abc", 0644);
         fs::create_hard_link(f, d / "copy.so");
       },
       true},
      {"a module its group may write", [](const fs::path&, const fs::path& f) { writeFileWithMode(f, "abc", 0664); },
       false},
      {"a module others may write", [](const fs::path&, const fs::path& f) { writeFileWithMode(f, "abc", 0646); },
       false},
      {"a module in a folder its group may write",
       [](const fs::path& d, const fs::path& f) {
         // The module's own mode is fine, but whoever may write the folder can replace the module
         // in it, so the folder's mode counts too.
         writeFileWithMode(f, "abc", 0644);
         ASSERT_EQ(::chmod(d.c_str(), 0775), 0);
       },
       false},
      {"a link to a module",
       [](const fs::path& d, const fs::path& f) {
         writeFileWithMode(d / "real.so", "abc", 0644);
         fs::create_symlink(d / "real.so", f);
       },
       false},
      {"a folder", [](const fs::path&, const fs::path& f) { fs::create_directory(f); }, false},
      {"no module", [](const fs::path&, const fs::path&) {}, false},
      {"an empty module", [](const fs::path&, const fs::path& f) { writeFileWithMode(f, "", 0644); }, false},
      {"another user's module",
       [](const fs::path&, const fs::path& f) {
         writeFileWithMode(f, "abc", 0644);
         ASSERT_EQ(::chown(f.c_str(), kForeignUid, kForeignUid), 0);
       },
       false, true},
      {"a module in another user's folder",
       [](const fs::path& d, const fs::path& f) {
         // The file keeps an accepted owner and mode; the folder's owner could still rename or
         // remove it, whatever that mode is.
         writeFileWithMode(f, "abc", 0644);
         ASSERT_EQ(::chown(d.c_str(), kForeignUid, kForeignUid), 0);
       },
       false, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    if (row.needsRoot && !runningAsRoot()) continue;  // giving a file away needs root
    TempDir tmp;
    const fs::path folder = tmp / "DeviceBridge";
    fs::create_directory(folder);
    // create_directory is subject to the umask: with 0002 the folder would be 0775, which the
    // table refuses, and the accepted rows would fail.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    const fs::path module = folder / "gridcommit.so";
    row.make(folder, module);
    if (row.accepted) {
      EXPECT_EQ(readInstalledRegularFile(module, 64), (std::vector<uint8_t>{'a', 'b', 'c'}));
    } else {
      EXPECT_EQ(thrownErrorCase<DedicatedLayoutBridgeError>([&] { readInstalledRegularFile(module, 64); }),
                Case::invalidSetup);
    }
  }
}

// Points the temporary base at a runtime folder or a data root inside `tmp`.
struct BaseEnvironment {
  // The data root is pointed into tmp even when the runtime folder should win, so a wrong choice
  // does not land in the user's real data. The path behind c_str() is a temporary that ends with
  // its initializer, so the pointer is valid only while dataHome is constructed.
  explicit BaseEnvironment(const TempDir& tmp, const char* runtime)
      : runtimeDir("XDG_RUNTIME_DIR", runtime), dataHome("XDG_DATA_HOME", (tmp / "data").c_str()) {}
  ScopedEnv runtimeDir;
  ScopedEnv dataHome;
};

// lstat reports a link itself rather than its target. The mask keeps the set-ID and sticky bits,
// so 02700 would not pass for 0700. After a failed lstat the result is 0, since status starts
// zeroed.
mode_t modeOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0);
  return status.st_mode & 07777;
}

TEST(PrivateTemporaryBaseTest, RuntimeFolderFirstThenTheDataRootCreatedExactlyPrivate) {
  TempDir tmp;
  fs::create_directory(tmp / "run");
  // With no umask to clear bits, a new folder shows the mode the code asked for; under 0077 a
  // request for 0777 would look like 0700.
  const ScopedUmask umask(0);
  {
    const BaseEnvironment environment(tmp, (tmp / "run").c_str());
    const fs::path base = privateTemporaryBase();
    EXPECT_EQ(base, tmp / "run" / "Tessaloom");
    EXPECT_EQ(modeOf(base), 0700u);
    EXPECT_EQ(privateTemporaryBase(), base);  // an existing private folder is taken as it is
  }
  // Unset, empty, relative or missing: the data root's "tmp".
  for (const std::string& runtime : {std::string(), std::string("relative/run"), (tmp / "missing").string()}) {
    SCOPED_TRACE(runtime);
    const ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.empty() ? nullptr : runtime.c_str());
    const ScopedEnv dataHome("XDG_DATA_HOME", (tmp / "data").c_str());
    const fs::path base = privateTemporaryBase();
    // Nothing in the test itself makes "data", so the call has to create the missing folders;
    // later rounds meet them already there.
    EXPECT_EQ(base, tmp / "data" / "Tessaloom" / "tmp");
    EXPECT_EQ(modeOf(base), 0700u);
  }
}

TEST(PrivateTemporaryBaseTest, RefusesAFolderThatIsNotPrivatelyOurs) {
  const struct {
    const char* label;
    std::function<void(const fs::path&)> make;
    bool needsRoot = false;
  } rows[] = {
      {"group bits",
       [](const fs::path& p) {
         fs::create_directory(p);
         // permissions sets the mode without applying the umask, so the row tests exactly these
         // bits.
         fs::permissions(p, fs::perms(0750));
       }},
      {"other bits",
       [](const fs::path& p) {
         fs::create_directory(p);
         // A single execute bit for others is enough to be refused.
         fs::permissions(p, fs::perms(0701));
       }},
      {"a link to a private folder",
       [](const fs::path& p) {
         fs::create_directory(p.string() + ".real");
         // The target has the right mode and owner, so only the link can cause the refusal.
         fs::permissions(p.string() + ".real", fs::perms(0700));
         fs::create_directory_symlink(p.string() + ".real", p);
       }},
      {"a file", [](const fs::path& p) { writeFileWithMode(p, "x", 0600); }},
      {"owner 65534",
       [](const fs::path& p) {
         fs::create_directory(p);
         fs::permissions(p, fs::perms(0700));
         ASSERT_EQ(::chown(p.c_str(), kForeignUid, kForeignUid), 0);
       },
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    if (row.needsRoot && !runningAsRoot()) continue;
    TempDir tmp;
    fs::create_directory(tmp / "run");
    row.make(tmp / "run" / "Tessaloom");
    // The data root could be used here, yet an error is expected: a bad folder inside an existing
    // runtime folder is refused, with no fallback as there is for a missing runtime folder.
    const BaseEnvironment environment(tmp, (tmp / "run").c_str());
    EXPECT_EQ(thrownErrorCase<DedicatedLayoutBridgeError>([] { privateTemporaryBase(); }), Case::invalidSetup);
  }
}

}  // namespace
