/*
 * Exercises open_readonly on real files that the tests build in a private work directory. A
 * refusal is recognised by the sentence of its BridgeError, and sentenceOf turns a normal return
 * into an empty string, so one comparison covers both outcomes. The tests go through the checks on
 * a resting file, changes made from the chunk observer during a read, path resolution with and
 * without a directory descriptor, and an interruption thrown from the observer. Descriptor counts
 * taken before and after show that the file is closed on the failing paths too.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DeviceBridge/common/errors.h"
#include "DeviceBridge/gridscribe/module_constants.h"
#include "DeviceBridge/gridscribe/private_files.h"
#include "test-support/PrivateFileFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::gridscribe::detail {
namespace {

namespace fs = std::filesystem;
using testing::PrivateWorkDir;

const std::string kUnavailable = "A private input file could not be opened.";
const std::string kFailedChecks = "A private input file failed its ownership or size checks.";
const std::string kPermissions = "A private input file has unexpected permissions.";
const std::string kExceeds = "A private input file exceeds its size limit.";
const std::string kChanged = "A private input file changed while it was read.";

// The sentence of the BridgeError `call` threw; "" when it returned.
template <class F>
std::string sentenceOf(F&& call) {
  const std::optional<BridgeError> error = testing::thrownError<BridgeError>(std::forward<F>(call));
  return error ? error->what() : "";
}

// With a limit of 8, "12345678" is the longest content accepted and "123456789" is refused.
const ReadonlyOptions kPrivate{.limit = 8, .required_mode = PRIVATE_MODE};
const ReadonlyOptions kAnyMode{.limit = 8};

class OpenReadonly : public ::testing::Test {
 protected:
  PrivateWorkDir dir;
  // Built from dir, so it has to be declared after it: members are initialised in declaration
  // order.
  const fs::path file = dir / "input";

  // Drops the bytes and keeps the sentence; the path test below compares content.
  std::string read(const ReadonlyOptions& options, const common::ChunkObserver& observer = {}) {
    return sentenceOf([&] { open_readonly(file.string(), options, observer); });
  }
};

TEST_F(OpenReadonly, RefusesEachFailedCheckWithItsSentence) {
  struct Case {
    const char* what;
    std::function<void()> make;
    ReadonlyOptions options;
    std::string sentence;
    // Giving a file to another owner takes privileges, so such a case is skipped for an ordinary
    // user.
    bool needs_root = false;
  };
  const Case cases[] = {
      {"exactly the limit", [&] { testing::writeFileWithMode(file, "12345678"); }, kPrivate, ""},
      {"one byte over the limit", [&] { testing::writeFileWithMode(file, "123456789"); }, kPrivate, kFailedChecks},
      {"empty", [&] { testing::writeFileWithMode(file, ""); }, kPrivate, kFailedChecks},
      {"missing", [] {}, kPrivate, kUnavailable},
      {"symbolic link to a good file",
       [&] {
         // The target would pass every check by itself, so the refusal can come from nothing but
         // the link.
         testing::writeFileWithMode(dir / "target", "abc");
         fs::create_symlink(dir / "target", file);
       },
       kPrivate, kUnavailable},
      {"second hard link",
       [&] {
         testing::writeFileWithMode(file, "abc");
         fs::create_hard_link(file, dir / "target");
       },
       kPrivate, kFailedChecks},
      {"named pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, kPrivate, kFailedChecks},
      {"directory", [&] { fs::create_directory(file); }, kAnyMode, kFailedChecks},
      {"mode 0644 where 0600 is required", [&] { testing::writeFileWithMode(file, "abc", 0644); }, kPrivate,
       kPermissions},
      {"mode 04600 where 0600 is required", [&] { testing::writeFileWithMode(file, "abc", 04600); }, kPrivate,
       kPermissions},
      {"mode 0644 where any mode will do", [&] { testing::writeFileWithMode(file, "abc", 0644); }, kAnyMode, ""},
      {"foreign owner and a wrong mode",
       [&] {
         // Both the owner and the mode are wrong here. Expecting the ownership sentence pins the
         // order of the checks: owner first, permissions after.
         testing::writeFileWithMode(file, "abc", 0644);
         ASSERT_EQ(::chown(file.c_str(), testing::kForeignUid, static_cast<gid_t>(-1)), 0);
       },
       kPrivate, kFailedChecks, true},
  };
  const size_t descriptors = testing::openDescriptorCount();
  for (const Case& c : cases) {
    if (c.needs_root && !testing::runningAsRoot()) continue;
    // The directory case leaves a directory under this name, hence remove_all. Both removals do
    // nothing when the name is absent, as in the first round.
    fs::remove_all(file);
    fs::remove(dir / "target");
    c.make();
    EXPECT_EQ(read(c.options), c.sentence) << c.what;
    // Refused files must be closed as well, so the count has to return to its starting value after
    // each case.
    EXPECT_EQ(testing::openDescriptorCount(), descriptors) << c.what;
  }
}

TEST_F(OpenReadonly, NoticesAFileThatChangesWhileItIsRead) {
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string sentence;
  };
  // The file starts with 3 bytes and the limit is 8. Appending 6 gives 9, which exceeds the limit;
  // appending 1 gives 4, which fits but is still reported as a change.
  const Case cases[] = {
      {"grows past the limit", [&] { testing::appendToFile(file, "defghi"); }, kExceeds},
      {"grows within the limit", [&] { testing::appendToFile(file, "d"); }, kChanged},
      {"shrinks", [&] { fs::resize_file(file, 1); }, kChanged},
      {"rewritten in place", [&] { testing::rewriteInPlace(file); }, kChanged},
      {"its status-change time moves", [&] { testing::moveChangeTime(file); }, kChanged},
  };
  for (const Case& c : cases) {
    testing::writeFileWithMode(file, "abc");
    bool changed = false;
    EXPECT_EQ(read(kPrivate,
                   [&](int, size_t) {
                     // The observer may run more than once in a read. Without the flag, the
                     // one-byte append would repeat and could push the file past the limit, giving
                     // the other sentence.
                     if (!changed) c.change();
                     changed = true;
                   }),
              c.sentence)
        << c.what;
  }
}

TEST_F(OpenReadonly, ReadsThePathInNormalFormOrOnlyItsLastComponentInADirectory) {
  testing::writeFileWithMode(file, "mine");
  fs::create_directory(dir / "sub");
  testing::writeFileWithMode(dir / "sub" / "input", "other");
  const std::string d = dir.path().string();
  // Owns the descriptor whose plain number a case stores, so it must live until the loop ends.
  const files::UniqueFd sub = testing::openDirectory(dir / "sub");

  struct Case {
    std::string path;
    std::optional<int> directory_fd;
    std::string content;  // "" when refused as unavailable
  };
  // With a directory descriptor only the last component counts, which is why
  // "/nowhere/at/all/input" still reads "mine". Without one, repeated slashes, "." and a trailing
  // slash are normalised away. The last path is given its length of 11 so that the zero byte stays
  // inside the string; cut at that byte, it would name the existing input file.
  const Case cases[] = {
      {d + "//./input/", std::nullopt, "mine"},
      {d + "/sub/input", std::nullopt, "other"},
      {d + "/sub/input", dir.fd(), "mine"},
      {"/nowhere/at/all/input", dir.fd(), "mine"},
      {"sub/input", dir.fd(), "mine"},
      {"input", sub.get(), "other"},
      {"/", dir.fd(), ""},
      {"", dir.fd(), ""},
      {d + "/missing", dir.fd(), ""},
      {d + std::string("/input\0/sub", 11), std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const ReadonlyOptions options{.limit = 8, .required_mode = PRIVATE_MODE, .directory_fd = c.directory_fd};
    if (c.content.empty()) {
      EXPECT_EQ(sentenceOf([&] { open_readonly(c.path, options); }), kUnavailable) << c.path;
    } else {
      const std::vector<uint8_t> bytes = open_readonly(c.path, options);
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.content) << c.path;
    }
  }
}

TEST_F(OpenReadonly, AnInterruptionWhileReadingPassesUnchangedAndClosesTheFile) {
  testing::writeFileWithMode(file, "abc");
  const size_t descriptors = testing::openDescriptorCount();
  // Stays empty if nothing is thrown, so the comparison with 130 fails in that case too.
  std::optional<int> status;
  try {
    open_readonly(file.string(), kPrivate, [](int, size_t) { throw common::Interruption(130); });
  } catch (const common::Interruption& interruption) {
    status = interruption.status();
  }
  EXPECT_EQ(status, 130);
  EXPECT_EQ(testing::openDescriptorCount(), descriptors);
}

}  // namespace
}  // namespace tessaloom::gridscribe::detail
