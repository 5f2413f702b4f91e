/*
 * Reads real files through read_private_file and stream_private_file and checks which refusal, if
 * any, each read ends in. Refusals are told apart by their text: kMessages holds a different
 * sentence for each kind, raiseRefusal throws it as a Refusal, and outcome turns that into a
 * string. Files are changed from inside the callback that runs after a chunk is read, which places
 * the change between the reader's checks. Counts of open descriptors before and after show that
 * nothing is left open. The tests about ownership need root and are skipped without it.
 */
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "DeviceBridge/common/private_file_reader.h"
#include "test-support/PrivateFileFixtures.h"

namespace tessaloom::common {
namespace {

namespace fs = std::filesystem;
using testing::PrivateWorkDir;
using testing::TempDir;

// A type of its own, because std::system_error is also a runtime_error: catching the base class
// would mix refusals with operating system failures.
struct Refusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void raiseRefusal(const std::string& message) { throw Refusal(message); }

// Distinct sentences, so each test sees which check refused.
const PrivateFileMessages kMessages{
    .unavailable = "unavailable",
    .failed_checks = "failed checks",
    .unexpected_permissions = "unexpected permissions",
    .exceeds_limit = "exceeds limit",
    .changed = "changed",
    .raise = &raiseRefusal,
};

// The sentence of the refusal, "" when the read succeeded.
std::string outcome(int directoryFd, const std::string& name, const PrivateFileRules& rules,
                    const ChunkObserver& observer = {}) {
  // Only a Refusal becomes a sentence. Failures of the operating system pass through to the
  // caller, so they cannot be mistaken for a refusal.
  try {
    read_private_file(directoryFd, name, rules, kMessages, observer);
    return "";
  } catch (const Refusal& refusal) {
    return refusal.what();
  }
}

// The count includes the descriptor that the listing itself holds open. That one is there on every
// call, so two counts can be compared but a single count means little.
size_t openDescriptorCount() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// The fixtures are built around these values: 64 bytes is the largest file accepted, 65 the
// smallest one refused for its size, and the mode must be exactly 0600.
const PrivateFileRules kSmall{.maximum = 64, .required_mode = 0600, .compare_ctime = true};

TEST(PrivateFileReader, RefusesWhatIsNotASmallPrivateRegularFile) {
  PrivateWorkDir dir;
  testing::writeFileWithMode(dir / "good", "abc");
  testing::writeFileWithMode(dir / "open", "abc", 0644);
  // The permission bits are the required 0600 and only the setuid bit is extra, so the mode
  // comparison must cover more than the lowest nine bits.
  testing::writeFileWithMode(dir / "setuid", "abc", 04600);
  testing::writeFileWithMode(dir / "empty", "");
  testing::writeFileWithMode(dir / "big", std::string(65, 'x'));
  // Breaks two rules at once, size and mode, so the sentence it gets shows which check runs first.
  testing::writeFileWithMode(dir / "big-and-open", std::string(65, 'x'), 0644);
  testing::writeFileWithMode(dir / "linked", "abc");
  fs::create_hard_link(dir / "linked", dir / "second-link");
  fs::create_symlink(dir / "good", dir / "symlink");
  // Opening a pipe for reading normally blocks until a writer appears, and here none ever does; a
  // reader that waited would hang the test.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir / "folder");

  struct Case {
    const char* name;
    const char* sentence;
  };
  const Case cases[] = {
      {"good", ""},
      {"missing", "unavailable"},
      {"", "unavailable"},
      {"symlink", "unavailable"},
      {"fifo", "failed checks"},  // opened without waiting for a writer
      {"folder", "failed checks"},
      {"empty", "failed checks"},
      {"big", "failed checks"},
      {"linked", "failed checks"},
      {"open", "unexpected permissions"},
      {"setuid", "unexpected permissions"},
      // Kind, owner, links and size come before the mode.
      {"big-and-open", "failed checks"},
  };
  // Taken after the folder is set up, so the descriptor behind dir.fd() is already part of the
  // baseline.
  const size_t descriptors = openDescriptorCount();
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(dir.fd(), c.name, kSmall), c.sentence) << c.name;
    EXPECT_EQ(openDescriptorCount(), descriptors) << c.name;
  }

