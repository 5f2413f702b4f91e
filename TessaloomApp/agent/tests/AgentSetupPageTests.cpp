/*
 * Checks the setup texts that carry the helper's path: how the path is quoted for a shell and for
 * JSON, the wording of the commands, configuration files and prompts built around it, and the
 * state of the copy buttons. Expected texts are templates with {shell} and {json} left open; each
 * path of a shared table fills them, and the result is compared with the builder's output. The
 * copy state is driven as one sequence, where later expectations rest on keys noted earlier. A
 * temporary folder supplies a real file for the check of execute permission.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TessaloomApp/agent/AgentSetupPage.h"
#include "TessaloomApp/agent/AgentSetupTexts.h"
#include "test-support/TempDir.h"

namespace tessaloom::agent {
namespace {

// Every occurrence of `name` in `text` replaced by `value`.
std::string filled(std::string text, const std::string& name, const std::string& value) {
  // The search goes on behind the inserted value, not at its start, so a value that itself
  // contains `name` is not replaced again without end.
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
    text.replace(at, name.size(), value);
  }
  return text;
}

// The expected forms are written out by hand, so a quoting function is measured against a literal
// and not against its own output.
struct HelperPathCase {
  const char* name;
  std::string path;
  std::string shell;  // the path as one shell word
  std::string json;   // the path as a JSON string literal
};

const std::vector<HelperPathCase>& helperPathCases() {
  // Single quotes allow no escape inside them, so an apostrophe closes the quote, adds an escaped
  // apostrophe and opens the quote again: Team's becomes Team'\''s. JSON leaves the apostrophe
  // alone, but puts a backslash before the double quote and the backslash of the last row.
  static const std::vector<HelperPathCase> cases{
      {"plain", "/Applications/Tessaloom.app/Contents/MacOS/tessaloom-mcp",
       "/Applications/Tessaloom.app/Contents/MacOS/tessaloom-mcp",
       R"("/Applications/Tessaloom.app/Contents/MacOS/tessaloom-mcp")"},
      {"space", "/media/Work Disk/Tessaloom.app/Contents/MacOS/tessaloom-mcp",
       "'/media/Work Disk/Tessaloom.app/Contents/MacOS/tessaloom-mcp'",
       R"("/media/Work Disk/Tessaloom.app/Contents/MacOS/tessaloom-mcp")"},
      {"apostrophe", "/media/Team's Disk/Tessaloom.app/Contents/MacOS/tessaloom-mcp",
       R"('/media/Team'\''s Disk/Tessaloom.app/Contents/MacOS/tessaloom-mcp')",
       R"("/media/Team's Disk/Tessaloom.app/Contents/MacOS/tessaloom-mcp")"},
      {"quote and backslash", R"(/opt/a"b\c/Tessaloom.app/Contents/MacOS/tessaloom-mcp)",
       R"('/opt/a"b\c/Tessaloom.app/Contents/MacOS/tessaloom-mcp')",
       R"("/opt/a\"b\\c/Tessaloom.app/Contents/MacOS/tessaloom-mcp")"},
  };
  return cases;
}

TEST(AgentSetupTexts, EveryClientTextReadsWordForWordForEachKindOfHelperPath) {
  // The outputs with the shell word and the JSON literal of the path left open.
  const std::string codexCommand = "codex mcp add tessaloom -- {shell}";
  const std::string claudeCommand = "claude mcp add --scope user tessaloom -- {shell}";
  const std::string codexConfiguration =
      "[mcp_servers.tessaloom]\ncommand = {json}\nargs = [\"--client-name\", \"Codex\"]\n";
  const std::string claudeConfiguration =
      "{\n  \"mcpServers\": {\n    \"tessaloom\": {\n      \"command\": {json},\n      \"args\": [\"--client-name\", "
      "\"Claude\"]\n    }\n  }\n}";
  const std::string codexPrompt =
      "Add an MCP server named tessaloom (stdio), command {shell}. Use `codex mcp add tessaloom -- {shell}` if the "
      "codex CLI exists; otherwise add it to ~/.codex/config.toml as [mcp_servers.tessaloom] with command = {json} "
      "(back the file up first). Change nothing else, then tell me to start a new Codex session.";
  const std::string claudePrompt =
      "Add an MCP server named tessaloom (stdio), command {shell}. Use `claude mcp add --scope user tessaloom -- "
      "{shell}` if the claude CLI exists; otherwise add it under \"mcpServers\" in ~/.claude.json with \"command\": "
      "{json} (back the file up first). Change nothing else, then tell me to start a new chat.";

  for (const HelperPathCase& c : helperPathCases()) {
    SCOPED_TRACE(c.name);
    // Both open places are filled from the same row. No path in the table contains {json}, so the
    // second pass touches only the template's own places.
    const auto expected = [&c](const std::string& text) {
      return filled(filled(text, "{shell}", c.shell), "{json}", c.json);
    };
    EXPECT_EQ(shellQuoted(c.path), c.shell);
    EXPECT_EQ(jsonStringLiteral(c.path), c.json);
    // JSON also permits a slash to be written with a backslash before it, which would parse to the
    // same path but read badly in a text meant for people. The row with a backslash still passes,
    // since its doubled backslash is followed by c.
    EXPECT_EQ(jsonStringLiteral(c.path).find("\\/"), std::string::npos);

    EXPECT_EQ(codexTerminalCommand(c.path), expected(codexCommand));
    EXPECT_EQ(setupSnippet("Claude Code", c.path), expected(claudeCommand));
    EXPECT_EQ(setupSnippet("Codex", c.path), expected(codexConfiguration));
    EXPECT_EQ(setupSnippet("Claude", c.path), expected(claudeConfiguration));
    EXPECT_EQ(assistantPrompt("Codex", c.path), expected(codexPrompt));
    EXPECT_EQ(assistantPrompt("Claude Code", c.path), expected(claudePrompt));
    // Any client but Codex is worded for Claude, and any kind but the two named is Claude's file.
    EXPECT_EQ(assistantPrompt("Claude", c.path), expected(claudePrompt));
    EXPECT_EQ(setupSnippet("Anything", c.path), expected(claudeConfiguration));

    // The blocks show and copy their builder's text without the trailing line feed.
    const std::string codexBlock = agentSetupCopyableBlock(AgentSetupBlock::codexConfiguration, c.path).text;
    // The template ends in one line feed, so the expected block is the template less its last
    // character.
    EXPECT_EQ(codexBlock, expected(codexConfiguration).substr(0, expected(codexConfiguration).size() - 1));
    EXPECT_TRUE(codexBlock.ends_with("args = [\"--client-name\", \"Codex\"]"));
  }
}

TEST(AgentSetupTexts, OnlyAWholePathOfPlainCharactersStaysUnquoted) {
  struct Case {
    std::string path;
    std::string shell;
  };
  // The first row holds the punctuation that may stay bare. The empty path needs '' because
  // nothing at all would not count as a shell word. In the last row each of the two apostrophes
  // becomes '\'' between the outer quotes, which gives ten characters.
  const std::vector<Case> cases{
      {"/a_b/c.d:e@f%g+h=i,j-k/Z9", "/a_b/c.d:e@f%g+h=i,j-k/Z9"},
      {"", "''"},
      {"/tmp/a$b", "'/tmp/a$b'"},
      {"/tmp/é", "'/tmp/é'"},
      {"/tmp/x\ny", "'/tmp/x\ny'"},
      {"''", R"(''\'''\''')"},
  };
  for (const Case& c : cases) EXPECT_EQ(shellQuoted(c.path), c.shell) << c.path;
  // Control characters take JSON escapes; other characters are written as UTF-8.
  EXPECT_EQ(jsonStringLiteral("/tmp/x\ny\t\x01é"), "\"/tmp/x\\ny\\t\\u0001é\"");
}

TEST(AgentSetupTexts, TheHelperLivesInTheApplicationFolderAndCountsOnlyWhenItCanRun) {
  EXPECT_EQ(agentHelperPath(std::filesystem::path("/opt/Tessaloom.app")),
            "/opt/Tessaloom.app/Contents/MacOS/tessaloom-mcp");
  tessaloom::testing::TempDir folder;
  const std::filesystem::path helper = folder.path() / "tessaloom-mcp";
  EXPECT_FALSE(isExecutableByCurrentUser(helper.string()));
  // The temporary stream closes at the end of this statement, so the file is complete before its
  // mode is changed.
  std::ofstream(helper) << "#!/bin/sh\n";
  // The mode is set outright because the one a new file gets depends on the process's umask.
  // Existing without an execute bit is not enough to count as runnable.
  ASSERT_EQ(::chmod(helper.c_str(), 0644), 0);
  EXPECT_FALSE(isExecutableByCurrentUser(helper.string()));
  ASSERT_EQ(::chmod(helper.c_str(), 0755), 0);
  EXPECT_TRUE(isExecutableByCurrentUser(helper.string()));

  EXPECT_EQ(agentHelperLine(true), "Bundled MCP helper is available.");
  EXPECT_EQ(agentHelperLine(false),
            "The bundled MCP helper is missing. Install a build that includes it before setting up your client.");
  EXPECT_EQ(agentLastClientLine(std::nullopt), std::nullopt);
  EXPECT_EQ(agentLastClientLine("Codex CLI"), "Last client label (self-reported): Codex CLI");
}

TEST(AgentSetupPageState, CopiedFollowsTheLastCopyUntilTheClientChanges) {
  const std::string path = "/opt/Tessaloom.app/Contents/MacOS/tessaloom-mcp";
  const auto block = [&path](AgentSetupBlock which) { return agentSetupCopyableBlock(which, path); };
  AgentSetupPageState state;
  EXPECT_EQ(state.client(), "Claude");
  EXPECT_EQ(state.copied(), std::nullopt);
  EXPECT_EQ(state.buttonTitle(block(AgentSetupBlock::claudeCodePrompt)), "Copy prompt");
  EXPECT_EQ(state.buttonTitle(block(AgentSetupBlock::claudeCodeTerminalCommand)), "Copy");
  EXPECT_EQ(state.buttonTitle(block(AgentSetupBlock::claudeChatConfiguration)), "Copy config");

  // The state keeps the key of the copied block, and a title is worked out by comparing that key
  // with the one of the block asked about.
  state.noteCopied(block(AgentSetupBlock::claudeCodePrompt).copyKey);
  EXPECT_EQ(state.buttonTitle(block(AgentSetupBlock::claudeCodePrompt)), "Copied");
  EXPECT_EQ(state.buttonTitle(block(AgentSetupBlock::claudeChatConfiguration)), "Copy config");
  // Choosing the same client keeps it; another client empties it, though both prompts share a key.
  state.selectClient("Claude");
  EXPECT_EQ(state.copied(), "prompt");
  state.selectClient("Codex");
  EXPECT_EQ(state.client(), "Codex");
  EXPECT_EQ(state.copied(), std::nullopt);
  EXPECT_EQ(state.buttonTitle(block(AgentSetupBlock::codexPrompt)), "Copy prompt");

  state.noteCopied(block(AgentSetupBlock::codexTerminalCommand).copyKey);
  EXPECT_EQ(state.copied(), "codexCommand");
  state.noteCopied(block(AgentSetupBlock::codexConfiguration).copyKey);
  EXPECT_EQ(state.buttonTitle(block(AgentSetupBlock::codexConfiguration)), "Copied");
  // Only the last copy is remembered, so noting the configuration's key turns the command's button
  // back.
  EXPECT_EQ(state.buttonTitle(block(AgentSetupBlock::codexTerminalCommand)), "Copy");
}

}  // namespace
}  // namespace tessaloom::agent
