/*
 * Drives the real page widget over an integration with in-memory stores and compares the shown
 * strings with exact literals. The fixture owns the harness, the stores, a helper file on disk and
 * the current view, and the callbacks it gives the page read its members at the time of the call.
 * A test therefore changes the path, the file or the warning and then calls refresh() or open() to
 * see the effect. Changes that pass through the integration need settle() before they are checked,
 * while the client picker and the copy buttons are checked right after the click.
 */
#include "TessaloomApp/ui/pages/qt/WorkspaceAgentIntegrationView.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAccessible>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLayout>
#include <QPushButton>
#include <QTest>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/agent/AgentIntegrationModel.h"
#include "TessaloomApp/agent/tests/InMemoryAIAccessTokenStore.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "test-support/WorkspaceFixtures.h"

namespace tessaloom::ui::shell::agent_page_tests {
namespace {

// Yields UTF-8, so shown text compares byte for byte with the literals, curly apostrophes and
// arrows included, and a failed comparison prints readable strings.
std::string utf8(const QString& value) { return value.toStdString(); }

// The texts a layout shows, in the order it lays them out: labels, buttons (with the switch
// and the links) and setup texts; hidden widgets show nothing.
void collectTexts(const QLayout& layout, std::vector<std::string>& texts) {
  // The order of the result is the order of the layout's items, so a moved widget fails a
  // comparison just as a changed text does.
  for (int i = 0; i < layout.count(); ++i) {
    QLayoutItem* item = layout.itemAt(i);
    // A nested layout is an item without a widget of its own, so it has to be walked before the
    // widget check below, which would drop it.
    if (QLayout* nested = item->layout()) {
      collectTexts(*nested, texts);
      continue;
    }
    QWidget* widget = item->widget();
    // Spacers have no widget. isHidden() asks whether this widget itself was hidden, not whether
    // its ancestors are on screen; a hidden container is skipped here together with everything
    // inside it.
    if (widget == nullptr || widget->isHidden()) continue;
    // The first matching kind ends the descent: a label, button or text edit gives one entry, and
    // a layout inside it is not walked. Other widgets count only through their own layout. A shown
    // label with empty text still adds an empty entry.
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      texts.push_back(utf8(label->text()));
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      texts.push_back(utf8(button->text()));
    } else if (auto* text = qobject_cast<QTextEdit*>(widget)) {
      texts.push_back(utf8(text->toPlainText()));
    } else if (widget->layout() != nullptr) {
      collectTexts(*widget->layout(), texts);
    }
  }
}

// The card must have a layout, since it is dereferenced unchecked.
std::vector<std::string> textsOf(const QWidget& card) {
  std::vector<std::string> texts;
  collectTexts(*card.layout(), texts);
  return texts;
}

// The page as the window builds it, over an integration with its stores in memory, a helper
// in a folder of the test's own and a location warning the test sets.
class AgentIntegrationPage {
 public:
  // The stores are already built by their member initialisers when this body runs. helperPath has
  // to be set before installHelper(), which writes to it.
  AgentIntegrationPage() {
    integration =
        agent::AgentIntegrationModel::make(harness.executor, (harness.folder / "agent").string(), store, tokens);
    helperPath = (harness.folder / "Tessaloom.app/Contents/MacOS/tessaloom-mcp").string();
    // An ofstream does not create missing folders, so the whole chain down to the helper's parent
    // must exist before the file is written.
    std::filesystem::create_directories(std::filesystem::path(helperPath).parent_path());
    installHelper(0755);
  }

  // Creates or truncates the helper. The temporary stream closes at the end of its statement, so
  // the content is on file before the mode changes; the explicit chmod makes the final mode
  // independent of the process's umask.
  void installHelper(mode_t mode) {
    std::ofstream(helperPath) << "#!/bin/sh\n";
    ::chmod(helperPath.c_str(), mode);
  }

