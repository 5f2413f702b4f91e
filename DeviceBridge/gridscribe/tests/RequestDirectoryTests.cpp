/*
 * Covers a request's way in: path text is checked and normalised, the directory shared by request
 * and response is opened and judged, and the request plist is decoded and matched against two
 * shapes. Refusals are compared by sentence, with an empty sentence standing for acceptance. The
 * directory tests use real folders, links and modes, and count open descriptors around a refusal
 * so that a leak shows.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "DeviceBridge/common/plistlib.h"
#include "DeviceBridge/gridscribe/module_constants.h"
#include "DeviceBridge/gridscribe/request_directory.h"
#include "test-support/PrivateFileFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::gridscribe::detail {
namespace {

namespace fs = std::filesystem;
using testing::PrivateWorkDir;

// Compared as whole strings, so a change of wording fails these tests. The tables also fix
// precedence: a request in `real` with its response in a missing folder is unavailable, not badly
// placed.
const std::string kPathInvalid = "A required absolute path is invalid.";
const std::string kUnavailable = "The private request directory is unavailable.";
const std::string kPlacement = "Request and response must use one private directory and distinct files.";
const std::string kUnopened = "The private request directory could not be opened.";
const std::string kNotPrivate = "The request directory must be owner-owned with mode 700.";
const std::string kPlistInvalid = "The private request plist is invalid.";
const std::string kReadShape = "The read request shape is invalid.";
const std::string kApplyShape = "The apply request shape is invalid.";
const std::string kUnsupported = "The requested operation is not supported.";

// Returns "" when no BridgeError was thrown. The result of `call` is dropped, so a test that needs
// it has to call again.
template <class F>
std::string sentenceOf(F&& call) {
  const std::optional<BridgeError> error = testing::thrownError<BridgeError>(std::forward<F>(call));
  return error ? error->what() : "";
}

// Asks the descriptor, not a path, so it identifies the directory really opened. Comparing bare
// inode numbers works because the folders compared lie in one work directory.
ino_t inodeOf(int fd) {
  struct stat status {};
  EXPECT_EQ(::fstat(fd, &status), 0);
  return status.st_ino;
}

TEST(AbsolutePath, KeepsAbsolutePathsInNormalFormWhateverTheLabel) {
  struct Case {
    std::string value;
    std::string normal;  // "" when refused
  };
  // Only a whole `..` component is refused; `...` and `..b` are plain names. The refusal holds
  // even where folding looks possible: `/a/../b` does not become `/b`, which could be a different
  // place if `a` were a link. Paths that reduce to the bare root, such as `/./.`, leave no file
  // name and are refused too.
  const Case cases[] = {
      {"/a/b", "/a/b"},
      {"/a/./b", "/a/b"},
      {"/a//b", "/a/b"},
      {"/a/b/", "/a/b"},
      {"//a/b", "/a/b"},
      {"///a//./b//", "/a/b"},
      {"/a/.../b", "/a/.../b"},
      {"/a/..b/.c", "/a/..b/.c"},
      {"a/b", ""},
      {"./a", ""},
      {"", ""},
      {"/", ""},
      {"//", ""},
      {"/./.", ""},
      {"/a/../b", ""},
      {"/a/..", ""},
      {"../a", ""},
  };
  for (const char* label : {"request", "response", "profile", "library", "anything"}) {
    for (const Case& c : cases) {
      if (c.normal.empty()) {
        EXPECT_EQ(sentenceOf([&] { absolute_path(c.value, label); }), kPathInvalid) << c.value << " " << label;
      } else {
        EXPECT_EQ(absolute_path(c.value, label), c.normal) << c.value << " " << label;
      }
    }
  }
  EXPECT_EQ(final_component("/a/b.plist"), "b.plist");
  EXPECT_EQ(final_component("/b"), "b");
}

class RequestDirectory : public ::testing::Test {
 protected:
  PrivateWorkDir dir;
  // Built from `dir`, so it must stay declared after it: members are initialised in declaration
  // order.
  const std::string d = dir.path().string();

  // A folder in the work directory with exactly `mode`.
  std::string folder(const std::string& name, mode_t mode = 0700) {
    fs::create_directory(dir / name);
    // The mode after create_directory depends on the process umask; chmod makes it exact,
    // including the sticky bit of 01700.
    EXPECT_EQ(::chmod((dir / name).c_str(), mode), 0);
    return (dir / name).string();
  }

  std::string open(const std::string& request, const std::string& response) {
    return sentenceOf([&] { open_private_request_directory(request, response); });
  }
};

TEST_F(RequestDirectory, OpensTheCanonicalParentAndKeepsThePathsAsWritten) {
  const std::string real = folder("real");
  fs::create_directory_symlink(dir / "real", dir / "link");

  // The parents match only once the link is resolved, since the request goes through `link` and
  // the response through `real`. The returned request path loses its `//.` but still says `link`,
  // so normalising works on the text alone.
  PrivateRequestDirectory opened =
      open_private_request_directory(d + "/link//./request.plist", real + "/response.plist");
  EXPECT_EQ(opened.request_path, d + "/link/request.plist");
  EXPECT_EQ(opened.response_path, real + "/response.plist");
  ASSERT_TRUE(opened.directory_fd.valid());
  EXPECT_EQ(inodeOf(opened.directory_fd.get()), inodeOf(testing::openDirectory(dir / "real").get()));
  EXPECT_NE(::fcntl(opened.directory_fd.get(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST_F(RequestDirectory, RefusesPathsThatDoNotShareOnePrivateDirectory) {
  const std::string real = folder("real");
  const std::string other = folder("other");
  fs::create_directory_symlink(dir / "real", dir / "link");
  testing::writeFileWithMode(dir / "file", "x");
  const std::string open750 = folder("open", 0750);
  const std::string readOnly = folder("readonly", 0500);
  const std::string sticky = folder("sticky", 01700);

  struct Case {
    std::string request;
    std::string response;
    std::string sentence;
  };
  // A parent below a regular file cannot be resolved and is unavailable, while `file` itself
  // resolves and fails at the open because it is no directory. The explicit length 15 keeps the
  // leading NUL; without it the literal would give an empty string. The mode must be exactly 0700,
  // so the tighter 0500 and the added sticky bit fail just as 0750 does.
  const Case cases[] = {
      {"request.plist", real + "/response.plist", kPathInvalid},
      {real + "/request.plist", real + "/../response.plist", kPathInvalid},
      {real + "/../request.plist", "relative", kPathInvalid},
      {d + "/missing/request.plist", d + "/missing/response.plist", kUnavailable},
      {real + "/request.plist", d + "/missing/response.plist", kUnavailable},
      {d + "/file/sub/request.plist", real + "/response.plist", kUnavailable},
      {real + std::string("\0/request.plist", 15), real + "/response.plist", kUnavailable},
      {real + "/request.plist", other + "/response.plist", kPlacement},
      {real + "/same.plist", real + "/same.plist", kPlacement},
      {real + "/same.plist", d + "/link/same.plist", kPlacement},
      {d + "/file/request.plist", d + "/file/response.plist", kUnopened},
      {open750 + "/request.plist", open750 + "/response.plist", kNotPrivate},
      {readOnly + "/request.plist", readOnly + "/response.plist", kNotPrivate},
      {sticky + "/request.plist", sticky + "/response.plist", kNotPrivate},
  };
  // Baseline taken once the folders exist. A refusal that follows the open, such as a wrong mode,
  // must have closed the directory again.
  const size_t descriptors = testing::openDescriptorCount();
  for (const Case& c : cases) {
    EXPECT_EQ(open(c.request, c.response), c.sentence) << c.request << " " << c.response;
    EXPECT_EQ(testing::openDescriptorCount(), descriptors) << c.request;
  }
}

TEST_F(RequestDirectory, RefusesAForeignDirectory) {
  if (!testing::runningAsRoot()) GTEST_SKIP() << "needs root to chown";
  const std::string foreign = folder("foreign");
  // A group of -1 leaves the group unchanged. The mode is still 0700 and root may open the folder
  // anyway, so the owner alone causes the refusal.
  ASSERT_EQ(::chown(foreign.c_str(), testing::kForeignUid, static_cast<gid_t>(-1)), 0);
  const size_t descriptors = testing::openDescriptorCount();
  EXPECT_EQ(open(foreign + "/request.plist", foreign + "/response.plist"), kNotPrivate);
  EXPECT_EQ(testing::openDescriptorCount(), descriptors);
}

std::vector<uint8_t> encoded(const plist::Value& value, common::plistlib::Fmt fmt) {
  return common::plistlib::dumps(value, fmt, true);
}

TEST(RequestValue, AcceptsExactlyTheReadAndApplyShapes) {
  using common::plistlib::Fmt;
  const plist::Value iconState(plist::Data{0x62, 0x70, 0x00});
  const plist::Dictionary read{{"action", plist::Value("read")}};
  const plist::Dictionary apply{{"action", plist::Value("apply")}, {"iconState", iconState}};

  struct Case {
    const char* what;
    plist::Value request;
    std::string sentence;
  };
  // The action picks the sentence: an extra key beside `read` is a read-shape error, while `write`
  // is unsupported. It must be text in the exact case, so `Read` and the same letters as data
  // fail. A top-level array is reported like undecodable bytes.
  const Case cases[] = {
      {"read", plist::Value(read), ""},
      {"apply", plist::Value(apply), ""},
      {"read with an icon state",
       plist::Value(plist::Dictionary{{"action", plist::Value("read")}, {"iconState", iconState}}), kReadShape},
      {"read with another key",
       plist::Value(plist::Dictionary{{"action", plist::Value("read")}, {"x", plist::Value(true)}}), kReadShape},
      {"apply without an icon state", plist::Value(plist::Dictionary{{"action", plist::Value("apply")}}), kApplyShape},
      {"apply with a text icon state",
       plist::Value(plist::Dictionary{{"action", plist::Value("apply")}, {"iconState", plist::Value("bplist00")}}),
       kApplyShape},
      {"apply with an array icon state",
       plist::Value(plist::Dictionary{{"action", plist::Value("apply")}, {"iconState", plist::Value(plist::Array{})}}),
       kApplyShape},
      {"apply with another key",
       plist::Value(
           plist::Dictionary{{"action", plist::Value("apply")}, {"iconState", iconState}, {"x", plist::Value(true)}}),
       kApplyShape},
      {"empty dictionary", plist::Value(plist::Dictionary{}), kUnsupported},
      {"action write", plist::Value(plist::Dictionary{{"action", plist::Value("write")}}), kUnsupported},
      {"action Read", plist::Value(plist::Dictionary{{"action", plist::Value("Read")}}), kUnsupported},
      {"action as data", plist::Value(plist::Dictionary{{"action", plist::Value(plist::Data{'r', 'e', 'a', 'd'})}}),
       kUnsupported},
      {"action as an integer", plist::Value(plist::Dictionary{{"action", plist::Value::integer(1)}}), kUnsupported},
      {"top-level array", plist::Value(plist::Array{plist::Value("read")}), kPlistInvalid},
  };
  for (const Fmt fmt : {Fmt::xml, Fmt::binary}) {
    for (const Case& c : cases) {
      const std::vector<uint8_t> raw = encoded(c.request, fmt);
      EXPECT_EQ(sentenceOf([&] { request_value(raw); }), c.sentence) << c.what;
      if (c.sentence.empty()) {
        EXPECT_EQ(plist::Value(request_value(raw)), c.request) << c.what;
      }
    }
  }

  // Truncated input counts as well: a bare header and an unclosed dictionary must end in the
  // module's own sentence, not in a decoder's error.
  for (const std::string raw : {"", "not a property list", "bplist00", "<plist version=\"1.0\"><dict>"}) {
    const std::vector<uint8_t> bytes(raw.begin(), raw.end());
    EXPECT_EQ(sentenceOf([&] { request_value(bytes); }), kPlistInvalid) << raw;
  }
}

}  // namespace
}  // namespace tessaloom::gridscribe::detail
