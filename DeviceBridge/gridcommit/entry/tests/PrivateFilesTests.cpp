/*
 * Runs the opening of the private request and response paths, and the reads of the request and of
 * the device identifier, against real files in a temporary private directory. Refusals are told
 * apart by their full sentence, with an empty string standing for a call that returned. Reads work
 * through the directory's descriptor and take an observer, which the tests use to alter a file
 * while it is being read. Tests of a foreign owner run only as root.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "DeviceBridge/common/plistlib.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/entry/private_files.h"
#include "test-support/PrivateFileFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::gridcommit::detail {
namespace {

namespace fs = std::filesystem;
using testing::PrivateWorkDir;

const std::string kPathsInvalid = "Private request and response paths are invalid.";
const std::string kDirectoryUnavailable = "The private request directory is unavailable.";
const std::string kDirectoryNotPrivate = "The request directory must be private and owner-owned.";
// In the tables below, a missing file or a symbolic link gives this sentence, while a file with
// the wrong mode, owner, type, link count or size gives the privacy one.
const std::string kUnavailable = "The durable recovery evidence is unavailable.";
const std::string kPrivacy = "The durable recovery evidence failed its privacy checks.";
const std::string kExceeds = "The durable recovery evidence exceeds its size limit.";
const std::string kChanged = "The durable recovery evidence changed while being read.";
const std::string kRequestInvalid = "The private request plist is invalid.";
const std::string kIdentityInvalid = "The command-line device identity is invalid.";

const std::string kDictionaryXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<plist version=\"1.0\"><dict><key>action</key><string>read</string></dict></plist>\n";
const std::string kArrayXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<plist version=\"1.0\"><array><string>read</string></array></plist>\n";

// The sentence of the ApplyBridgeError `call` threw; "" when it returned.
template <class F>
std::string sentenceOf(F&& call) {
  const std::optional<ApplyBridgeError> error = testing::thrownError<ApplyBridgeError>(std::forward<F>(call));
  return error ? error->what() : "";
}

// The iterator's own descriptor is listed too, so a count is only good for comparison with another
// count taken the same way.
size_t openDescriptorCount() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// A failed fstat is reported but does not stop the test; the zeroed struct then yields inode 0.
ino_t inodeOf(int fd) {
  struct stat status {};
  EXPECT_EQ(::fstat(fd, &status), 0);
  return status.st_ino;
}

TEST(OpenPrivatePaths, RefusesPathsOutsideOneDirectoryOrSharingAName) {
  PrivateWorkDir dir;
  const std::string d = dir.path().string();
  struct Case {
    std::string request;
    std::string response;
  };
  // The rows cover a relative path on either side, a ".." on either side (even where it would lead
  // back to the same directory), two different parents, one shared name, that name spelled with
  // extra separators, and two empty paths.
  const Case cases[] = {
      {"request.plist", d + "/response.plist"},           {d + "/request.plist", "response.plist"},
      {d + "/../x/request.plist", d + "/response.plist"}, {d + "/request.plist", d + "/sub/../response.plist"},
      {d + "/request.plist", d + "/sub/response.plist"},  {d + "/same.plist", d + "/same.plist"},
      {d + "/same.plist", d + "//./same.plist/"},         {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sentenceOf([&] { open_private_paths(c.request, c.response); }), kPathsInvalid)
        << c.request << " " << c.response;
  }
}

TEST(OpenPrivatePaths, OpensTheParentInNormalForm) {
  PrivateWorkDir dir;
  const std::string d = dir.path().string();
  // The two parents are spelled differently here and still count as one directory, because "//./"
  // is reduced before they are compared.
  PrivatePaths paths = open_private_paths(d + "//./request.plist", d + "/response.plist");
  EXPECT_EQ(paths.request_path.str(), d + "/request.plist");
  EXPECT_EQ(paths.response_path.str(), d + "/response.plist");
  ASSERT_TRUE(paths.directory_fd.valid());
  // Equal inodes show that the descriptor is for the work directory itself.
  EXPECT_EQ(inodeOf(paths.directory_fd.get()), inodeOf(dir.fd()));
  // Close-on-exec keeps the directory descriptor from passing to a program this process executes.
  EXPECT_NE(::fcntl(paths.directory_fd.get(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST(OpenPrivatePaths, RefusesAWorkDirectoryThatIsNotPrivate) {
  PrivateWorkDir dir;
  fs::create_directory(dir / "open");
  // The mode is set with chmod because create_directory applies the umask, which would make the
  // result depend on the environment.
  ASSERT_EQ(::chmod((dir / "open").c_str(), 0750), 0);
  fs::create_directory(dir / "sticky");
  // The sticky bit grants nobody else access, yet 01700 is refused: the mode bits beyond owner,
  // group and others count as well.
  ASSERT_EQ(::chmod((dir / "sticky").c_str(), 01700), 0);
  fs::create_directory(dir / "private");
  ASSERT_EQ(::chmod((dir / "private").c_str(), 0700), 0);
  // The link's target would pass on its own, so the refusal is due to the link being the last
  // component.
  fs::create_directory_symlink(dir / "private", dir / "link");
  testing::writeFileWithMode(dir / "file", "x");

  struct Case {
    const char* folder;
    std::string sentence;
  };
  const Case cases[] = {
      {"open", kDirectoryNotPrivate},     {"sticky", kDirectoryNotPrivate}, {"link", kDirectoryUnavailable},
      {"missing", kDirectoryUnavailable}, {"file", kDirectoryUnavailable},
  };
  // Counted after the setup, so a refusal that leaves a descriptor open shows up in the row that
  // caused it.
  const size_t descriptors = openDescriptorCount();
  for (const Case& c : cases) {
    const std::string folder = (dir / c.folder).string();
    EXPECT_EQ(sentenceOf([&] { open_private_paths(folder + "/request.plist", folder + "/response.plist"); }),
              c.sentence)
        << c.folder;
    EXPECT_EQ(openDescriptorCount(), descriptors) << c.folder;
  }
  // A link in an earlier component is followed.
  fs::create_directory(dir / "private" / "inner");
  ASSERT_EQ(::chmod((dir / "private" / "inner").c_str(), 0700), 0);
  const std::string viaLink = (dir / "link" / "inner").string();
  EXPECT_TRUE(open_private_paths(viaLink + "/request.plist", viaLink + "/response.plist").directory_fd.valid());
}

TEST(OpenPrivatePaths, RefusesAForeignWorkDirectory) {
  // Giving a directory to another user needs root; without it the case cannot be built.
  if (!testing::runningAsRoot()) GTEST_SKIP() << "needs root to chown";
  PrivateWorkDir dir;
  fs::create_directory(dir / "foreign");
  ASSERT_EQ(::chmod((dir / "foreign").c_str(), 0700), 0);
  // Passing -1 as the group leaves it unchanged, so the owner is the only thing wrong with this
  // 0700 directory.
  ASSERT_EQ(::chown((dir / "foreign").c_str(), testing::kForeignUid, static_cast<gid_t>(-1)), 0);
  const std::string folder = (dir / "foreign").string();
  const size_t descriptors = openDescriptorCount();
  EXPECT_EQ(sentenceOf([&] { open_private_paths(folder + "/request.plist", folder + "/response.plist"); }),
            kDirectoryNotPrivate);
  EXPECT_EQ(openDescriptorCount(), descriptors);
}

class PrivateRequest : public ::testing::Test {
 protected:
  // Must stay declared before the two paths, whose initializers use it; members are initialized in
  // order of declaration.
  PrivateWorkDir dir;
  common::LexicalPath request{(dir / "request.plist").string()};
  common::LexicalPath response{(dir / "response.plist").string()};

  // Gives the refusal sentence, or "" when the request was read; the dictionary itself is dropped.
  std::string readRequest(const common::ChunkObserver& observer = {}) {
    return sentenceOf([&] { read_private_request(request, dir.fd(), observer); });
  }
};

TEST_F(PrivateRequest, ReadsADictionary) {
  testing::writeFileWithMode(dir / "request.plist", kDictionaryXml);
  const plist::Dictionary dictionary = read_private_request(request, dir.fd());
  ASSERT_EQ(dictionary.size(), 1u);
  ASSERT_NE(dictionary.find("action"), nullptr);
  EXPECT_EQ(*dictionary.find("action"), plist::Value("read"));

  // The binary form is told apart by its content.
  const std::vector<uint8_t> binary =
      common::plistlib::dumps(plist::Value(dictionary), common::plistlib::Fmt::binary, true);
  testing::writeFileWithMode(dir / "request.plist", std::string(binary.begin(), binary.end()));
  EXPECT_EQ(read_private_request(request, dir.fd()), dictionary);
}

TEST_F(PrivateRequest, RefusesWhatIsNotAPropertyListDictionary) {
  // A valid list whose root is an array, plain text, a binary header with nothing after it and a
  // truncated XML document all end in the same sentence, so parser errors do not surface as
  // another kind of failure.
  const std::string cases[] = {kArrayXml, "not a property list", "bplist00", "<plist version=\"1.0\"><dict>"};
  for (const std::string& content : cases) {
    testing::writeFileWithMode(dir / "request.plist", content);
    EXPECT_EQ(readRequest(), kRequestInvalid) << content;
  }
}

TEST_F(PrivateRequest, RefusesAFileThatIsNotPrivate) {
  const fs::path file = dir / "request.plist";
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string sentence;
  };
  // Mode 0400 is refused although it is stricter than owner read and write, so the mode check is
  // not just a ban on access by others. The pipe has no writer: an open that waited for one would
  // hang the test instead of failing it.
  const Case cases[] = {
      {"missing", [] {}, kUnavailable},
      {"mode 0644", [&] { testing::writeFileWithMode(file, kDictionaryXml, 0644); }, kPrivacy},
      {"mode 0400", [&] { testing::writeFileWithMode(file, kDictionaryXml, 0400); }, kPrivacy},
      {"second hard link",
       [&] {
         testing::writeFileWithMode(file, kDictionaryXml);
         fs::create_hard_link(file, dir / "other");
       },
       kPrivacy},
      {"empty", [&] { testing::writeFileWithMode(file, ""); }, kPrivacy},
      {"one byte over the limit", [&] { testing::writeSparseFile(file, MAX_PRIVATE_FILE_BYTES + 1); }, kPrivacy},
      {"named pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, kPrivacy},
      {"symbolic link to a private file",
       [&] {
         testing::writeFileWithMode(dir / "target", kDictionaryXml);
         fs::create_symlink(dir / "target", file);
       },
       kUnavailable},
  };
  for (const Case& c : cases) {
    // Each row needs the name free: mkfifo and create_symlink fail on an existing one, and the
    // first row expects no file at all. Removing a name that does not exist is not an error.
    fs::remove(file);
    fs::remove(dir / "other");
    c.make();
    EXPECT_EQ(readRequest(), c.sentence) << c.what;
  }
}

TEST_F(PrivateRequest, RefusesAForeignFile) {
  if (!testing::runningAsRoot()) GTEST_SKIP() << "needs root to chown";
  testing::writeFileWithMode(dir / "request.plist", kDictionaryXml);
  // Content and mode are those of a readable request, which leaves the owner as the reason for the
  // refusal.
  ASSERT_EQ(::chown((dir / "request.plist").c_str(), testing::kForeignUid, static_cast<gid_t>(-1)), 0);
  EXPECT_EQ(readRequest(), kPrivacy);
}

TEST_F(PrivateRequest, AcceptsAFileOfExactlyTheLimit) {
  testing::writeSparseFile(dir / "request.plist", MAX_PRIVATE_FILE_BYTES);
  // Calls the underlying reader directly to see the byte count: the limit is inclusive, while one
  // byte more is refused in the table above.
  EXPECT_EQ(read_recovery_file("request.plist", dir.fd(), MAX_PRIVATE_FILE_BYTES, false).size(),
            static_cast<size_t>(MAX_PRIVATE_FILE_BYTES));
  // Read in full, then refused only as a property list.
  EXPECT_EQ(readRequest(), kRequestInvalid);

  // A request dictionary of exactly the limit is read and parsed.
  const auto requestOfDataSize = [](size_t dataSize) {
    const plist::Dictionary request{{"action", plist::Value("read")},
                                    {"padding", plist::Value(plist::Data(dataSize, 0x5a))}};
    return common::plistlib::dumps(plist::Value(request), common::plistlib::Fmt::binary, true);
  };
  // The encoded size is the data size plus a fixed overhead, as long as the length and offset
  // fields keep their width. Measuring at 64 bytes below the limit keeps those widths the same as
  // in the final file. If the overhead came out as 60, the data would be the limit minus 60 bytes
  // and the file exactly the limit.
  const size_t guess = static_cast<size_t>(MAX_PRIVATE_FILE_BYTES) - 64;
  const size_t overhead = requestOfDataSize(guess).size() - guess;
  const std::vector<uint8_t> exact = requestOfDataSize(static_cast<size_t>(MAX_PRIVATE_FILE_BYTES) - overhead);
  // Checks that the overhead did not shift between the two sizes; otherwise the test would miss
  // the boundary.
  ASSERT_EQ(exact.size(), static_cast<size_t>(MAX_PRIVATE_FILE_BYTES));
  testing::writeFileWithMode(dir / "request.plist", std::string(exact.begin(), exact.end()));
  const plist::Dictionary read = read_private_request(request, dir.fd());
  ASSERT_NE(read.find("padding"), nullptr);
  ASSERT_TRUE(read.find("padding")->isData());
  EXPECT_EQ(read.find("padding")->asData()->size(), static_cast<size_t>(MAX_PRIVATE_FILE_BYTES) - overhead);
}

TEST_F(PrivateRequest, NoticesGrowthButNotAChangeTimeWhileRead) {
  const fs::path file = dir / "request.plist";
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string sentence;
  };
  // Growth is refused in either case, but by a different sentence depending on whether the limit
  // is crossed. A change time that moves with the size unaltered is tolerated for the request,
  // unlike for the device identifier below.
  const Case cases[] = {
      {"grows past the limit", [&] { fs::resize_file(file, MAX_PRIVATE_FILE_BYTES + 4096); }, kExceeds},
      {"grows within the limit", [&] { testing::appendToFile(file, "   "); }, kChanged},
      {"change time moves", [&] { testing::moveChangeTime(file); }, ""},
  };
  for (const Case& c : cases) {
    testing::writeFileWithMode(file, kDictionaryXml);
    // The observer may be called more than once in a read; the flag limits the row to a single
    // change.
    bool done = false;
    EXPECT_EQ(readRequest([&](int, size_t) {
                if (!done) c.change();
                done = true;
              }),
              c.sentence)
        << c.what;
  }
}

// Builds on the request fixture because the identifier reader also takes the request and response
// paths, which the identifier file must not share.
class DeviceIdentifier : public PrivateRequest {
 protected:
  std::string readIdentifier(const std::string& value, const common::ChunkObserver& observer = {}) {
    return sentenceOf([&] { read_private_device_identifier(value, request, response, dir.fd(), observer); });
  }
};

// The reader checks size and ASCII only. It neither trims nor tests the form of an identifier, so
// a trailing newline comes back and callers have to deal with it.
TEST_F(DeviceIdentifier, ReadsUpTo64AsciiBytesUnchanged) {
  const std::string d = dir.path().string();
  const std::string exact(64, 'A');
  testing::writeFileWithMode(dir / "udid", exact);
  EXPECT_EQ(read_private_device_identifier(d + "/udid", request, response, dir.fd()), exact);
  EXPECT_EQ(read_private_device_identifier(d + "//./udid", request, response, dir.fd()), exact);

  testing::writeFileWithMode(dir / "udid", "00008030-001A2B3C4D5E6F70\n");
  EXPECT_EQ(read_private_device_identifier(d + "/udid", request, response, dir.fd()), "00008030-001A2B3C4D5E6F70\n");

  struct Case {
    std::string content;
    std::string sentence;
  };
  // A size of 0 or 65 bytes fails as a privacy check, before the content matters; a byte above
  // 0x7f fails as an invalid identity. An embedded NUL is ASCII and passes, and its row gives the
  // length 3 because a plain literal would stop at the NUL.
  const Case cases[] = {
      {std::string(65, 'A'), kPrivacy}, {"", kPrivacy}, {"0123\x80", kIdentityInvalid}, {"\xff", kIdentityInvalid},
      {std::string("a\0b", 3), ""},
  };
  for (const Case& c : cases) {
    testing::writeFileWithMode(dir / "udid", c.content);
    EXPECT_EQ(readIdentifier(d + "/udid"), c.sentence) << c.content;
  }
}

TEST_F(DeviceIdentifier, RefusesAPathOutsideTheWorkDirectoryOrNamingTheOtherFiles) {
  const std::string d = dir.path().string();
  // The files exist with acceptable content, and the subdirectory is private, so the refusals
  // inside the work directory can only come from the path.
  for (const char* name : {"request.plist", "response.plist", "udid"}) testing::writeFileWithMode(dir / name, "A");
  fs::create_directory(dir / "sub");
  ASSERT_EQ(::chmod((dir / "sub").c_str(), 0700), 0);
  testing::writeFileWithMode(dir / "sub" / "udid", "A");
  // A ".." is refused even where it leads back to the valid file, and "/./" does not hide that a
  // path names the response.
  const std::string cases[] = {
      "udid", d + "/request.plist", d + "/./response.plist", d + "/sub/udid", d + "/sub/../udid", "/udid",
  };
  for (const std::string& value : cases) EXPECT_EQ(readIdentifier(value), kIdentityInvalid) << value;
  // Here the path itself is acceptable, so the failure moves on to the file and the sentence
  // changes.
  EXPECT_EQ(readIdentifier(d + "/missing"), kUnavailable);
}

// Stricter than the request read, which accepts the same change.
TEST_F(DeviceIdentifier, NoticesAChangeTimeThatMovesWhileRead) {
  const std::string d = dir.path().string();
  testing::writeFileWithMode(dir / "udid", "A");
  bool done = false;
  EXPECT_EQ(readIdentifier(d + "/udid",
                           [&](int, size_t) {
                             if (!done) testing::moveChangeTime(dir / "udid");
                             done = true;
                           }),
            kChanged);
  // The moved change time is no obstacle in itself: a second read, during which nothing moves,
  // succeeds.
  EXPECT_EQ(readIdentifier(d + "/udid"), "");
}

}  // namespace
}  // namespace tessaloom::gridcommit::detail