  // A new page, as when the window shows the destination anew.
  WorkspaceAgentIntegrationView& open() {
    window::WorkspaceAgentIntegrationPageInputs inputs;
    // The callbacks capture the fixture, not copies of its values: a warning or path changed after
    // open() is what the page gets at its next call.
    inputs.onReturn = [this] { ++returns; };
    // A raw pointer: the fixture's shared_ptr has to keep the integration alive for as long as the
    // view exists.
    inputs.agentIntegration = integration.get();
    WorkspaceAgentIntegrationEnvironment environment{[this] { return helperPath; }, [this] { return warning; },
                                                     [this](const QUrl& url) { opened.push_back(url); }};
    // Destroys the old page before the new one is built; assigning alone would build the new one
    // while the old still lived. References returned by an earlier open() are dangling from here
    // on.
    view.reset();
    view = std::make_unique<WorkspaceAgentIntegrationView>(std::move(inputs), std::move(environment));
    view->resize(1000, 1400);
    view->show();
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a function that returns a reference.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    return *view;
  }

  // Lets the page hear what the integration published this turn.
  void settle() {
    // The executor's tasks run first, so that events they post to Qt are delivered by the
    // processEvents() that follows, within the same call.
    harness.executor.runUntilIdle();
    QCoreApplication::processEvents();
  }

  // Finds a block among those shown now, so a key of the client that is not selected is not found.
  // A miss records a failure and falls back to the first block just to have something to return,
  // which needs at least one block on the page.
  WorkspaceAgentCopyableBlock& block(std::string_view copyKey) const {
    for (WorkspaceAgentCopyableBlock* block : view->copyableBlocks()) {
      if (block->block().copyKey == copyKey) return *block;
    }
    ADD_FAILURE() << "no block " << copyKey;
    return *view->copyableBlocks().front();
  }

  // Titles come in block order, so the position of "Copied" tells which block holds the copied
  // state: {"Copy prompt", "Copied", "Copy"} means the second one.
  std::vector<std::string> copyTitles() const {
    std::vector<std::string> titles;
    for (WorkspaceAgentCopyableBlock* block : view->copyableBlocks()) titles.push_back(utf8(block->button().text()));
    return titles;
  }

