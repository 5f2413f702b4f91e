/*
 * Tests how the bridge's response is stored as a private binary property list, either in one call
 * or by reserving an empty file first and filling it later. The tests run against real files in a
 * private working directory and inspect the entry itself with lstat or symlink_status, so links
 * are not followed. They hold to two rules: an entry that already exists is left untouched, and a
 * failed write leaves no partial file behind. A reservation survives a response that is refused
 * before writing, so a fallback can still use it, and is removed if nothing fills it.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DeviceBridge/common/typed_equal.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/entry/response_file.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/PrivateFileFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::gridcommit::detail {
namespace {

namespace fs = std::filesystem;
using testing::PrivateWorkDir;

// Spelled out so that a change of wording fails the tests. The second sentence is given when the
// name is already taken, the third when the file was created but its mode or its writing failed.
const std::string kTooLarge = "The bridge response exceeded its size limit.";
const std::string kNotReserved = "The private response could not be reserved.";
const std::string kNotPersisted = "The private response could not be persisted.";

// An empty string stands for success, meaning that no ApplyBridgeError was thrown.
template <class F>
std::string sentenceOf(F&& call) {
  const std::optional<ApplyBridgeError> error = testing::thrownError<ApplyBridgeError>(std::forward<F>(call));
  return error ? error->what() : "";
}

// The keys are inserted out of alphabetical order at both levels, "stage" before "category" for
// instance, so sorted output has to come from the writer.
plist::Dictionary applyResponse() {
  return plist::Dictionary{
      {"schemaVersion", plist::Value::integer(1)},
      {"action", plist::Value("apply")},
      {"status", plist::Value("preflight-failed")},
      {"writeInvoked", plist::Value(false)},
      {"preflightFailure", plist::Value(plist::Dictionary{{"stage", plist::Value("request")},
                                                          {"category", plist::Value("request-invalid")}})},
  };
}

// Restores the file-creation mask when the test ends.
class ScopedUmask {
 public:
  // umask returns the mask it replaces, so one call both sets the new mask and saves the old. The
  // mask belongs to the whole process, which is why it has to be put back.
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

class ResponseFile : public ::testing::Test {
 protected:
  PrivateWorkDir dir;
  // Built from dir, so dir must stay declared above it: members are initialised in declaration
  // order.
  common::LexicalPath path{(dir / "response.plist").string()};

  std::string write(const plist::Dictionary& response) {
    return sentenceOf([&] { write_private_response(response, path, dir.fd()); });
  }
};

TEST_F(ResponseFile, WritesAPrivateBinaryPropertyListWithSortedKeys) {
  ASSERT_EQ(write(applyResponse()), "");
  const std::string bytes = testing::readFile(dir / "response.plist");
  // Searching backwards from position 0 can match only at the very start of the file.
  ASSERT_EQ(bytes.rfind("bplist00", 0), 0u);
  const plist::Value read = plist::readBinary(plist::bytesOf(bytes));
  ASSERT_TRUE(read.isDictionary());
  std::vector<std::string> keys;
  for (const auto& [key, value] : *read.asDictionary()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"action", "preflightFailure", "schemaVersion", "status", "writeInvoked"}));
  const plist::Dictionary* failure = read.asDictionary()->find("preflightFailure")->asDictionary();
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->entries().front().first, "category");

  struct stat status {};
  ASSERT_EQ(::lstat((dir / "response.plist").c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  // The mask 07777 also covers the set-id and sticky bits, so nothing beyond owner read and write
  // may be set.
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(status.st_nlink, 1u);
}

TEST_F(ResponseFile, KeyInsertionOrderDoesNotChangeTheBytes) {
  plist::Dictionary reversed;
  const plist::Dictionary original = applyResponse();
  // Reverses the outer dictionary and the nested one, since sorting only the top level would still
  // let the bytes differ.
  for (auto it = original.entries().rbegin(); it != original.entries().rend(); ++it) {
    if (const plist::Dictionary* inner = it->second.asDictionary()) {
      plist::Dictionary innerReversed;
      for (auto in = inner->entries().rbegin(); in != inner->entries().rend(); ++in)
        innerReversed.set(in->first, in->second);
      reversed.set(it->first, plist::Value(std::move(innerReversed)));
    } else {
      reversed.set(it->first, it->second);
    }
  }
  ASSERT_EQ(write(original), "");
  const std::string first = testing::readFile(dir / "response.plist");
  // The first file must go before the second write, which would otherwise be refused because the
  // name is taken.
  fs::remove(dir / "response.plist");
  ASSERT_EQ(write(reversed), "");
  EXPECT_EQ(testing::readFile(dir / "response.plist"), first);
}

TEST_F(ResponseFile, NeverReplacesAnExistingEntry) {
  // A second write for the same path.
  ASSERT_EQ(write(applyResponse()), "");
  const std::string first = testing::readFile(dir / "response.plist");
  plist::Dictionary other = applyResponse();
  other.set("status", plist::Value("setter-dispatched"));
  EXPECT_EQ(write(other), kNotReserved);
  EXPECT_EQ(testing::readFile(dir / "response.plist"), first);

  // A foreign file or a symbolic link already under that name.
  fs::remove(dir / "response.plist");
  testing::writeFileWithMode(dir / "target", "keep me", 0644);
  fs::create_symlink(dir / "target", dir / "response.plist");
  EXPECT_EQ(write(applyResponse()), kNotReserved);
  // Both the link and the content of its target must be unchanged; a writer that followed the link
  // would have altered the target.
  EXPECT_EQ(fs::read_symlink(dir / "response.plist"), dir / "target");
  EXPECT_EQ(testing::readFile(dir / "target"), "keep me");

  fs::create_symlink(dir / "nowhere", dir / "dangling");
  const common::LexicalPath dangling((dir / "dangling").string());
  EXPECT_EQ(sentenceOf([&] { write_private_response(applyResponse(), dangling, dir.fd()); }), kNotReserved);
  // A create that followed the dangling link would have made this file.
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST_F(ResponseFile, AMaskThatNarrowsTheModeFailsTheStatusCheckAndLeavesNothing) {
  {
    // A file asked for with mode 0600 comes out as 0400 under this mask (0600 & ~0277), which is
    // not the required mode.
    ScopedUmask mask(0277);
    EXPECT_EQ(write(applyResponse()), kNotPersisted);
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "response.plist")));
  // The fallback that follows then succeeds.
  plist::Dictionary fallback = applyResponse();
  fallback.set("action", plist::Value("unknown"));
  ASSERT_EQ(write(fallback), "");
  const plist::Value written = plist::readBinary(plist::bytesOf(testing::readFile(dir / "response.plist")));
  ASSERT_TRUE(written.isDictionary());
  EXPECT_EQ(*written.asDictionary()->find("action"), plist::Value("unknown"));
}

TEST_F(ResponseFile, RefusesAValueThatCannotBeEncodedWithoutCreatingAFile) {
  // The value kinds have no "none"; what remains unencodable is text that is not UTF-8
  // and a date outside the years a date can hold.
  const plist::Value cases[] = {plist::Value(std::string("\xff\xfe")), plist::Value::date(1e13)};
  for (const plist::Value& value : cases) {
    plist::Dictionary response = applyResponse();
    // The bad value sits one level down, so the encoder has to report failures from nested
    // dictionaries too.
    response.set("preflightFailure", plist::Value(plist::Dictionary{{"category", value}}));
    EXPECT_EQ(write(response), "The sanitized bridge response could not be encoded.");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "response.plist")));
  }
}

TEST_F(ResponseFile, RefusesAnOversizeResponseWithoutCreatingAFile) {
  plist::Dictionary response = applyResponse();
  // The payload alone is as large as the limit, so the encoding around it pushes the total over.
  response.set("payload", plist::Value(plist::Data(static_cast<size_t>(MAX_PRIVATE_FILE_BYTES), 0x5a)));
  EXPECT_EQ(write(response), kTooLarge);
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "response.plist")));
}

// The reservation a run makes before it reaches the phone.
class ReservedResponseFile : public ResponseFile {
 protected:
  // The optional lets a test end the object's life at a chosen point with reset(), which runs its
  // cleanup. The detail:: prefix is needed because the plain name means the fixture here.
  std::optional<detail::ResponseFile> file;

  std::string reserve() {
    // emplace destroys a previous object first, so any cleanup it owes happens before the new
    // reservation.
    file.emplace(path, dir.fd());
    return sentenceOf([&] { file->reserve(); });
  }
  std::string fill(const plist::Dictionary& response) {
    return sentenceOf([&] { file->write(response); });
  }
  struct stat entry() const {
    struct stat status {};
    EXPECT_EQ(::lstat((dir / "response.plist").c_str(), &status), 0);
    return status;
  }
};

TEST_F(ReservedResponseFile, ReservesAnEmptyPrivateFileThatTheResponseFills) {
  ASSERT_EQ(reserve(), "");
  EXPECT_TRUE(file->reserved());
  const struct stat reserved = entry();
  EXPECT_TRUE(S_ISREG(reserved.st_mode));
  EXPECT_EQ(reserved.st_mode & 07777, 0600u);
  EXPECT_EQ(reserved.st_size, 0);

  ASSERT_EQ(fill(applyResponse()), "");
  EXPECT_FALSE(file->reserved());
  // The same inode number shows that the reserved file was filled in place rather than replaced by
  // another.
  EXPECT_EQ(entry().st_ino, reserved.st_ino);
  const plist::Value read = plist::readBinary(plist::bytesOf(testing::readFile(dir / "response.plist")));
  EXPECT_TRUE(common::typed_equal(read, plist::Value(applyResponse())));

  // Filled once: a second response finds the file in place and leaves it as it is.
  const std::string first = testing::readFile(dir / "response.plist");
  EXPECT_EQ(fill(applyResponse()), kNotReserved);
  // Once filled, the file is no longer a pending reservation, so destroying the object must leave
  // it there.
  file.reset();
  EXPECT_EQ(testing::readFile(dir / "response.plist"), first);
}

TEST_F(ReservedResponseFile, AnEntryAlreadyThereIsNeverReservedNorTouched) {
  testing::writeFileWithMode(dir / "target", "keep me", 0600);
  const struct {
    const char* what;
    std::function<void()> place;
  } cases[] = {
      {"a file", [&] { testing::writeFileWithMode(dir / "response.plist", "earlier", 0600); }},
      {"a link to a file", [&] { fs::create_symlink(dir / "target", dir / "response.plist"); }},
      {"a link to nothing", [&] { fs::create_symlink(dir / "nowhere", dir / "response.plist"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.place();
    const struct stat before = entry();
    EXPECT_EQ(reserve(), kNotReserved);
    EXPECT_FALSE(file->reserved());
    // Runs the cleanup of an object that reserved nothing; the comparison below shows that it
    // removed and changed nothing.
    file.reset();
    const struct stat after = entry();
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
    fs::remove(dir / "response.plist");
  }
  EXPECT_EQ(testing::readFile(dir / "target"), "keep me");
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST_F(ReservedResponseFile, AMaskThatNarrowsTheModeFailsTheReservationAndLeavesNothing) {
  {
    ScopedUmask mask(0277);
    EXPECT_EQ(reserve(), kNotPersisted);
  }
  // After the failure the object must not count as reserved, and the file it created is already
  // gone while the object still exists.
  EXPECT_FALSE(file->reserved());
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "response.plist")));
}

TEST_F(ReservedResponseFile, AResponseThatCannotBeWrittenLeavesTheReservationForTheFallback) {
  ASSERT_EQ(reserve(), "");
  plist::Dictionary oversize = applyResponse();
  oversize.set("payload", plist::Value(plist::Data(static_cast<size_t>(MAX_PRIVATE_FILE_BYTES), 0x5a)));
  EXPECT_EQ(fill(oversize), kTooLarge);
  EXPECT_TRUE(file->reserved());
  // The size is checked before anything is written, so the reserved file is still empty and ready
  // for the fallback.
  EXPECT_EQ(entry().st_size, 0);

  plist::Dictionary fallback = applyResponse();
  fallback.set("action", plist::Value("unknown"));
  ASSERT_EQ(fill(fallback), "");
  const plist::Value written = plist::readBinary(plist::bytesOf(testing::readFile(dir / "response.plist")));
  EXPECT_TRUE(common::typed_equal(written, plist::Value(fallback)));
}

TEST_F(ReservedResponseFile, AReservationNoResponseFilledIsRemovedButNothingElse) {
  ASSERT_EQ(reserve(), "");
  file.reset();
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "response.plist")));

  // When the name no longer refers to the reserved file, the entry under it stays.
  ASSERT_EQ(reserve(), "");
  // The reserved file now lives under another name and a different file has taken the old one.
  // Cleanup by name alone would delete the wrong file; both must survive.
  fs::rename(dir / "response.plist", dir / "moved.plist");
  testing::writeFileWithMode(dir / "response.plist", "another", 0600);
  file.reset();
  EXPECT_EQ(testing::readFile(dir / "response.plist"), "another");
  EXPECT_TRUE(fs::exists(dir / "moved.plist"));
}

TEST_F(ResponseFile, AFullVolumeRemovesThePartialFile) {
  // In a child process: the file-size limit and the ignored signal stay there.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // The payload of 65536 bytes is far above this limit of 4096. With SIGXFSZ ignored, writing
    // past the limit returns an error instead of killing the process, which imitates a volume that
    // fills up midway.
    const struct rlimit limit { 4096, 4096 };
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
    plist::Dictionary response = applyResponse();
    response.set("payload", plist::Value(plist::Data(64 * 1024, 0x5a)));
    // The exit code carries the result to the parent: 0 for the expected sentence, 4 for another
    // one, 5 for a different exception, 6 for no exception. _exit skips destructors, so the child
    // does not clean up the directory that the parent still needs.
    try {
      write_private_response(response, path, dir.fd());
    } catch (const ApplyBridgeError& error) {
      ::_exit(std::string(error.what()) == kNotPersisted ? 0 : 4);
    } catch (...) {
      ::_exit(5);
    }
    ::_exit(6);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Checked in the parent, which shares the directory with the child and so sees whether the
  // partial file was removed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "response.plist")));
}

}  // namespace
}  // namespace tessaloom::gridcommit::detail