  PrivateFileRules anyMode = kSmall;
  // With no required mode the permissions are not compared, and the 0644 file refused above is now
  // read.
  anyMode.required_mode.reset();
  EXPECT_EQ(outcome(dir.fd(), "open", anyMode), "");
}

TEST(PrivateFileReader, RefusesAForeignOwner) {
  if (!testing::runningAsRoot()) GTEST_SKIP() << "needs root to chown";
  PrivateWorkDir dir;
  testing::writeFileWithMode(dir / "foreign", "abc");
  // Wrong in both owner and mode. It must get the owner's sentence, which shows that ownership is
  // checked before the mode.
  testing::writeFileWithMode(dir / "foreign-open", "abc", 0644);
  // A group of -1 tells chown to leave the group as it is.
  ASSERT_EQ(::chown((dir / "foreign").c_str(), testing::kForeignUid, static_cast<gid_t>(-1)), 0);
  ASSERT_EQ(::chown((dir / "foreign-open").c_str(), testing::kForeignUid, static_cast<gid_t>(-1)), 0);
  EXPECT_EQ(outcome(dir.fd(), "foreign", kSmall), "failed checks");
  EXPECT_EQ(outcome(dir.fd(), "foreign-open", kSmall), "failed checks");
}

// What a read of each file gives when the foreign user reads it, as "name=sentence" lines
// in order ("" for a read that succeeded). The reads run in a child that has become that
// user.
std::string readsAsForeignUser(const fs::path& folder, const std::vector<std::string>& names,
                               const PrivateFileRules& rules) {
  int channel[2];
  if (::pipe(channel) != 0) throw std::runtime_error("pipe");
  // The identity change cannot be undone within a process, so it happens in a child and the test
  // itself stays root.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    std::string report;
    // The order matters: groups first, then group id, then user id. Once the user id is given up,
    // the process no longer has the right to change its groups. Setting the real, effective and
    // saved ids together leaves no way back to root.
    if (::setgroups(0, nullptr) != 0 ||
        ::setresgid(testing::kForeignUid, testing::kForeignUid, testing::kForeignUid) != 0 ||
        ::setresuid(testing::kForeignUid, testing::kForeignUid, testing::kForeignUid) != 0) {
      // This text matches no expected report, so a failed switch shows up as a failed comparison
      // in the parent.
      report = "cannot become the foreign user";
    } else {
      for (const std::string& name : names) {
        report += name + "=";
        try {
          // The path is looked up from the root by the child, so the foreign user must be able to
          // pass through each folder on the way.
          report += outcome(AT_FDCWD, (folder / name).string(), rules);
        } catch (const std::exception& error) {
          // An unexpected exception becomes part of the report. If it left this function, the
          // child would go on running the test program as a second copy.
          report += error.what();
        }
        report += "\n";
      }
    }
    [[maybe_unused]] const ssize_t written = ::write(channel[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(channel[1]);
  // The loop ends at end of file, which comes only when no write end is open. That is why the
  // parent closed its own copy first.
  std::string report;
  char buffer[256];
  for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
    report.append(buffer, static_cast<size_t>(got));
  ::close(channel[0]);
  // The child is reaped after the pipe is drained. Waiting first could block both sides if the
  // report were larger than the pipe can hold.
  int status = 0;
  ::waitpid(child, &status, 0);
  return report;
}

// The files the application ships may be root's (an administrator's install) or the
// user's; no one else may own them or be able to write them. The user's own files stay
// the user's alone.
TEST(PrivateFileReader, InstalledFilesMayBeRootsButWritableByNoOneElse) {
  if (!testing::runningAsRoot()) GTEST_SKIP() << "needs root to give files away and to read as another user";
  // In the system's temporary folder, which the other user can pass through.
  TempDir folder;
  // Without search permission for others every read would end as unavailable, and the ownership
  // rules would not be reached.
  ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
  testing::writeFileWithMode(folder / "root", "abc", 0644);
  testing::writeFileWithMode(folder / "root-private", "abc", 0600);
  testing::writeFileWithMode(folder / "root-group-writable", "abc", 0664);
  // Mode 0646 lets others write but not the group, so this bit is tested apart from the group's.
  testing::writeFileWithMode(folder / "root-other-writable", "abc", 0646);
  testing::writeFileWithMode(folder / "user", "abc", 0644);
  testing::writeFileWithMode(folder / "user-group-writable", "abc", 0664);
  testing::writeFileWithMode(folder / "other-user", "abc", 0644);
  // A second link, as a package tool makes between identical files.
  testing::writeFileWithMode(folder / "root-linked", "abc", 0644);
  fs::create_hard_link(folder / "root-linked", folder / "root-linked-again");
  testing::writeFileWithMode(folder / "user-linked", "abc", 0644);
  fs::create_hard_link(folder / "user-linked", folder / "user-linked-again");
  // The test runs as root, so every file starts as root's. These are given to the user who will do
  // the reading.
  for (const char* name : {"user", "user-group-writable", "user-linked"})
    ASSERT_EQ(::chown((folder / name).c_str(), testing::kForeignUid, static_cast<gid_t>(-1)), 0);
  // A third owner, neither root nor the reading user.
  ASSERT_EQ(::chown((folder / "other-user").c_str(), testing::kForeignUid - 1, static_cast<gid_t>(-1)), 0);
  const std::vector<std::string> names = {
      "root",       "root-private", "root-group-writable", "root-other-writable", "user", "user-group-writable",
      "other-user", "root-linked",  "user-linked"};

  const PrivateFileRules installed = installed_file_rules(64);
  EXPECT_EQ(readsAsForeignUser(folder.path(), names, installed),
            "root=\n"
            "root-private=unavailable\n"  // the user cannot open it at all
            "root-group-writable=failed checks\n"
            "root-other-writable=failed checks\n"
            "user=\n"
            "user-group-writable=failed checks\n"
            "other-user=failed checks\n"
            "root-linked=\n"
            "user-linked=\n");

  PrivateFileRules usersOwn = installed;
  // Only the ownership rule differs from the run above. Root's readable files are now refused, a
  // second link is refused even on the user's own file, and group write permission on that user's
  // file no longer matters.
  usersOwn.ownership = FileOwnership::user;
  EXPECT_EQ(readsAsForeignUser(folder.path(), names, usersOwn),
            "root=failed checks\n"
            "root-private=unavailable\n"
            "root-group-writable=failed checks\n"
            "root-other-writable=failed checks\n"
            "user=\n"
            "user-group-writable=\n"
            "other-user=failed checks\n"
            "root-linked=failed checks\n"
            "user-linked=failed checks\n");  // a file of the user's own has one name
}

TEST(PrivateFileReader, ReturnsTheBytesOfAFileOfExactlyTheMaximum) {
  PrivateWorkDir dir;
  std::string content(64, '\0');
  // Steps of 7 give 64 different byte values, so a lost or swapped byte shows. They include values
  // above 127 and a zero: i = 8 gives 256, which is stored as 0.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + 200);
  testing::writeFileWithMode(dir / "exact", content);
  const std::vector<uint8_t> bytes = read_private_file(dir.fd(), "exact", kSmall, kMessages);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content);

  // Without a directory descriptor a whole path is opened.
  const std::vector<uint8_t> again = read_private_file(AT_FDCWD, (dir / "exact").string(), kSmall, kMessages);
  EXPECT_EQ(again, bytes);
}

TEST(PrivateFileReader, ReadsInChunksOfAtMostOneMebibyte) {
  PrivateWorkDir dir;
  // Two full chunks and a short third one. The maximum below equals this size, so the limit is
  // also met exactly.
  const off_t size = 2 * 1'048'576 + 12'345;
  testing::writeSparseFile(dir / "large", size);
  std::vector<size_t> totals;
  const PrivateFileRules rules{.maximum = size, .required_mode = 0600, .compare_ctime = true};
  const std::vector<uint8_t> bytes =
      read_private_file(dir.fd(), "large", rules, kMessages, [&](int, size_t total) { totals.push_back(total); });
  EXPECT_EQ(bytes.size(), static_cast<size_t>(size));
  // The observer gets the running total after each chunk, not the chunk's size, and is not called
  // again at end of file.
  EXPECT_EQ(totals, (std::vector<size_t>{1'048'576, 2 * 1'048'576, static_cast<size_t>(size)}));
}

TEST(PrivateFileReader, NoticesAFileThatChangesWhileItIsRead) {
  struct Case {
    const char* what;
    // Runs from the observer, when the first chunk has been read but the read has not finished.
    std::function<void(const fs::path&)> change;
    bool compareCtime;
    const char* sentence;
  };
  const Case cases[] = {
      {"grows past the maximum", [](const fs::path& p) { testing::appendToFile(p, std::string(100, 'y')); }, true,
       "exceeds limit"},
      {"grows within the maximum", [](const fs::path& p) { testing::appendToFile(p, "yy"); }, true, "changed"},
      {"shrinks", [](const fs::path& p) { fs::resize_file(p, 3); }, true, "changed"},
      {"is rewritten in place",
       [](const fs::path& p) {
         // Access time is left alone and the modification time becomes one second after the epoch.
         // Size and content stay the same, so only the times can give the change away.
         struct timespec times[2] = {{0, UTIME_OMIT}, {1, 0}};  // a modification time it never had
         ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
       },
       true, "changed"},
      {"changes its attributes", [](const fs::path& p) { testing::moveChangeTime(p); }, true, "changed"},
      {"changes its attributes, change time not compared", [](const fs::path& p) { testing::moveChangeTime(p); }, false,
       ""},
  };
  for (const Case& c : cases) {
    // A new folder for each case keeps one change from affecting the next.
    PrivateWorkDir dir;
    testing::writeFileWithMode(dir / "file", "0123456789");
    PrivateFileRules rules = kSmall;
    rules.compare_ctime = c.compareCtime;
    bool changed = false;
    size_t largestTotal = 0;
    const std::string sentence = outcome(dir.fd(), "file", rules, [&](int, size_t total) {
      largestTotal = std::max(largestTotal, total);
      // The observer may be called again when the file has grown, so the flag keeps the change
      // from being applied twice.
      if (!changed) c.change(dir / "file");
      changed = true;
    });
    EXPECT_EQ(sentence, c.sentence) << c.what;
    // Holds even when the file grows to 110 bytes: the chunk that crosses the limit is refused
    // before the observer hears of it.
    EXPECT_LE(largestTotal, 64u) << c.what;
  }
}

TEST(PrivateFileReader, NeverReadsMoreThanOneByteBeyondTheMaximum) {
  PrivateWorkDir dir;
  testing::writeFileWithMode(dir / "file", "x");
  const PrivateFileRules rules{.maximum = 3 * 1'048'576, .required_mode = 0600, .compare_ctime = true};
  std::vector<size_t> totals;
  // The file becomes far larger than the maximum after the status check; the chunk that
  // crosses the maximum is refused before anything else is read.
  const std::string sentence = outcome(dir.fd(), "file", rules, [&](int, size_t total) {
    // The total is 1 only after the first chunk, so the file is resized once.
    if (total == 1) fs::resize_file(dir / "file", 64 * 1'048'576);
    totals.push_back(total);
  });
  EXPECT_EQ(sentence, "exceeds limit");
  // One byte, then two chunks of 1,048,576 each. The next chunk could only reach 3,145,729, one
  // byte over the maximum, and is refused without a call.
  EXPECT_EQ(totals, (std::vector<size_t>{1, 1'048'577, 2'097'153}));
}

// The streaming reader makes the read's checks, in the same order, and hands on every byte
// once, in order.
TEST(PrivateFileReader, StreamingChecksAsReadingDoesAndHandsOnEveryByte) {
  PrivateWorkDir dir;
  testing::writeFileWithMode(dir / "good", "abc");
  testing::writeFileWithMode(dir / "open", "abc", 0644);
  testing::writeFileWithMode(dir / "empty", "");
  testing::writeFileWithMode(dir / "big", std::string(65, 'x'));
  testing::writeFileWithMode(dir / "linked", "abc");
  fs::create_hard_link(dir / "linked", dir / "second-link");
  fs::create_symlink(dir / "good", dir / "symlink");
  fs::create_directory(dir / "folder");
  std::string content(64, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + 200);
  testing::writeFileWithMode(dir / "exact", content);

  const size_t descriptors = openDescriptorCount();
  for (const char* name : {"good", "exact", "missing", "symlink", "folder", "empty", "big", "linked", "open"}) {
    std::string streamed;
    std::string sentence;
    try {
      stream_private_file(dir.fd(), name, kSmall, kMessages,
                          [&](std::span<const uint8_t> chunk) { streamed.append(chunk.begin(), chunk.end()); });
    } catch (const Refusal& refusal) {
      sentence = refusal.what();
    }
    // The expected sentence comes from reading the same file with outcome, so the two ways of
    // reading are held to each other and not to a second table.
    EXPECT_EQ(sentence, outcome(dir.fd(), name, kSmall)) << name;
    if (sentence.empty()) {
      const std::vector<uint8_t> bytes = read_private_file(dir.fd(), name, kSmall, kMessages);
      EXPECT_EQ(streamed, std::string(bytes.begin(), bytes.end())) << name;
    }
    EXPECT_EQ(openDescriptorCount(), descriptors) << name;
  }
}

TEST(PrivateFileReader, StreamsLargeFilesInBoundedChunksAndNoticesChanges) {
  PrivateWorkDir dir;
  const off_t size = 2 * 1'048'576 + 12'345;
  testing::writeSparseFile(dir / "large", size);
  const PrivateFileRules rules{.maximum = size, .required_mode = 0600, .compare_ctime = true};
  size_t total = 0;
  size_t largest = 0;
  stream_private_file(dir.fd(), "large", rules, kMessages, [&](std::span<const uint8_t> chunk) {
    total += chunk.size();
    largest = std::max(largest, chunk.size());
  });
  EXPECT_EQ(total, static_cast<size_t>(size));
  // The streaming reader has its own bound on chunk size, and the total above shows that nothing
  // was dropped to keep within it.
  EXPECT_LE(largest, PRIVATE_FILE_STREAM_CHUNK);

  struct Case {
    const char* what;
    std::function<void(const fs::path&)> change;
    const char* sentence;
  };
  const Case cases[] = {
      {"grows past the maximum", [](const fs::path& p) { testing::appendToFile(p, std::string(100, 'y')); },
       "exceeds limit"},
      {"grows within the maximum", [](const fs::path& p) { testing::appendToFile(p, "yy"); }, "changed"},
      {"changes its attributes", [](const fs::path& p) { testing::moveChangeTime(p); }, "changed"},
  };
  for (const Case& c : cases) {
    testing::writeFileWithMode(dir / "file", "0123456789");
    bool changed = false;
    std::string sentence;
    try {
      // The sink has already received bytes when the change is noticed. Whoever uses the stream
      // must treat them as provisional until the call returns without throwing.
      stream_private_file(dir.fd(), "file", kSmall, kMessages, [&](std::span<const uint8_t>) {
        if (!changed) c.change(dir / "file");
        changed = true;
      });
    } catch (const Refusal& refusal) {
      sentence = refusal.what();
    }
    EXPECT_EQ(sentence, c.sentence) << c.what;
    // The next case starts again from a new ten-byte file in the same folder.
    fs::remove(dir / "file");
  }
}

TEST(PrivateFileReader, OperatingSystemFailuresPropagateAndTheDescriptorIsClosed) {
  PrivateWorkDir dir;
  testing::writeFileWithMode(dir / "file", "abc");
  const size_t descriptors = openDescriptorCount();

  // A read that fails: the descriptor now stands for a folder.
  try {
    // dup2 puts the folder behind the reader's own descriptor number. The next read fails because
    // it is a directory, yet the number stays open and is still the reader's to close.
    read_private_file(dir.fd(), "file", kSmall, kMessages, [&](int fd, size_t) { ASSERT_GE(::dup2(dir.fd(), fd), 0); });
    ADD_FAILURE() << "the read succeeded";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::errc::is_a_directory);
  }
  EXPECT_EQ(openDescriptorCount(), descriptors);

  // A close that fails replaces the failure before it.
  try {
    // The observer closes the descriptor early, so both the next read and the reader's own close
    // fail.
    read_private_file(dir.fd(), "file", kSmall, kMessages, [](int fd, size_t) { ::close(fd); });
    ADD_FAILURE() << "the read succeeded";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::errc::bad_file_descriptor);
    // Both failures carry the same error code, so only the word in the message tells that the
    // close was the one reported.
    EXPECT_NE(std::string(error.what()).find("close"), std::string::npos) << error.what();
  }
  EXPECT_EQ(openDescriptorCount(), descriptors);
}

}  // namespace
}  // namespace tessaloom::common
