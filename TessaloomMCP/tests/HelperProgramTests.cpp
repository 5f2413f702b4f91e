/*
 * Checks the tessaloom-mcp helper at two levels: its argument and version functions are called
 * directly, and the built program is run as a child process. For the second, runProgram connects
 * three pipes, feeds the input and returns the exit status together with what the child wrote to
 * both outputs; reportedVersion then picks the server version out of the first reply line. The
 * version tests lay out small application folders on disk, because the version is looked up from
 * the place of the program file.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TessaloomMCP/HelperCommandLine.h"
#include "agent-protocol/JSONValue.h"
#include "test-support/TempDir.h"

namespace fs = std::filesystem;
using tessaloom::agent::JSONValue;
using tessaloom::mcp::parseClientNameArgument;
using tessaloom::mcp::serverVersionForExecutable;
using tessaloom::testing::TempDir;
using tessaloom::testing::writeFile;

namespace {

struct ProgramRun {
  // Stays -1 for a child that was ended by a signal, so such a run matches neither of the expected
  // statuses 0 and 1.
  int status = -1;
  std::string out;
  std::string err;
};

// Reads to the end of the file, which a pipe reaches only when each copy of its write end is
// closed. Takes over the descriptor and closes it.
std::string drain(int descriptor) {
  std::string bytes;
  char buffer[8192];
  for (ssize_t n; (n = ::read(descriptor, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
  ::close(descriptor);
  return bytes;
}

// Runs `program` with `arguments`, feeding `input` on standard input.
ProgramRun runProgram(const fs::path& program, const std::vector<std::string>& arguments, const std::string& input) {
  // O_CLOEXEC makes the child's spare pipe ends vanish at execv, while the copies that dup2 puts
  // on 0, 1 and 2 stay open. Otherwise the child would hold the write end of its own input and
  // never see that input end.
  int in[2], out[2], err[2];
  EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
  std::vector<char*> argv;
  std::string path = program.string();
  argv.push_back(path.data());
  // execv wants writable char pointers, so the const arguments are copied. argv points into these
  // strings, which must stay unchanged until the call. Building it before the fork leaves the
  // child nothing to allocate.
  std::vector<std::string> copies = arguments;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // A pipe holds a limited amount, so input, errors and output are handled at the same time, the
  // output on the calling thread. One after the other, parent and child could each wait for the
  // other to empty a full pipe.
  std::thread feeder([&] {
    size_t done = 0;
    while (done < input.size()) {
      // A write may take fewer bytes than offered; the loop goes on from what was taken. Closing
      // the pipe afterwards is what tells the child that its input has ended.
      const ssize_t n = ::write(in[1], input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(in[1]);
  });
  ProgramRun run;
  std::thread errReader([&] { run.err = drain(err[0]); });
  run.out = drain(out[0]);
  errReader.join();
  feeder.join();
  int status = 0;
  ::waitpid(child, &status, 0);
  // A program that could not be started shows up here as 127, from the _exit after execv.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

const std::string kInitialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
    R"("capabilities":{},"clientInfo":{"name":"tests","version":"1"}}})"
    "\n";

std::string reportedVersion(const ProgramRun& run) {
  const std::string line = run.out.substr(0, run.out.find('\n'));
  const JSONValue reply = JSONValue::parse(line);
  const std::string* version = reply.member("result").member("serverInfo").member("version").stringValue();
  return version ? *version : "<none>";
}

}  // namespace

TEST(HelperCommandLine, ClientLabel) {
  const std::string twoHundred(200, 'a');
  struct Case {
    const char* name;
    // The views do not own their text, so twoHundred must be declared before the cases and outlive
    // them.
    std::vector<std::string_view> arguments;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"no arguments", {}, "MCP client"},
      {"a label", {"--client-name", "Claude"}, "Claude"},
      {"kept untrimmed", {"--client-name", " Claude "}, " Claude "},
      {"cut to 128 characters", {"--client-name", twoHundred}, std::string(128, 'a')},
      {"a blank label", {"--client-name", "  "}, std::nullopt},
      {"an empty label", {"--client-name", ""}, std::nullopt},
      {"no value", {"--client-name"}, std::nullopt},
      {"two values", {"--client-name", "a", "b"}, std::nullopt},
      {"another option", {"--name", "a"}, std::nullopt},
      {"the option is case-sensitive", {"--Client-Name", "a"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseClientNameArgument(c.arguments), c.expected);
  }
  // A label of accented letters is cut by characters: 128 of them take 256 bytes.
  std::string accented;
  // The 130 letters take 260 bytes. A cut at 128 bytes would leave only 64 letters and fail the
  // comparison.
  for (int i = 0; i < 130; ++i) accented += "\xC3\xA9";
  EXPECT_EQ(parseClientNameArgument({"--client-name", accented}), accented.substr(0, 256));
}

TEST(HelperCommandLine, VersionFromTheApplicationFolder) {
  // Leaves the dictionary open, so each text built on it has to close both dict and plist.
  const std::string header = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)";
  struct Case {
    const char* name;
    // nullopt writes no file at all, a different case from a file that cannot be parsed.
    std::optional<std::string> infoPlist;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"short version and build",
       header + "<key>CFBundleShortVersionString</key><string>1.4</string>"
                "<key>CFBundleVersion</key><string>27</string></dict></plist>",
       "1.4 (27)"},
      {"short version alone", header + "<key>CFBundleShortVersionString</key><string>1.4</string></dict></plist>",
       "1.4"},
      {"a build that is not a string",
       header + "<key>CFBundleShortVersionString</key><string>1.4</string>"
                "<key>CFBundleVersion</key><integer>27</integer></dict></plist>",
       "1.4"},
      {"no short version", header + "<key>CFBundleVersion</key><string>27</string></dict></plist>", "dev"},
      {"a short version that is not a string",
       header + "<key>CFBundleShortVersionString</key><real>1.4</real></dict></plist>", "dev"},
      {"not a dictionary", R"(<?xml version="1.0"?><plist version="1.0"><array/></plist>)", "dev"},
      {"unreadable", "not a property list", "dev"},
      {"no Info.plist", std::nullopt, "dev"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder, as the last one relies on Info.plist being absent.
    TempDir folder;
    fs::create_directories(folder / "Tessaloom.app/Contents/MacOS");
    const fs::path program = folder / "Tessaloom.app/Contents/MacOS/tessaloom-mcp";
    // The program is not run here, so an empty file at the right path is enough.
    writeFile(program, "");
    if (c.infoPlist) writeFile(folder / "Tessaloom.app/Contents/Info.plist", *c.infoPlist);
    EXPECT_EQ(serverVersionForExecutable(program), c.expected);
  }
}

TEST(HelperCommandLine, VersionFollowsSymbolicLinksToTheProgram) {
  TempDir folder;
  fs::create_directories(folder / "Tessaloom.app/Contents/MacOS");
  writeFile(folder / "Tessaloom.app/Contents/MacOS/tessaloom-mcp", "");
  writeFile(folder / "Tessaloom.app/Contents/Info.plist",
            R"(<?xml version="1.0"?><plist version="1.0"><dict><key>CFBundleShortVersionString</key>)"
            R"(<string>2.0</string></dict></plist>)");
  fs::create_directories(folder / "bin");
  // There is no Info.plist beside or above the link within the test folder, so 2.0 can be found
  // only by going through the link to Contents/MacOS.
  fs::create_symlink(folder / "Tessaloom.app/Contents/MacOS/tessaloom-mcp", folder / "bin/tessaloom-mcp");
  EXPECT_EQ(serverVersionForExecutable(folder / "bin/tessaloom-mcp"), "2.0");
}

TEST(HelperProgram, UsageErrorsExitWithStatusOneBeforeReadingInput) {
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"--client-name"}, {"--client-name", "  "}, {"--client-name", "a", "b"}, {"-x"}}) {
    // The input is a complete request that would earn a reply, so the empty output shows that it
    // went unanswered.
    const ProgramRun run = runProgram(TESSALOOM_MCP_PATH, arguments, kInitialize);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tessaloom-mcp: expected optional --client-name <label>\n");
    EXPECT_EQ(run.out, "");
  }
}

TEST(HelperProgram, ReportsTheApplicationFolderVersionOrDev) {
  // The build puts the program into the application folder next to its Info.plist.
  const ProgramRun inFolder = runProgram(TESSALOOM_MCP_PATH, {"--client-name", "tests"}, kInitialize);
  EXPECT_EQ(inFolder.status, 0);
  EXPECT_EQ(inFolder.err, "");
  const std::string version = reportedVersion(inFolder);
  EXPECT_NE(version, "dev");
  EXPECT_NE(version.find(" ("), std::string::npos) << version;

  TempDir outside;
  fs::copy_file(TESSALOOM_MCP_PATH, outside / "tessaloom-mcp");
  // owner_all includes the execute permission that execv needs.
  fs::permissions(outside / "tessaloom-mcp", fs::perms::owner_all);
  const ProgramRun loose = runProgram(outside / "tessaloom-mcp", {}, kInitialize);
  EXPECT_EQ(loose.status, 0);
  EXPECT_EQ(reportedVersion(loose), "dev");
}

TEST(HelperProgram, AnswersAnUnterminatedLastLineThenEnds) {
  // The ping is well-formed JSON, but without its line feed it earns a parse error with a null id,
  // not a result for id 7. The program still ends with status 0.
  const ProgramRun run = runProgram(TESSALOOM_MCP_PATH, {}, R"({"jsonrpc":"2.0","id":7,"method":"ping"})");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "{\"error\":{\"code\":-32700,\"message\":\"Request is missing its newline delimiter.\"},\"id\":null,"
            "\"jsonrpc\":\"2.0\"}\n");
}