  // The folder macro must expand to a string literal, as it is joined with "/" at compile time. An
  // image that cannot be saved fails the test.
  void screenshot(const char* name) const {
    QDir().mkpath(TESSALOOM_SCREENSHOT_DIR);
    EXPECT_TRUE(view->grab().save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/") + QString::fromUtf8(name)));
  }

  // Members are destroyed in reverse order, so the view, declared last, goes first, while the
  // integration, the strings and the harness its callbacks reach still exist.
  testing::WorkspaceHarness harness;
  std::shared_ptr<defaults::InMemoryUserDefaultsStore> store = std::make_shared<defaults::InMemoryUserDefaultsStore>();
  std::shared_ptr<agent::InMemoryAIAccessTokenStore> tokens = std::make_shared<agent::InMemoryAIAccessTokenStore>();
  std::shared_ptr<agent::AgentIntegrationModel> integration;
  std::string helperPath;
  // None means no warning. Set it before open(), or call refresh() after changing it.
  std::optional<std::string> warning;
  // Links the page asks to open are recorded here in click order instead of reaching a browser.
  std::vector<QUrl> opened;
  int returns = 0;
  std::unique_ptr<WorkspaceAgentIntegrationView> view;
};

// The card as first opened, with an executable helper and nothing enabled. The last client's label
// has no entry because that line is hidden until a client is authorised.
const std::vector<std::string> kAccessCard{
    "Use your AI assistant with Tessaloom",
    "MCP gives a compatible AI assistant structured tools to inspect your data, organize apps, create pages and "
    "folders, and prepare your working layout. For a layout-only request, it edits and validates a draft, then stops. "
    "It requests an iPhone Apply only when you explicitly ask it to write that layout to your phone.",
    "Allow local AI client connections",
    "Off",
    "Bundled MCP helper is available.",
    "Stays on until you turn it off. When on, local clients running as your user can connect without a "
    "per-connection prompt. They can read your loaded Home Screen and usage data and edit your working draft. Client "
    "names are self-reported, not verified. Turning this off closes connections and blocks new access; a phone change "
    "already dispatched continues through its recovery flow.",
};

// These three texts stand in the setup card whichever client is chosen, and also when the location
// warning replaces the instructions.
const char* const kSetUpHeading = "Set up a client";
const char* const kKeepOpen = "Keep Tessaloom open, with Allow local AI client connections turned on.";
const char* const kTroubleshooting =
    "If tools cannot connect, check that the bundled helper exists and Tessaloom is open. An unavailable response "
    "means no listener answered; the client cannot tell whether the app is closed or local access is off. If the "
    "system denied the connection, check whether the MCP host can access same-user Unix sockets. Client availability "
    "and compatibility depend on your installed version.";

// Holds neither the helper's path nor the chosen client, so the whole card can be a constant,
// unlike the setup card, whose expected texts are built inside the tests.
const std::vector<std::string> kDataCard{
    "Data and control",
    "While this switch is on, any local process running as your user can connect through a private same-user Unix "
    "socket; Tessaloom opens no network listener. A connected client can access personal Home Screen data, installed "
    "apps, all loaded usage events and the working draft. Its AI provider may process that data remotely. "
    "Credentials, pairing secrets, private configuration and unreviewed opaque fields are withheld. The client label "
    "is self-reported and does not identify or authenticate the process.",
    "Tools return stable identifiers, available destinations, current revisions and explicit constraints. Draft "
    "editing and Undo share the workspace. A valid draft may still be outside the connected iPhone’s qualified Apply "
    "profile.",
    "Writing a layout to your iPhone needs a separate, explicit confirmation of the exact pending proposal. After you "
    "direct that change, an authorised MCP client may resolve the Apply prompt with confirm_apply, or you can choose "
    "Apply in Tessaloom; both routes run the same fresh-state and recovery checks. An MCP client cannot accept system "
    "privacy or Trust prompts, change this AI-connection setting or install updates.",
    "Standard protocol and synthetic workflows are tested separately from real client connections. This build has "
    "not yet been qualified with live Codex or Claude access to personal data.",
};

// Compares whole lists rather than searching for single texts, so an extra, missing or reordered
// text fails as well.
TEST(WorkspaceAgentIntegrationView, EveryTextOfTheThreeCardsReadsWordForWord) {
  AgentIntegrationPage page;
  WorkspaceAgentIntegrationView& view = page.open();
  // Fatal, because the card indexes below would otherwise run past the end.
  ASSERT_EQ(view.cards().size(), 3u);
  EXPECT_EQ(utf8(view.frame().titleLabel().text()), "AI Integration");
  EXPECT_EQ(textsOf(*view.cards()[0]), kAccessCard);
  EXPECT_EQ(textsOf(*view.cards()[2]), kDataCard);

  const std::string& path = page.helperPath;
  // Built here because the helper's path lies in the harness's folder and is known only at run
  // time. Both segment titles are listed whichever one is checked, since they are buttons with
  // text.
  const std::vector<std::string> claude{
      kSetUpHeading,
      "Client",
      "Claude",
      "Codex",
      "Using Claude Code (the Code tab)?",
      "Paste this into a Claude Code chat, then start a new chat.",
      "Add an MCP server named tessaloom (stdio), command " + path +
          ". Use `claude mcp add --scope user tessaloom -- " + path +
          "` if the claude CLI exists; otherwise add it under \"mcpServers\" in ~/.claude.json with \"command\": "
          "\"" +
          path + "\" (back the file up first). Change nothing else, then tell me to start a new chat.",
      "Copy prompt",
      "Or run this in Terminal:",
      "claude mcp add --scope user tessaloom -- " + path,
      "Copy",
      "Using regular Claude chat?",
      "Add this in Claude’s Settings → Developer → Edit Config, then restart Claude.",
      "Paste it inside \"mcpServers\". Use the Claude app on your computer: Claude in a web browser can’t connect to "
      "Tessaloom, because Tessaloom runs only on your computer.",
      "{\n  \"mcpServers\": {\n    \"tessaloom\": {\n      \"command\": \"" + path +
          "\",\n      \"args\": [\"--client-name\", \"Claude\"]\n    }\n  }\n}",
      "Copy config",
      "These are set up separately. Set up the one you use.",
      kKeepOpen,
      kTroubleshooting,
      "Codex documentation",
      "Claude local setup",
  };
  EXPECT_EQ(textsOf(*view.cards()[1]), claude);

  // The choice of client is the page's own state, so the new texts are expected without settle().
  view.clientSegment("Codex").click();
  const std::vector<std::string> codex{
      kSetUpHeading,
      "Client",
      "Claude",
      "Codex",
      "Paste this into a Codex chat, then start a new session.",
      "Add an MCP server named tessaloom (stdio), command " + path + ". Use `codex mcp add tessaloom -- " + path +
          "` if the codex CLI exists; otherwise add it to ~/.codex/config.toml as [mcp_servers.tessaloom] with command "
          "= \"" +
          path + "\" (back the file up first). Change nothing else, then tell me to start a new Codex session.",
      "Copy prompt",
      "Or run this in Terminal:",
      "codex mcp add tessaloom -- " + path,
      "Copy",
      "Or add this to ~/.codex/config.toml (keep your existing entries):",
      "[mcp_servers.tessaloom]\ncommand = \"" + path + "\"\nargs = [\"--client-name\", \"Codex\"]",
      "Copy",
      kKeepOpen,
      kTroubleshooting,
      "Codex documentation",
      "Claude local setup",
  };
  // Equality of the full list also shows that the previous client's blocks are gone, not merely
  // that the new ones were added.
  EXPECT_EQ(textsOf(*view.cards()[1]), codex);

  // The page's title and the three card headings are headings to assistive technology.
  for (QLabel* heading :
       {&view.frame().titleLabel(), view.cards()[0]->findChildren<QLabel*>().front(),
        view.cards()[1]->findChildren<QLabel*>().front(), view.cards()[2]->findChildren<QLabel*>().front()}) {
    // Names the heading in a failure, since the loop runs the same checks on four labels. The
    // first label found in each card is taken to be its heading.
    SCOPED_TRACE(utf8(heading->text()));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(heading);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Heading);
  }
  page.screenshot("ai-integration-codex.png");

