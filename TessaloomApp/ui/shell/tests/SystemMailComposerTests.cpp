/*
 * Runs the mail composer against shell scripts that take the place of xdg-mime and xdg-open, and
 * checks both its answers and the arguments it passed. A test fills a FakeTools folder, takes a
 * composer whose PATH begins with that folder, calls it, and reads back what the script recorded
 * before its body ran. Tools that hang are scripts reading from a named pipe with no writer. The
 * last two tests call the program search and the scheme parser directly.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TessaloomApp/ui/shell/SystemMailComposer.h"
#include "test-support/TempDir.h"

namespace tessaloom::ui::shell {
namespace {

using namespace std::chrono_literals;
using tessaloom::testing::TempDir;

// A folder of stand-ins for the desktop's tools. Each records its argv, one NUL-terminated
// argument after another, in "<name>.args".
class FakeTools {
 public:
  // `body` runs after the arguments are recorded.
  void install(const std::string& name, const std::string& body) {
    const std::filesystem::path path = folder_ / name;
    // The tool's own path is recorded first, so even a start without arguments leaves one entry.
    // NUL cannot occur inside an argument, so quotes, spaces and newlines come back unchanged. The
    // redirect empties the file on each start.
    tessaloom::testing::writeFile(path, "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > '" +
                                            (folder_ / (name + ".args")).string() + "'\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
  }

  // The arguments the tool was started with, argv[0] (its path) left out.
  std::vector<std::string> arguments(const std::string& name) const {
    const std::filesystem::path path = folder_ / (name + ".args");
    if (!std::filesystem::exists(path)) return {};
    const std::string recorded = tessaloom::testing::readFile(path);
    std::vector<std::string> arguments;
    size_t start = 0;
    // For /t/x, NUL, ab, NUL the first search stops at 4 and gives /t/x, the next starts at 5,
    // stops at 7 and gives ab, and the one from 8 ends the loop.
    for (size_t end = recorded.find('\0'); end != std::string::npos; end = recorded.find('\0', start)) {
      arguments.push_back(recorded.substr(start, end - start));
      start = end + 1;
    }
    if (!arguments.empty()) arguments.erase(arguments.begin());
    return arguments;
  }

  std::filesystem::path path(const std::string& name) const { return folder_ / name; }
  const std::filesystem::path& folder() const { return folder_; }

  SupportMailComposer composer(std::chrono::milliseconds queryTimeout = 10s,
                               std::chrono::milliseconds openTimeout = 10s) const {
    SystemMailComposerOptions options;
    // The fakes' folder leads, so a fake is found before an installed tool of the same name.
    options.environment = std::vector<std::string>{"PATH=" + folder_.string() + ":/usr/bin:/bin", "LANG=C.UTF-8"};
    options.queryTimeout = queryTimeout;
    options.openTimeout = openTimeout;
    return systemMailComposer(options);
  }

 private:
  TempDir temp_;
  // Must stay below temp_: members are initialised in declaration order, and this one reads
  // temp_.path().
  std::filesystem::path folder_ = temp_.path();
};

// Waits, with a generous limit, for a condition that a child brings about.
bool eventuallyTrue(const std::function<bool()>& condition) {
  for (int attempt = 0; attempt < 2000; ++attempt) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

TEST(SystemMailComposer, AsksTheDesktopForTheSchemesHandler) {
  struct Case {
    const char* name;
    const char* body;
    bool handles;
  };
  // A handler counts only when the tool exits with 0 and prints more than white space. The last
  // case prints a name but exits with 1, so the output alone must not decide.
  const std::vector<Case> cases = {
      {"a handler", "echo thunderbird.desktop", true},
      {"no handler", "exit 0", false},
      {"only white space", "printf ' \\n\\n'", false},
      {"the tool fails", "echo mail.desktop; exit 1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTools tools;
    tools.install("xdg-mime", c.body);
    EXPECT_EQ(tools.composer().hasHandler("mailto:someone@example.com?subject=x"), c.handles);
    EXPECT_EQ(tools.arguments("xdg-mime"), (std::vector<std::string>{"query", "default", "x-scheme-handler/mailto"}));
  }

  FakeTools none;
  EXPECT_FALSE(none.composer().hasHandler("mailto:someone@example.com"));
  // A link without a scheme asks nothing.
  FakeTools tools;
  tools.install("xdg-mime", "echo mail.desktop");
  EXPECT_FALSE(tools.composer().hasHandler("no scheme here"));
  EXPECT_TRUE(tools.arguments("xdg-mime").empty());
}

TEST(SystemMailComposer, AQueryThatHangsCountsAsNoHandler) {
  FakeTools tools;
  ASSERT_EQ(::mkfifo(tools.path("never").c_str(), 0600), 0);
  // Opening a pipe for reading blocks until someone opens it for writing, which nobody does here.
  // The script therefore never reaches its echo, and only the 200 ms limit can end the query.
  tools.install("xdg-mime", "read line < '" + tools.path("never").string() + "'; echo mail.desktop");
  EXPECT_FALSE(tools.composer(200ms).hasHandler("mailto:someone@example.com"));
}

TEST(SystemMailComposer, OpensTheDraftWithTheLinkAsOneArgument) {
  stores::SupportMessage message;
  message.kind = stores::SupportContactKind::issue;
  // Most of these characters mean something to a shell, and a shell between composer and tool
  // would change or run them. The expected link comes from the same message, so this checks its
  // delivery, not its encoding.
  message.description = "It's \"broken\"; $(rm -rf ~) & more?\n#1 * `x` caf\xC3\xA9";
  const std::string url = *message.mailtoURL();

  FakeTools tools;
  tools.install("xdg-mime", "echo thunderbird.desktop");
  tools.install("xdg-open", "exit 0");
  EXPECT_TRUE(composeSupportMail(message, tools.composer()));
  EXPECT_EQ(tools.arguments("xdg-open"), std::vector<std::string>{url});

  // Only exit status 0 counts as opened; a nonzero status and death by a signal (the script kills
  // its own shell) both count as failure.
  const std::vector<std::pair<const char*, bool>> outcomes = {{"exit 0", true}, {"exit 4", false}, {"kill $$", false}};
  for (const auto& [body, opened] : outcomes) {
    SCOPED_TRACE(body);
    FakeTools other;
    other.install("xdg-open", body);
    EXPECT_EQ(other.composer().open(url), opened);
  }
  FakeTools missing;
  EXPECT_FALSE(missing.composer().open(url));
}

TEST(SystemMailComposer, AnOpenerStillRunningHasHandedTheDraftOn) {
  FakeTools tools;
  const std::filesystem::path gate = tools.path("gate");
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  tools.install("xdg-open", "read line < '" + gate.string() + "'; : > '" + tools.path("done").string() + "'");
  // Running out of time means the opposite here of what it means for a query: after 200 ms the
  // opener is still blocked on the gate, yet open() reports success.
  EXPECT_TRUE(tools.composer(10s, 200ms).open("mailto:someone@example.com"));

  // The opener was left running, not killed: released, it finishes on its own.
  const int writer = ::open(gate.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "\n", 1), 1);
  ::close(writer);
  EXPECT_TRUE(eventuallyTrue([&] { return std::filesystem::exists(tools.path("done")); }));
  EXPECT_EQ(tools.arguments("xdg-open"), std::vector<std::string>{"mailto:someone@example.com"});
}

TEST(SystemMailComposer, FindsProgramsOnlyInAbsoluteFoldersOfThePath) {
  FakeTools tools;
  tools.install("xdg-open", "exit 0");
  const std::string folder = tools.folder().string();
  tessaloom::testing::writeFile(tools.path("not-executable"), "#!/bin/sh\n");
  std::filesystem::create_directory(tools.path("a-folder"));
  struct Case {
    const char* program;
    std::string path;
    std::optional<std::string> found;
  };
  // Empty and relative PATH entries are passed over, as is a program name with a slash. The folder
  // case matters because folders normally carry the execute bit, so that bit alone would not rule
  // one out.
  const std::vector<Case> cases = {
      {"xdg-open", "PATH=/nonexistent:" + folder, tools.path("xdg-open").string()},
      {"xdg-open", "PATH=/nonexistent::relative", std::nullopt},
      {"not-executable", "PATH=" + folder, std::nullopt},
      {"a-folder", "PATH=" + folder, std::nullopt},
      {"../xdg-open", "PATH=" + folder, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(findProgramOnPath(c.program, {c.path}), c.found);
  }
  // Without a PATH the system's own folders are searched.
  const std::optional<std::string> shell = findProgramOnPath("sh", {"HOME=/root"});
  ASSERT_TRUE(shell.has_value());
  EXPECT_TRUE(shell->ends_with("/sh"));
}

TEST(SystemMailComposer, ReadsALinksScheme) {
  // The scheme ends at the first colon and comes back in lower case. It must start with a letter;
  // digits, plus, minus and dot may follow.
  const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
      {"mailto:a@b.c", "mailto"}, {"MailTo:a@b.c", "mailto"}, {"x-y.z+1:rest", "x-y.z+1"}, {":nothing", std::nullopt},
      {"1abc:x", std::nullopt},   {"no colon", std::nullopt}, {"a b:c", std::nullopt},
  };
  for (const auto& [url, scheme] : cases) EXPECT_EQ(urlScheme(url), scheme) << url;
}

}  // namespace
}  // namespace tessaloom::ui::shell
