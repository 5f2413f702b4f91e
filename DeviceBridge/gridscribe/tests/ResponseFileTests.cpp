/*
 * Follows a private response file through its life: reserve_response creates it under a free name,
 * write_response fills it through the returned descriptor, and discard_response removes it. The
 * tests run on a real directory and pass in a FileCalls subclass that logs calls and injects
 * failures, short writes or interruptions. Results are judged by the reported sentence, the state
 * on disk, the order of the logged calls and the number of open descriptors. The name and the
 * descriptor are checked separately, because the name can come to hold another file while the
 * descriptor still refers to the reserved one.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "DeviceBridge/common/errors.h"
#include "DeviceBridge/common/plistlib.h"
#include "DeviceBridge/gridscribe/module_constants.h"
#include "DeviceBridge/gridscribe/response_file.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/PrivateFileFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::gridscribe::detail {
namespace {

namespace fs = std::filesystem;
using testing::PrivateWorkDir;

const std::string kNotReserved = "The private response file could not be reserved.";
const std::string kTooLarge = "The response exceeded its size limit.";
const std::string kChanged = "The private response file changed unexpectedly.";
const std::string kNotPersisted = "The private response could not be persisted.";
// What an interruption reports in these tests: no sentence, its own type.
const std::string kInterrupted = "<interrupted>";

// The real calls, with a failure or an interruption put in at the n-th use of a named
// call, writes cut short, and every call logged by name ("fsync" of the directory is
// "fsync dir").
class FaultyCalls : public FileCalls {
 public:
  explicit FaultyCalls(int directory_fd) : directory_fd_(directory_fd) {}

  // The n-th use (from 1) of `call` fails with EIO, or throws an interruption.
  void fail(const std::string& call, int use = 1) { failures_[call] = use; }
  void interrupt(const std::string& call, int use = 1) { interruptions_[call] = use; }
  // Every write takes at most `bytes`; 0 makes it report that nothing was written.
  void limitWrites(size_t bytes) { write_limit_ = bytes; }
  // fchmod reports success and changes nothing.
  void ignoreChmod() { ignore_chmod_ = true; }

  // Filled before a fault is decided, so calls that fail or are interrupted appear here too.
  std::vector<std::string> log;

  // An injected failure returns before the real call, so the disk stays as it was; a failed
  // unlinkat, for example, leaves the name in place.
  int openat(int directory_fd, const char* name, int flags, mode_t mode) override {
    return faulty("openat") ? -1 : FileCalls::openat(directory_fd, name, flags, mode);
  }
  int fchmod(int fd, mode_t mode) override {
    if (faulty("fchmod")) return -1;
    return ignore_chmod_ ? 0 : FileCalls::fchmod(fd, mode);
  }
  int fstat(int fd, struct stat* status) override { return faulty("fstat") ? -1 : FileCalls::fstat(fd, status); }
  int fstatat(int directory_fd, const char* name, struct stat* status, int flags) override {
    return faulty("fstatat") ? -1 : FileCalls::fstatat(directory_fd, name, status, flags);
  }
  int ftruncate(int fd, off_t length) override { return faulty("ftruncate") ? -1 : FileCalls::ftruncate(fd, length); }
  off_t lseek(int fd, off_t offset, int whence) override {
    return faulty("lseek") ? -1 : FileCalls::lseek(fd, offset, whence);
  }
  // With a limit of 7, a 20-byte buffer goes out as 7, 7 and 6 bytes if the caller carries on
  // after short writes. A limit of 0 returns without touching the file.
  ssize_t write(int fd, const void* bytes, size_t count) override {
    if (faulty("write")) return -1;
    if (write_limit_ == 0) return 0;
    return FileCalls::write(fd, bytes, std::min(count, write_limit_));
  }
  int fsync(int fd) override { return faulty(fd == directory_fd_ ? "fsync dir" : "fsync") ? -1 : FileCalls::fsync(fd); }
  int unlinkat(int directory_fd, const char* name, int flags) override {
    return faulty("unlinkat") ? -1 : FileCalls::unlinkat(directory_fd, name, flags);
  }
  // As on Linux, a close that reports a failure has released the descriptor all the same.
  int close(int fd) override {
    const bool failed = faulty("close");
    // The real close runs even when a failure is to be reported; otherwise the descriptor counts
    // in the tests would show a leak made by this class.
    const int result = FileCalls::close(fd);
    return failed ? -1 : result;
  }

 private:
  // Uses are counted per name over the object's lifetime, and a fault hits one use only: after
  // fail("write", 2) the first write passes, the second fails with EIO and a third would pass
  // again. This lets a clean-up repeat a call that failed earlier. An interruption set for the
  // same use wins over a failure.
  bool faulty(const std::string& call) {
    log.push_back(call);
    const int use = ++uses_[call];
    if (interruptions_.count(call) != 0 && interruptions_[call] == use) throw common::Interruption(130);
    if (failures_.count(call) != 0 && failures_[call] == use) {
      errno = EIO;
      return true;
    }
    return false;
  }

  int directory_fd_;
  std::map<std::string, int> failures_;
  std::map<std::string, int> interruptions_;
  std::map<std::string, int> uses_;
  size_t write_limit_ = std::numeric_limits<size_t>::max();
  bool ignore_chmod_ = false;
};

// The sentence of the BridgeError `call` threw, kInterrupted for an interruption, "" when
// it returned.
template <class F>
std::string outcomeOf(F&& call) {
  // An interruption is not caught by thrownError<BridgeError>, so it arrives here and gets its own
  // marker instead of passing for a refusal.
  try {
    const std::optional<BridgeError> error = testing::thrownError<BridgeError>(std::forward<F>(call));
    return error ? error->what() : "";
  } catch (const common::Interruption&) {
    return kInterrupted;
  }
}

struct stat statusOf(const fs::path& path) {
  // lstat describes a link itself, not its target, so a dangling link can be examined and a link
  // put under the name is not mistaken for the file.
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status;
}

// symlink_status does not follow links, so a dangling link counts as present; fs::exists on the
// plain path would deny it.
bool present(const fs::path& path) { return fs::exists(fs::symlink_status(path)); }

// The keys are not in sorted order here, so a test can tell whether the writer sorted them:
// `action` stands third but must come out first.
plist::Dictionary applyResult() {
  return plist::Dictionary{
      {"schemaVersion", plist::Value::integer(1)},
      {"writeInvoked", plist::Value(true)},
      {"action", plist::Value("apply")},
      {"sendReturnCode", plist::Value::integer(0)},
  };
}

std::vector<uint8_t> sortedBinary(const plist::Value& value) {
  return common::plistlib::dumps(value, common::plistlib::Fmt::binary, true);
}

// A response whose binary encoding is exactly `size` bytes: one dictionary holding data.
plist::Dictionary responseOfEncodedSize(size_t size) {
  const auto withData = [](size_t dataSize) {
    return plist::Dictionary{{"payload", plist::Value(plist::Data(dataSize, 0x5a))}};
  };
  // Encodes a trial payload to measure the bytes around it, then sizes the payload to fit. If size
  // is 1000, the trial holds 936 bytes; should that encode to 996, the overhead is 60 and the
  // final payload is 940. This needs a size of at least 64, or the subtraction wraps, and lengths
  // and offsets that take as many bytes in both encodings.
  const size_t guess = size - 64;
  const size_t overhead = sortedBinary(plist::Value(withData(guess))).size() - guess;
  return withData(size - overhead);
}

class ResponseFile : public ::testing::Test {
 protected:
  PrivateWorkDir dir;
  const std::string name = "response.plist";
  const fs::path file = dir / name;
  FaultyCalls calls{dir.fd()};

  // Without `kept`, the descriptor is closed when the lambda ends but a file that was created
  // stays on disk. With it, ownership passes to the test, which can then inspect the open
  // descriptor.
  std::string reserve(std::optional<files::UniqueFd>* kept = nullptr) {
    return outcomeOf([&] {
      files::UniqueFd fd = reserve_response(dir.fd(), name, calls);
      if (kept != nullptr) *kept = std::move(fd);
    });
  }

  // Bypasses `calls`, so the log and the use counts there start with the operation under test and
  // not with the reservation.
  files::UniqueFd reserved() { return reserve_response(dir.fd(), name); }

  std::string write(int fd, const plist::Value& response) {
    return outcomeOf([&] { write_response(fd, dir.fd(), name, response, calls); });
  }
};

TEST_F(ResponseFile, ReservesAnEmptyPrivateFileWhateverTheMask) {
  // A mask of 0777 strips every permission bit at creation and a mask of 0 strips none, so ending
  // at 0600 under both takes an explicit fchmod.
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}, mode_t{0777}}) {
    fs::remove(file);
    calls.log.clear();
    std::optional<files::UniqueFd> fd;
    {
      testing::ScopedUmask scoped(mask);
      ASSERT_EQ(reserve(&fd), "") << mask;
    }
    const struct stat status = statusOf(file);
    EXPECT_TRUE(S_ISREG(status.st_mode)) << mask;
    EXPECT_EQ(status.st_mode & 07777, 0600u) << mask;
    EXPECT_EQ(status.st_size, 0) << mask;
    EXPECT_EQ(status.st_nlink, 1u) << mask;
    EXPECT_EQ(::fcntl(fd->get(), F_GETFL) & O_ACCMODE, O_WRONLY) << mask;
    EXPECT_NE(::fcntl(fd->get(), F_GETFD) & FD_CLOEXEC, 0) << mask;
    // The new entry is made durable last.
    EXPECT_EQ(calls.log.back(), "fsync dir") << mask;
  }
}

TEST_F(ResponseFile, NeverReservesANameThatIsTaken) {
  testing::writeFileWithMode(dir / "target", "keep me", 0644);
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"a private file", [&] { testing::writeFileWithMode(file, "earlier"); }},
      {"a link to a file", [&] { fs::create_symlink(dir / "target", file); }},
      {"a dangling link", [&] { fs::create_symlink(dir / "nowhere", file); }},
      {"a directory", [&] { fs::create_directory(file); }},
  };
  for (const Case& c : cases) {
    // The previous case may have left a directory, which remove_all can clear even with contents.
    // It removes a link without following it, so `target` survives until the final check.
    fs::remove_all(file);
    c.make();
    // An unchanged inode after the refusal shows that the existing entry was neither replaced nor
    // removed by a clean-up meant for files the reservation created itself.
    const struct stat before = statusOf(file);
    const size_t descriptors = testing::openDescriptorCount();
    EXPECT_EQ(reserve(), kNotReserved) << c.what;
    EXPECT_EQ(statusOf(file).st_ino, before.st_ino) << c.what;
    EXPECT_EQ(testing::openDescriptorCount(), descriptors) << c.what;
  }
  EXPECT_EQ(testing::readFile(dir / "target"), "keep me");
  EXPECT_FALSE(present(dir / "nowhere"));
}

TEST_F(ResponseFile, AReservationThatFailsAfterTheCreateLeavesNothingBehind) {
  struct Case {
    const char* what;
    std::function<void(FaultyCalls&)> inject;
    std::string outcome;
  };
  // The clean-up has to run for interruptions as well as failures, and must not hide the first
  // cause: a close that also fails still gives the reservation sentence, and an interruption is
  // still passed on. Only the first directory fsync is faulted, so the one after the removal
  // succeeds.
  const Case cases[] = {
      {"fchmod fails", [](FaultyCalls& c) { c.fail("fchmod"); }, kNotReserved},
      {"the mask's mode stays", [](FaultyCalls& c) { c.ignoreChmod(); }, kNotReserved},
      {"fstat fails", [](FaultyCalls& c) { c.fail("fstat"); }, kNotReserved},
      {"the directory's fsync fails", [](FaultyCalls& c) { c.fail("fsync dir"); }, kNotReserved},
      {"the clean-up's close fails too",
       [](FaultyCalls& c) {
         c.fail("fstat");
         c.fail("close");
       },
       kNotReserved},
      {"interrupted in fchmod", [](FaultyCalls& c) { c.interrupt("fchmod"); }, kInterrupted},
      {"interrupted in the directory's fsync", [](FaultyCalls& c) { c.interrupt("fsync dir"); }, kInterrupted},
  };
  for (const Case& c : cases) {
    FaultyCalls faulty(dir.fd());
    c.inject(faulty);
    const size_t descriptors = testing::openDescriptorCount();
    {
      // 0277 takes away owner write and all group and other bits: a creation mode of 0600 would
      // become 0400. When fchmod is ignored, the mode therefore cannot be 0600, and the
      // reservation has to notice.
      testing::ScopedUmask scoped(0277);
      EXPECT_EQ(outcomeOf([&] { reserve_response(dir.fd(), name, faulty); }), c.outcome) << c.what;
    }
    EXPECT_FALSE(present(file)) << c.what;
    EXPECT_EQ(testing::openDescriptorCount(), descriptors) << c.what;
    EXPECT_EQ(faulty.log.back(), "fsync dir") << c.what;
  }

  // A removal that fails leaves the name and skips the directory's fsync.
  FaultyCalls faulty(dir.fd());
  faulty.fail("fstat");
  faulty.fail("unlinkat");
  EXPECT_EQ(outcomeOf([&] { reserve_response(dir.fd(), name, faulty); }), kNotReserved);
  // The exact order matters: the descriptor is closed before the name is removed, and with nothing
  // removed there is no directory change to make durable.
  EXPECT_EQ(faulty.log, (std::vector<std::string>{"openat", "fchmod", "fstat", "close", "unlinkat"}));
  EXPECT_TRUE(present(file));
}

TEST_F(ResponseFile, WritesTheSortedBinaryEncodingDurably) {
  const files::UniqueFd fd = reserved();
  calls.limitWrites(7);  // short writes are carried on
  ASSERT_EQ(write(fd.get(), plist::Value(applyResult())), "");
  const std::vector<uint8_t> expected = sortedBinary(plist::Value(applyResult()));
  EXPECT_EQ(testing::readFile(file), std::string(expected.begin(), expected.end()));
  const plist::Value read = plist::readBinary(plist::bytesOf(testing::readFile(file)));
  ASSERT_TRUE(read.isDictionary());
  EXPECT_EQ(read.asDictionary()->entries().front().first, "action");
  // The file and then the directory are synchronised after the last write.
  const std::vector<std::string> tail(calls.log.end() - 3, calls.log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"write", "fsync", "fsync dir"}));
  EXPECT_EQ(statusOf(file).st_mode & 07777, 0600u);
}

TEST_F(ResponseFile, ALaterWriteReplacesAllThatAnEarlierOneLeft) {
  const files::UniqueFd fd = reserved();
  plist::Dictionary large = applyResult();
  // Makes the first encoding much longer than the second. Without a truncation its tail would
  // remain, and without a seek back to the start the second would begin where the first ended.
  large.set("padding", plist::Value(plist::Data(4096, 0x41)));
  ASSERT_EQ(write(fd.get(), plist::Value(large)), "");
  const plist::Dictionary failure{{"schemaVersion", plist::Value::integer(1)},
                                  {"action", plist::Value("apply")},
                                  {"writeInvoked", plist::Value(false)}};
  ASSERT_EQ(write(fd.get(), plist::Value(failure)), "");
  const std::vector<uint8_t> expected = sortedBinary(plist::Value(failure));
  EXPECT_EQ(testing::readFile(file), std::string(expected.begin(), expected.end()));
}

TEST_F(ResponseFile, WritesAnEncodingOfExactlyTheLimitAndRefusesOneByteMore) {
  const size_t limit = static_cast<size_t>(MAX_PRIVATE_FILE_BYTES);
  const files::UniqueFd fd = reserved();
  const plist::Dictionary over = responseOfEncodedSize(limit + 1);
  ASSERT_EQ(sortedBinary(plist::Value(over)).size(), limit + 1);
  // The size is checked before the file is touched, so it stays empty and the same descriptor can
  // still take the response of exactly the limit below.
  EXPECT_EQ(write(fd.get(), plist::Value(over)), kTooLarge);
  EXPECT_EQ(statusOf(file).st_size, 0);

  const plist::Dictionary exact = responseOfEncodedSize(limit);
  ASSERT_EQ(write(fd.get(), plist::Value(exact)), "");
  EXPECT_EQ(statusOf(file).st_size, static_cast<off_t>(limit));
}

TEST_F(ResponseFile, RefusesWhenTheNameNoLongerHoldsTheReservedFile) {
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string sentence;
    bool needs_root = false;
  };
  // A link to the moved file leads back to the reserved inode, so the check of the name must not
  // follow links. A matching inode is not enough either: a mode of 0644 or a foreign owner is also
  // a change. A removed name is reported differently because there is nothing left to compare.
  const Case cases[] = {
      {"moved away and another private file put in its place",
       [&] {
         fs::rename(file, dir / "moved");
         testing::writeFileWithMode(file, "");
       },
       kChanged},
      {"replaced by a link to it",
       [&] {
         fs::rename(file, dir / "moved");
         fs::create_symlink(dir / "moved", file);
       },
       kChanged},
      {"mode changed to 0644", [&] { ASSERT_EQ(::chmod(file.c_str(), 0644), 0); }, kChanged},
      {"given to another user",
       [&] { ASSERT_EQ(::chown(file.c_str(), testing::kForeignUid, static_cast<gid_t>(-1)), 0); }, kChanged, true},
      {"removed", [&] { fs::remove(file); }, kNotPersisted},
  };
  for (const Case& c : cases) {
    if (c.needs_root && !testing::runningAsRoot()) continue;
    fs::remove(file);
    fs::remove(dir / "moved");
    const files::UniqueFd fd = reserved();
    c.change();
    EXPECT_EQ(write(fd.get(), plist::Value(applyResult())), c.sentence) << c.what;
    // Asked through the descriptor because the file may have been moved or removed by now. Size 0
    // shows that the refusal came before any byte was written.
    struct stat status {};
    ASSERT_EQ(::fstat(fd.get(), &status), 0);
    EXPECT_EQ(status.st_size, 0) << c.what;
  }
}

TEST_F(ResponseFile, ReportsEveryOtherFailureAsNotPersistedAndPassesAnInterruption) {
  struct Case {
    const char* what;
    std::function<void(FaultyCalls&)> inject;
    plist::Value response;
    std::string outcome;
  };
  const plist::Value good(applyResult());
  const auto noFault = [](FaultyCalls&) {};
  // The first two values can be built but not encoded, and the encoder's error must come out as
  // the module's own sentence. A write that returns 0 has to count as a failure, or the loop over
  // short writes would never end.
  const Case cases[] = {
      {"text that is not UTF-8", noFault, plist::Value(plist::Dictionary{{"x", plist::Value(std::string("\xff\xfe"))}}),
       kNotPersisted},
      {"a date outside the years a date can hold", noFault,
       plist::Value(plist::Dictionary{{"x", plist::Value::date(1e13)}}), kNotPersisted},
      {"fstat fails", [](FaultyCalls& c) { c.fail("fstat"); }, good, kNotPersisted},
      {"fstatat fails", [](FaultyCalls& c) { c.fail("fstatat"); }, good, kNotPersisted},
      {"ftruncate fails", [](FaultyCalls& c) { c.fail("ftruncate"); }, good, kNotPersisted},
      {"lseek fails", [](FaultyCalls& c) { c.fail("lseek"); }, good, kNotPersisted},
      {"write fails", [](FaultyCalls& c) { c.fail("write", 2); }, good, kNotPersisted},
      {"write makes no progress", [](FaultyCalls& c) { c.limitWrites(0); }, good, kNotPersisted},
      {"the file's fsync fails", [](FaultyCalls& c) { c.fail("fsync"); }, good, kNotPersisted},
      {"the directory's fsync fails", [](FaultyCalls& c) { c.fail("fsync dir"); }, good, kNotPersisted},
      {"interrupted in write", [](FaultyCalls& c) { c.interrupt("write", 2); }, good, kInterrupted},
      {"interrupted in the directory's fsync", [](FaultyCalls& c) { c.interrupt("fsync dir"); }, good, kInterrupted},
  };
  for (const Case& c : cases) {
    fs::remove(file);
    const files::UniqueFd fd = reserved();
    FaultyCalls faulty(dir.fd());
    // Cuts the response into several writes, so that a fault at the second one is reached; the key
    // names alone exceed 16 bytes. It must come before `inject`, which may replace the limit with
    // 0.
    faulty.limitWrites(16);
    c.inject(faulty);
    EXPECT_EQ(outcomeOf([&] { write_response(fd.get(), dir.fd(), name, c.response, faulty); }), c.outcome) << c.what;
    // Nothing is undone: the reserved file stays for the caller to discard.
    EXPECT_TRUE(present(file)) << c.what;
  }
}

TEST_F(ResponseFile, DiscardRemovesOnlyTheReservedFile) {
  // The reserved file goes, durably; the descriptor stays open.
  {
    const files::UniqueFd fd = reserved();
    discard_response(dir.fd(), name, fd.get(), calls);
    EXPECT_FALSE(present(file));
    EXPECT_EQ(calls.log.back(), "fsync dir");
    EXPECT_NE(::fcntl(fd.get(), F_GETFD), -1);
  }

  struct Case {
    const char* what;
    std::function<void()> change;
    std::function<void(FaultyCalls&)> inject;
    std::optional<std::string> left;  // what the name holds afterwards; none when it is gone
  };
  const auto noFault = [](FaultyCalls&) {};
  // No row reports an error; they differ in what remains. If the reserved file cannot be confirmed
  // under the name, the entry stays: "" is the still empty reserved file, "foreign" the other one.
  // A failing directory fsync comes after the removal, so the name is gone. That row must stay
  // last, or another that frees the name, because the reservation after the loop needs it free.
  const Case cases[] = {
      {"a foreign file under the name",
       [&] {
         fs::rename(file, dir / "moved");
         testing::writeFileWithMode(file, "foreign", 0644);
       },
       noFault, "foreign"},
      {"the name already gone", [&] { fs::remove(file); }, noFault, std::nullopt},
      {"fstat fails", [] {}, [](FaultyCalls& c) { c.fail("fstat"); }, ""},
      {"fstatat fails", [] {}, [](FaultyCalls& c) { c.fail("fstatat"); }, ""},
      {"unlinkat fails", [] {}, [](FaultyCalls& c) { c.fail("unlinkat"); }, ""},
      {"the directory's fsync fails", [] {}, [](FaultyCalls& c) { c.fail("fsync dir"); }, std::nullopt},
  };
  for (const Case& c : cases) {
    fs::remove(file);
    fs::remove(dir / "moved");
    const files::UniqueFd fd = reserved();
    c.change();
    FaultyCalls faulty(dir.fd());
    c.inject(faulty);
    EXPECT_EQ(outcomeOf([&] { discard_response(dir.fd(), name, fd.get(), faulty); }), "") << c.what;
    EXPECT_EQ(present(file) ? std::optional(testing::readFile(file)) : std::nullopt, c.left) << c.what;
    EXPECT_NE(::fcntl(fd.get(), F_GETFD), -1) << c.what;
  }

  // An interruption is no failure to hide.
  const files::UniqueFd fd = reserved();
  // Faulted at the removal itself, where a plain failure was swallowed in the table above; the
  // interruption has to reach the caller.
  FaultyCalls faulty(dir.fd());
  faulty.interrupt("unlinkat");
  EXPECT_EQ(outcomeOf([&] { discard_response(dir.fd(), name, fd.get(), faulty); }), kInterrupted);
}

}  // namespace
}  // namespace tessaloom::gridscribe::detail