  // The counter starts at 0, so 1 means the click reached onReturn exactly once.
  view.frame().returnButton().click();
  EXPECT_EQ(page.returns, 1);
}

// Goes through three stages on one page: a start that fails, a start that succeeds, and switching
// off.
TEST(WorkspaceAgentIntegrationView, TheSwitchAsksTheIntegrationAndShowsWhatItPublishes) {
  AgentIntegrationPage page;
  WorkspaceAgentIntegrationView& view = page.open();
  // Fatal, because each click below toggles: from a checked start every later step would mean its
  // opposite.
  ASSERT_FALSE(view.accessSwitch().isChecked());
  EXPECT_TRUE(view.lastClientLine().isHidden());

  // Without a workspace the server cannot start: the owner's choice is stored, the switch
  // falls back to off and the status line says why.
  view.accessSwitch().click();
  page.settle();
  EXPECT_TRUE(page.integration->isEnabledStored());
  EXPECT_FALSE(view.accessSwitch().isChecked());
  EXPECT_EQ(utf8(view.statusLine().text()), "Unavailable: workspace is not ready");

  // Turned on with a workspace, the server runs; a client's label shows once it is authorised.
  const std::shared_ptr<workspace::WorkspaceModel> model = page.harness.make();
  page.integration->attach(model, nullptr);
  // The failed attempt left the stored choice on. It is put back to off and settled first, so that
  // the next click is again a request to turn on.
  page.integration->setEnabled(false);
  page.settle();
  view.accessSwitch().click();
  page.settle();
  EXPECT_TRUE(view.accessSwitch().isChecked());
  EXPECT_EQ(utf8(view.statusLine().text()), "Ready for local client connections");
  EXPECT_TRUE(view.lastClientLine().isHidden());
  // Authorises a label directly on the integration, so the test needs no client process or socket.
  ASSERT_TRUE(page.integration->authorize("Codex CLI"));
  page.settle();
  EXPECT_FALSE(view.lastClientLine().isHidden());
  EXPECT_EQ(utf8(view.lastClientLine().text()), "Last client label (self-reported): Codex CLI");
  page.screenshot("ai-integration-claude-connected.png");

  // Off again: connections close and the label goes.
  view.accessSwitch().click();
  page.settle();
  EXPECT_FALSE(view.accessSwitch().isChecked());
  // Here the stored choice goes off with the switch, unlike the failed start above, where it
  // stayed on while the switch fell back.
  EXPECT_FALSE(page.integration->isEnabledStored());
  EXPECT_EQ(utf8(view.statusLine().text()), "Off: all local connections closed");
  EXPECT_TRUE(view.lastClientLine().isHidden());
}

// The file is changed on disk behind the page, and refresh() makes it look again.
TEST(WorkspaceAgentIntegrationView, TheHelperLineReadsTheHelperAsItIsWhenThePageIsDrawn) {
  AgentIntegrationPage page;
  WorkspaceAgentIntegrationView& view = page.open();
  const std::string missing =
      "The bundled MCP helper is missing. Install a build that includes it before setting up your client.";
  EXPECT_EQ(utf8(view.helperLine().text()), "Bundled MCP helper is available.");

  // The file still exists but has lost its execute bits, which is enough for the line to call it
  // missing.
  ASSERT_EQ(::chmod(page.helperPath.c_str(), 0644), 0);
  view.refresh();
  EXPECT_EQ(utf8(view.helperLine().text()), missing);

  std::filesystem::remove(page.helperPath);
  view.refresh();
  EXPECT_EQ(utf8(view.helperLine().text()), missing);
  // The setup texts still name the path where the helper belongs.
  EXPECT_EQ(page.block("claudeCommand").block().text, "claude mcp add --scope user tessaloom -- " + page.helperPath);

  // Writes the file anew, since the previous step removed it, and shows that the line recovers on
  // the same page.
  page.installHelper(0755);
  view.refresh();
  EXPECT_EQ(utf8(view.helperLine().text()), "Bundled MCP helper is available.");
}

TEST(WorkspaceAgentIntegrationView, ACopyButtonCopiesItsBlockAndTakesTheCopiedTitleFromTheOthers) {
  AgentIntegrationPage page;
  WorkspaceAgentIntegrationView& view = page.open();
  view.clientSegment("Codex").click();
  // One clipboard serves the whole application, so each check of its text directly follows the
  // click that should have set it.
  QClipboard& clipboard = *QGuiApplication::clipboard();
  EXPECT_EQ(page.copyTitles(), (std::vector<std::string>{"Copy prompt", "Copy", "Copy"}));

  page.block("codexCommand").button().click();
  EXPECT_EQ(utf8(clipboard.text()), "codex mcp add tessaloom -- " + page.helperPath);
  EXPECT_EQ(page.copyTitles(), (std::vector<std::string>{"Copy prompt", "Copied", "Copy"}));

  page.block("prompt").button().click();
  EXPECT_EQ(utf8(clipboard.text()), page.block("prompt").block().text);
  EXPECT_EQ(page.copyTitles(), (std::vector<std::string>{"Copied", "Copy", "Copy"}));

  // The configuration goes on the clipboard exactly as shown: ending with its args line.
  page.block("codexToml").button().click();
  EXPECT_EQ(utf8(clipboard.text()),
            "[mcp_servers.tessaloom]\ncommand = \"" + page.helperPath + "\"\nargs = [\"--client-name\", \"Codex\"]");
  // A second click on the block already copied keeps its "Copied" title rather than toggling it
  // back.
  page.block("codexToml").button().click();
  EXPECT_EQ(page.copyTitles(), (std::vector<std::string>{"Copy prompt", "Copy", "Copied"}));
  EXPECT_EQ(view.state().copied(), "codexToml");
}

TEST(WorkspaceAgentIntegrationView, TheClientAndTheCopiedBlockStartOverWithTheClientAndWithAPageShownAnew) {
  AgentIntegrationPage page;
  WorkspaceAgentIntegrationView& view = page.open();
  EXPECT_TRUE(view.clientSegment("Claude").isChecked());
  page.block("prompt").button().click();
  // The third title tells the clients apart: "Copy config" here, plain "Copy" for the other one.
  EXPECT_EQ(page.copyTitles(), (std::vector<std::string>{"Copied", "Copy", "Copy config"}));
  page.screenshot("ai-integration-claude.png");

  // Both prompts share a key: the Codex prompt is not shown as copied.
  view.clientSegment("Codex").click();
  EXPECT_EQ(view.state().copied(), std::nullopt);
  EXPECT_EQ(page.copyTitles(), (std::vector<std::string>{"Copy prompt", "Copy", "Copy"}));
  // Leaves the second client chosen and one of its blocks copied, so that the page opened next has
  // something to start over from.
  page.block("codexCommand").button().click();

  // open() has destroyed the first page, so `view` must not be used after this line.
  WorkspaceAgentIntegrationView& again = page.open();
  EXPECT_TRUE(again.clientSegment("Claude").isChecked());
  EXPECT_FALSE(again.clientSegment("Codex").isChecked());
  EXPECT_EQ(again.state().copied(), std::nullopt);
  EXPECT_EQ(page.copyTitles(), (std::vector<std::string>{"Copy prompt", "Copy", "Copy config"}));
}

TEST(WorkspaceAgentIntegrationView, TheLocationWarningStandsInForTheInstructionsOnly) {
  AgentIntegrationPage page;
  // Set before open(), so the page is built with the warning already in force.
  page.warning = std::string(agent::kAgentSetupLocationWarning);
  WorkspaceAgentIntegrationView& view = page.open();
  const std::vector<std::string> setup{
      kSetUpHeading,
      "Client",
      "Claude",
      "Codex",
      "Move Tessaloom to your Applications folder, then reopen it before setting up an AI client. Tessaloom is "
      "running from a temporary location, so the setup below would stop working.",
      kKeepOpen,
      kTroubleshooting,
      "Codex documentation",
      "Claude local setup",
  };
  // The warning takes the place of every prompt, command and configuration, while the picker, the
  // general notes and the links stay.
  EXPECT_EQ(textsOf(*view.cards()[1]), setup);
  EXPECT_TRUE(view.copyableBlocks().empty());
  ASSERT_NE(view.locationWarning(), nullptr);
  page.screenshot("ai-integration-location-warning.png");

  // The picker still turns; no instructions appear under it.
  view.clientSegment("Codex").click();
  EXPECT_EQ(view.state().client(), "Codex");
  EXPECT_TRUE(view.copyableBlocks().empty());
  // The same list as before the click: under the warning the card reads alike for both clients.
  EXPECT_EQ(textsOf(*view.cards()[1]), setup);

  // The links open their documentation.
  for (QPushButton* link : view.cards()[1]->findChildren<QPushButton*>()) link->click();
  // Fatal, because both entries are indexed next. The first is checked by its scheme alone, the
  // second by its full address.
  ASSERT_EQ(page.opened.size(), 2u);
  EXPECT_EQ(page.opened[0].scheme(), QStringLiteral("https"));
  EXPECT_EQ(page.opened[1].toString(),
            QStringLiteral("https://modelcontextprotocol.io/docs/develop/connect-local-servers"));

  // Once the warning is gone, the instructions come back.
  page.warning.reset();
  // The page asks for the warning through its callback, so clearing the member and refreshing is
  // enough, without a new page.
  view.refresh();
  EXPECT_EQ(view.locationWarning(), nullptr);
  // Each client has three blocks, so this count holds whichever one is selected.
  EXPECT_EQ(view.copyableBlocks().size(), 3u);
}

}  // namespace
}  // namespace tessaloom::ui::shell::agent_page_tests
