// Judging native results, checking library paths, and muting native output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <variant>

#include "DeviceBridge/common/errors.h"
#include "DeviceBridge/transport/checked.h"
#include "DeviceBridge/transport/library_path_validation.h"
#include "DeviceBridge/transport/native_output.h"
#include "DeviceBridge/transport/transport_error.h"
#include "test-support/TempDir.h"
#include "test-support/ThrownError.h"

namespace tessaloom::transport {
namespace {

using testing::thrownError;

// These tests cover three helpers that surround every native call: judging its result, validating
// the library paths before loading, and silencing what native code prints. The first two are table
// driven and compare the thrown stage and code. The muting tests redirect descriptors 1 and 2 into
// files, write through both the raw descriptor and stdio, and read the files back, so the order of
// flushing and redirecting shows in the text.
TEST(Checked, OnlyTheIntegerZeroPassesAndTheCodeTravelsUnchanged) {
  EXPECT_NO_THROW(detail::checked(NativeResult{int64_t{0}}, "lockdown connection"));
  struct Case {
    NativeResult result;
    common::NativeCode code;
  };
  // Every result here must be refused, even those that look harmless: `false` and 0.0 equal zero
  // in C++ but are other alternatives of the variant. Integers, booleans, doubles and the empty
  // value keep their type in the error's code. Text does not travel: the string "0" is reported
  // with an empty code.
  const Case cases[] = {
      {int64_t{-17}, int64_t{-17}},
      {int64_t{1}, int64_t{1}},
      {false, false},  // a boolean is no integer, even when it compares equal to 0
      {0.0, 0.0},
      {std::monostate{}, std::monostate{}},
      {std::string("0"), std::monostate{}},
  };
  for (const Case& c : cases) {
    auto error = thrownError<TransportError>([&] { detail::checked(c.result, "lockdown connection"); });
    // The index printed on failure is the position of the held alternative in the variant, which
    // tells the cases apart by type.
    ASSERT_TRUE(error) << c.result.index();
    EXPECT_EQ(error->stage(), "lockdown connection");
    EXPECT_EQ(error->native_code(), c.code) << c.result.index();
  }
}

// Releasing is judged more leniently than other calls, where an empty result is a failure: here no
// value also counts as success, since a release may return nothing. An empty string is still no
// success.
TEST(Checked, ReleaseSucceedsOnNoneOrZeroOnly) {
  EXPECT_TRUE(release_succeeded(std::monostate{}));
  EXPECT_TRUE(release_succeeded(int64_t{0}));
  EXPECT_FALSE(release_succeeded(int64_t{1}));
  EXPECT_FALSE(release_succeeded(false));
  EXPECT_FALSE(release_succeeded(0.0));
  EXPECT_FALSE(release_succeeded(std::string()));
}

// The tests address these entries by position: 0 is imobiledevice, 1 usbmuxd and 2 plist.
// Reordering them breaks the expectations below.
const common::LibraryPaths GOOD = {{"imobiledevice", "/usr/lib/x86_64-linux-gnu/libimobiledevice-1.0.so.6"},
                                   {"usbmuxd", "/usr/lib/x86_64-linux-gnu/libusbmuxd-2.0.so.6"},
                                   {"plist", "/usr/lib/x86_64-linux-gnu/libplist-2.0.so.3"}};

TEST(ValidatePaths, AcceptsTheThreeLibrariesInAnyOrder) {
  detail::NativePaths paths = detail::validate_paths(GOOD);
  EXPECT_EQ(paths.imobiledevice, GOOD[0].second);
  EXPECT_EQ(paths.usbmuxd, GOOD[1].second);
  EXPECT_EQ(paths.plist, GOOD[2].second);
  // Reversing the list puts plist first. It must still land in the plist field, which proves that
  // entries are matched by name and not by position.
  common::LibraryPaths reversed(GOOD.rbegin(), GOOD.rend());
  EXPECT_EQ(detail::validate_paths(reversed).plist, GOOD[2].second);
}

TEST(ValidatePaths, RefusesAnyOtherMap) {
  // Replaces one entry of the valid list and leaves the other two, so each refusal can be traced
  // to that single change.
  auto with = [](size_t index, std::string key, std::string value) {
    common::LibraryPaths paths = GOOD;
    paths[index] = {std::move(key), std::move(value)};
    return paths;
  };
  // The first three cases have the wrong number of entries: none, two and four. The rest have
  // three entries with one altered. The last path has a NUL inside: the visible part is 28
  // characters, and the explicit length of 30 keeps the NUL and the "x". Without that length the
  // string would end at the NUL and become an acceptable path.
  const common::LibraryPaths cases[] = {
      {},
      {GOOD[0], GOOD[1]},
      {GOOD[0], GOOD[1], GOOD[2], {"extra", "/lib/libx.so"}},
      with(2, "usbmuxd", GOOD[1].second),               // a name twice, one missing
      with(2, "plist2", GOOD[2].second),                // an unknown name
      with(0, "imobiledevice", "libimobiledevice.so"),  // relative
      with(0, "imobiledevice", ""),
      with(0, "imobiledevice", "/usr/lib/../lib/libimobiledevice.so"),
      with(0, "imobiledevice", "/usr/lib//libimobiledevice.so"),  // not in normal form
      with(0, "imobiledevice", "/usr/lib/./libimobiledevice.so"),
      with(0, "imobiledevice", "/usr/lib/libimobiledevice.so/"),
      with(0, "imobiledevice", "/usr/lib/imobiledevice.so"),  // not a shared-object name
      with(0, "imobiledevice", "/usr/lib/libimobiledevice.dylib"),
      with(0, "imobiledevice", std::string("/usr/lib/libimobiledevice.so\0x", 30)),
  };
  for (const common::LibraryPaths& paths : cases) {
    auto error = thrownError<TransportError>([&] { detail::validate_paths(paths); });
    ASSERT_TRUE(error) << (paths.empty() ? "" : paths[0].second);
    EXPECT_EQ(error->stage(), detail::LIBRARY_PATHS_STAGE);
    // No native call has been made at this point, so the error carries the empty code.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(error->native_code()));
  }
}

// Points fds 1 and 2 at files of `dir` for the length of a test, and reads them back.
class CapturedOutput {
 public:
  // Flushing first sends pending stdio text to the real output, so it does not end up in the
  // capture files. The original descriptors are duplicated before they are replaced, since they
  // could not be brought back otherwise. Once dup2 has run, the extra descriptors can be closed,
  // because 1 and 2 keep the files open.
  explicit CapturedOutput(const testing::TempDir& dir) : outPath_(dir / "out"), errPath_(dir / "err") {
    std::fflush(nullptr);
    savedOut_ = dup(1);
    savedErr_ = dup(2);
    int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    close(out);
    close(err);
  }
  // The flush has to come before the descriptors are restored, or text still buffered from the
  // test would appear on the real output.
  ~CapturedOutput() {
    std::fflush(nullptr);
    dup2(savedOut_, 1);
    dup2(savedErr_, 2);
    close(savedOut_);
    close(savedErr_);
  }
  std::string out() const { return read(outPath_); }
  std::string err() const { return read(errPath_); }

 private:
  // Text from printf may still sit in the stdio buffer, so it is flushed to the file before
  // reading. The file is opened separately, which leaves the write position of the captured
  // descriptor alone.
  static std::string read(const std::filesystem::path& path) {
    std::fflush(nullptr);
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::filesystem::path outPath_, errPath_;
  int savedOut_ = -1, savedErr_ = -1;
};

// Standard output gets the text twice, at once through the descriptor and later when stdio
// flushes; standard error gets it once. That is why the expected strings differ between the two.
void writeBoth(const char* text) {
  ASSERT_EQ(write(1, text, strlen(text)), static_cast<ssize_t>(strlen(text)));
  ASSERT_EQ(write(2, text, strlen(text)), static_cast<ssize_t>(strlen(text)));
  std::printf("%s", text);  // buffered output written while muted stays muted
}

TEST(MuteNativeOutput, SilencesBothDescriptorsAndRestoresThem) {
  testing::TempDir dir;
  CapturedOutput captured(dir);
  writeBoth("before ");
  int result = detail::mute_native_output([] {
    writeBoth("muted ");
    return 7;
  });
  EXPECT_EQ(result, 7);
  writeBoth("after");
  // Traced: "before " is written directly and its buffered copy follows when muting flushes,
  // giving "before before ". Both muted copies are dropped. "after" is written directly and its
  // copy arrives with the flush on reading. If muting did not flush on entry, the buffered "before
  // " would be lost; if it did not flush before restoring, "muted " would appear.
  EXPECT_EQ(captured.out(), "before before afterafter");
  EXPECT_EQ(captured.err(), "before after");
}

TEST(MuteNativeOutput, AFailureOfTheBlockPassesUnchangedAfterRestoring) {
  testing::TempDir dir;
  CapturedOutput captured(dir);
  auto error = thrownError<std::logic_error>([] {
    detail::mute_native_output([] {
      writeBoth("muted ");
      throw std::logic_error("block failed");
    });
  });
  ASSERT_TRUE(error);
  EXPECT_STREQ(error->what(), "block failed");
  // An interruption is a separate error type and must pass through the mute with its status
  // intact, just as the logic error did.
  try {
    detail::mute_native_output([] { throw common::Interruption(3); });
    ADD_FAILURE() << "the interruption was swallowed";
  } catch (const common::Interruption& interruption) {
    EXPECT_EQ(interruption.status(), 3);
  }
  writeBoth("after");
  // The text after two failed blocks arrives on both descriptors, so each exception left them
  // restored.
  EXPECT_EQ(captured.out(), "afterafter");
  EXPECT_EQ(captured.err(), "after");
}

TEST(MuteNativeOutput, AClosedDescriptorIsClosedAgainAfterwards) {
  std::fflush(nullptr);
  // The descriptor is kept aside because the test really closes fd 1, and test results could no
  // longer be printed if it were not put back.
  int saved = dup(1);
  close(1);
  detail::mute_native_output([] { EXPECT_NE(fcntl(1, F_GETFD), -1) << "fd 1 is the null device while muted"; });
  // The state is stored and asserted only after fd 1 is back, so that a failure message has
  // somewhere to go.
  bool closedAgain = fcntl(1, F_GETFD) == -1;
  dup2(saved, 1);
  close(saved);
  EXPECT_TRUE(closedAgain);
}

TEST(MuteNativeOutput, TheScopeRestoresOnUnwindingAndRestoreReportsOnce) {
  testing::TempDir dir;
  CapturedOutput captured(dir);
  // Nothing calls restore in this block. Leaving it by exception runs the destructor, and that
  // alone must bring the descriptors back.
  try {
    detail::NativeOutputMute mute;
    writeBoth("muted ");
    throw std::runtime_error("unwinding");
  } catch (const std::runtime_error&) {
  }
  {
    detail::NativeOutputMute mute;
    // Output must flow again right after this call, although the object is still alive. The second
    // restore and the destructor must then change nothing.
    mute.restore();
    writeBoth("restored ");
    mute.restore();
  }
  // The two copies are the direct write and the buffered one of a single writeBoth call. No "muted
  // " from the first block may show up.
  EXPECT_EQ(captured.out(), "restored restored ");
}

}  // namespace
}  // namespace tessaloom::transport
