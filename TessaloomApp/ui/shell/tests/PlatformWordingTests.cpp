/*
 * Holds the table from platformWording() against the texts the program's own code produces.
 * textsFromTheirCode() calls the real functions, models and constants and files their texts under
 * a component name, which has to equal a row's `where`. The first test then compares both ways: a
 * row needs a matching text, and a collected text needs a matching row. The second looks at the
 * table alone and rejects wording that belongs to the other platform. A changed sentence in the
 * program therefore fails here until its row changes with it.
 */
#include "TessaloomApp/ui/shell/PlatformWording.h"

#include <gtest/gtest.h>

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TessaloomApp/agent/AgentIntegrationModel.h"
#include "TessaloomApp/agent/AgentSetupPage.h"
#include "TessaloomApp/ui/analysis/ActivityDateFormat.h"
#include "TessaloomApp/ui/analysis/PhoneDataSection.h"
#include "TessaloomApp/ui/chrome/WorkspaceDialogContent.h"
#include "TessaloomApp/ui/shell/TessaloomApplicationDelegate.h"
#include "TessaloomApp/ui/shell/WorkspaceGuide.h"
#include "TessaloomApp/ui/shell/WorkspacePrivacyContent.h"
#include "TessaloomApp/ui/shell/WorkspaceSupportPage.h"
#include "TessaloomApp/ui/walkthrough/WorkspaceWalkthroughCue.h"
#include "TessaloomApp/ui/window/WorkspaceWriteStatusContent.h"
#include "TessaloomApp/workspace/PhoneActivityReadService.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceApplyPresentation.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/model/PlatformSupport.h"
#include "TessaloomLayout/reading/CustomerProvisioningError.h"
#include "TessaloomLayout/reading/DedicatedApplyPreflightFailure.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "TessaloomLayout/reading/LiveCustomizationReadError.h"
#include "TessaloomLayout/stores/SupportDiagnostics.h"
#include "agent-protocol/AgentIPCError.h"
#include "agent-protocol/AgentToolCatalog.h"
#include "agent-protocol/AgentWorkflowGuide.h"
#include "agent-protocol/MCPConnection.h"
#include "agent-protocol/MCPToolResultContent.h"
#include "test-support/ActivityFixtures.h"
#include "test-support/WorkspaceActivityFixtures.h"
#include "test-support/WorkspaceFixtures.h"

namespace tessaloom::ui::shell {
namespace {

namespace tt = tessaloom::testing;

// A text as its code shows it: `whole` when the row holds all of it, otherwise the row holds
// the sentence of it that changed.
struct Shown {
  // With `whole` false, `text` is the full text from the code and the row is the shorter part
  // found inside it.
  std::string text;
  bool whole = true;
};

// The sentences the workspace model publishes for a source without usable activity and for
// an Apply before any Read, from a model on a manual executor.
std::vector<Shown> workspaceModelTexts() {
  // The harness supplies the model's dependencies, and the scripted reader replaces its phone
  // activity reader before the model is made. The reader is shared, so the test can still script
  // it after handing it over.
  tt::WorkspaceHarness harness;
  auto reader = std::make_shared<tt::ScriptedActivityReader>();
  workspace::WorkspaceModelDependencies dependencies = harness.dependencies();
  dependencies.phoneActivityReader = reader;
  const std::shared_ptr<workspace::WorkspaceModel> model = harness.make(std::move(dependencies));
  std::vector<Shown> shown;

  using Completeness = activity::PhoneActivitySnapshot::Completeness;
  // Both replies are scripted before the sync starts. The first answers a read that names no
  // source, the second the read for "phone-a". Both report the source's activity as missing, so
  // the model first asks for a source and then fails on the chosen one.
  reader->script(std::nullopt, tt::ScriptedActivityReader::returning(
                                   tt::activitySnapshot({tt::activitySource("phone-a", {}, Completeness::missing)})));
  reader->script("phone-a", tt::ScriptedActivityReader::returning(
                                tt::activitySnapshot({tt::activitySource("phone-a", {}, Completeness::missing)})));
  model->analysis().syncPhoneData();
  const auto phaseIs = [&](workspace::PhoneSyncPhase phase) {
    // Work on the manual executor advances through the harness, so the phase is awaited by running
    // it until the predicate holds. The lambda returns false if that never happens, and the
    // expectation reports it.
    return harness.runUntil([&] { return model->analysis().phoneSyncPhase.get() == phase; });
  };
  EXPECT_TRUE(phaseIs(workspace::PhoneSyncPhase::choosingSource));
  // Choosing is valid once the model has reached choosingSource, which is why that phase is
  // awaited first. Without the wait the choice could arrive before the first read has finished.
  model->analysis().choosePhoneSyncSource("phone-a");
  EXPECT_TRUE(phaseIs(workspace::PhoneSyncPhase::failed));
  // A message that was never published becomes an empty text. It stays in the list, so the
  // positions the caller relies on do not shift: 0 is the sync message, 1 the Apply message.
  shown.push_back({model->analysis().activityImportMessage.get().value_or("")});

  // No layout has been read in this model, so the request is turned down and the reason appears in
  // writeMessage().
  model->apply().requestApply(false);
  shown.push_back({model->writeMessage().get().value_or("")});
  return shown;
}

// The message and suggested action of the tool error an AI client gets for a transport
// failure, from a connection whose handler fails with it.
std::vector<Shown> mcpToolErrorTexts(agent::AgentIPCError failure) {
  // The handler throws for whatever tool is called, so the reply shows how the connection itself
  // words the failure. It captures `failure` by reference, which is fine because the connection
  // does not outlive this function.
  agent::MCPConnection connection(
      "client", "1.0", [&](const std::string&, const agent::JSONValue&, const std::string&) -> agent::JSONValue {
        throw agent::AgentIPCException(failure);
      });
  // MCP requires this handshake before a tool call: the initialize request, then the initialized
  // notification. The notification carries no id and gets no answer, so its result is not looked
  // at.
  connection.handleLine(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
                        R"("capabilities":{},"clientInfo":{"name":"client","version":"1"}}})");
  connection.handleLine(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  // This is the reply under test. Tool failures are read from result.structuredContent.error, not
  // from a top-level JSON-RPC error.
  const std::optional<std::string> reply =
      connection.handleLine(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_status"}})");
  EXPECT_TRUE(reply.has_value());
  const agent::JSONValue error =
      agent::JSONValue::parse(reply.value_or("{}")).member("result").member("structuredContent").member("error");
  // A member that is not a string reads as empty text, which then shows up as a text without a
  // row.
  const auto text = [](const agent::JSONValue& value) {
    return value.stringValue() ? *value.stringValue() : std::string();
  };
  // The order matters to the caller, which picks the message with at(0) and the suggested action
  // with at(1).
  return {{text(error.member("message"))}, {text(error.member("suggestedAction"))}};
}

// Every text of the table that has its code already, by component, from that code.
std::map<std::string, std::vector<Shown>> textsFromTheirCode() {
  std::map<std::string, std::vector<Shown>> shown;

  using analysis::PhoneDataStatus;
  analysis::PhoneDataView view;
  // Locale and time zone are fixed so that the texts do not depend on the machine running the
  // test.
  const analysis::ActivityDateFormat dates("en_US", "UTC");
  const analysis::PhoneDataStatusStyle syncing = analysis::phoneDataStatusStyle(PhoneDataStatus::Kind::syncing);
  const analysis::PhoneDataStatusStyle access =
      analysis::phoneDataStatusStyle(PhoneDataStatus::Kind::needsFullDiskAccess);
  shown["phone data panel"] = {
      {syncing.firstHintSentence},
      {access.title},
      {access.firstHintSentence},
      {analysis::statusAccessibilityHint(view, PhoneDataStatus{}, dates)},
      {analysis::syncPhoneDataButton(view).accessibilityHint},
      {analysis::PhoneDataText::helpText},
      {analysis::PhoneDataText::fullDiskAccessExplanation},
      {analysis::PhoneDataText::fullDiskAccessNextStep},
  };

  using ReadCase = activity::PhoneActivityReadError::Case;
  // The error travels as an exception_ptr because the message function takes failures in that
  // form. These three messages come first under "phone activity", and the model's own sync message
  // is added after them.
  for (ReadCase c : {ReadCase::permissionRequired, ReadCase::sourceUnavailable, ReadCase::unsupportedSource}) {
    shown["phone activity"].push_back({workspace::phoneActivityReadErrorMessage(
        std::make_exception_ptr(activity::PhoneActivityReadError(c)), std::nullopt)});
  }
  const std::vector<Shown> modelTexts = workspaceModelTexts();
  shown["phone activity"].push_back(modelTexts.at(0));

  using Preflight = reading::DedicatedApplyPreflightCategory;
  using BridgeCase = reading::DedicatedLayoutBridgeError::Case;
  // These texts come from several layers: the model's refusal, the write prompt, messages made
  // from exceptions, and sentences the error types carry themselves. The profile explanation is
  // marked partial, so its row may quote just one sentence of it.
  shown["Apply"] = {
      modelTexts.at(1),
      {workspace::WorkspaceWritePrompt{}.profileExplanation(), false},
      {workspace::workspaceApplyFailureMessage(
          std::make_exception_ptr(reading::DedicatedLayoutBridgeError(BridgeCase::processFailed)))},
      {workspace::workspaceApplyFailureMessage(
          std::make_exception_ptr(model::ApplyRecoveryError::recoveryNotDurable()))},
      {Preflight(Preflight::trustRequired).userSentence()},
      {Preflight(Preflight::pairingRecord).userSentence()},
      {Preflight(Preflight::transport).userSentence()},
      {reading::DedicatedLayoutBridgeError(BridgeCase::invalidSetup).errorDescription()},
      {reading::DedicatedLayoutBridgeError(BridgeCase::timedOut).errorDescription()},
  };

  using Write = workspace::WorkspaceWritePresentation;
  shown["Apply dialog"] = {
      {window::WorkspaceWriteStatusContent::make(Write{}).footer},
      {window::WorkspaceWriteStatusContent::make(Write{apply::LayoutWritePhase::verifying, Write::Result::verified()})
           .footer},
  };

  using ReadError = reading::LiveCustomizationReadError;
  using Stage = reading::LiveCustomizationReadStage;
  shown["iPhone read"] = {
      {ReadError::trustApprovalRequired(Stage::lockdownConnection, -19).userMessage()},
      {ReadError::pairingRecordNeedsAttention(Stage::trustedSession, -21).userMessage()},
      {ReadError::transportFailed(Stage::existingPairingLookup, -1).userMessage()},
      {reading::CustomerProvisioningError(reading::CustomerProvisioningError::Case::unsafeStorage).errorDescription()},
  };

  shown["About dialog"] = {{chrome::WorkspaceAboutDialogContent::summary}};
  shown["walkthrough"] = {{std::string(walkthrough::instruction(walkthrough::WorkspaceWalkthroughCue::complete))}};
  // The summary holds more than the sentence in the table, so it is compared as a partial text.
  shown["support diagnostics"] = {
      {stores::SupportDiagnostics::makeSummary(std::nullopt, std::nullopt, {6, 1, 0},
                                               stores::SupportDiagnostics::Operation::idle,
                                               stores::SupportDiagnostics::ReadStatus::notLoaded, std::nullopt)
           .summary,
       false}};

  shown["AI integration"] = {{agent::agentStatusForStartFailure(agent::AgentIPCError::localAccessDenied)}};
  namespace SetupPage = agent::AgentSetupPageText;
  shown["AI integration page"] = {{std::string(SetupPage::accessNote)},
                                  {std::string(SetupPage::troubleshooting)},
                                  {std::string(SetupPage::claudeChatNote)},
                                  {std::string(SetupPage::dataAccess)},
                                  {std::string(SetupPage::dataWrites), false}};
  // Two separate failures are run, and one half of each result is used: the message for denied
  // local access and the suggested action for a failed connection.
  shown["MCP server"] = {{std::string(agent::MCPConnection::instructions()), false},
                         mcpToolErrorTexts(agent::AgentIPCError::localAccessDenied).at(0),
                         mcpToolErrorTexts(agent::AgentIPCError::connectionFailed).at(1)};
  // The lookup result is dereferenced unchecked, so "confirm_prompt" must stay in the catalog
  // under this name.
  shown["agent tools"] = {{agent::AgentToolCatalog::findTool("confirm_prompt")->description, false}};
  shown["agent workflow guide"] = {{std::string(agent::AgentToolCatalog::workflowGuide()), false}};

  // The literal "{version}" is passed as the version, so the text keeps the placeholder and the
  // row can be written without a real number. The data folder sentence below uses "{data folder}"
  // the same way.
  shown["minimum-system requirement"] = {{model::PlatformSupport::macOSRequirementMessage("{version}")}};
  shown["minimum-system alert"] = {{minimumSystemAlert("{version}").messageText}};

  shown["Guide"] = {{WorkspaceGuideText::introduction}};
  for (const WorkspaceGuideTopic& topic : workspaceGuideTopics()) {
    for (const WorkspaceGuideItem& item : topic.items) {
      // Items are picked by title, and the other guide items are not compared. If one of these
      // titles changes, its text is no longer collected and a row quoting it fails as unmatched.
      if (item.title == "Undo" || item.title == "Sync Phone Data" || item.title == "Optimize Layout") {
        shown["Guide"].push_back({item.text});
      }
    }
  }
  shown["Privacy page"] = {
      {std::string(WorkspacePrivacyContent::intro)},
      {std::string(WorkspacePrivacyContent::keptTitle)},
      {privacyDataFolderSentence(std::filesystem::path("{data folder}"), std::nullopt)},
      {std::string(WorkspacePrivacyContent::keptNote)},
  };
  shown["Help & Support page"] = {{WorkspaceSupportTexts::diagnosticsNote}};
  return shown;
}

// The partial search runs one way: the row must lie inside the code's text. For a text "A. B. C."
// the row "B." matches when `whole` is false and fails when it is true.
bool matches(const Shown& shown, std::string_view here) {
  return shown.whole ? shown.text == here : shown.text.find(here) != std::string::npos;
}

TEST(PlatformWording, EachTextHereIsWhatItsCodeShows) {
  std::map<std::string, std::vector<Shown>> shown = textsFromTheirCode();
  // Holds component and index of the texts that some row has matched, for the reverse check at the
  // end.
  std::set<std::pair<std::string, size_t>> matched;
  for (const PlatformWordingRow& row : platformWording()) {
    const std::string where(row.where);
    SCOPED_TRACE(where + ": " + std::string(row.here));
    // A row naming an unknown component gets a new empty list here. It then finds no match and
    // fails, while the empty list adds nothing to the reverse check.
    const std::vector<Shown>& texts = shown[where];
    bool found = false;
    for (size_t i = 0; i < texts.size(); ++i) {
      // The loop goes on after a match, so two equal texts of one component are both covered by a
      // single row.
      if (!matches(texts[i], row.here)) continue;
      matched.emplace(where, i);
      found = true;
    }
    EXPECT_TRUE(found) << "no text of its component reads so";
  }
  // And every text taken from the code has its row.
  for (const auto& [where, texts] : shown) {
    for (size_t i = 0; i < texts.size(); ++i) {
      EXPECT_TRUE(matched.contains({where, i})) << where << " shows a text without its row: " << texts[i].text;
    }
  }
}

TEST(PlatformWording, NoTextHereNamesTheOtherSystem) {
  for (const PlatformWordingRow& row : platformWording()) {
    SCOPED_TRACE(std::string(row.where) + ": " + std::string(row.here));
    EXPECT_NE(row.earlier, row.here);
    // The search is case-sensitive and takes parts of words. "Mac" does not occur in "macOS", so
    // both are listed. "Command-" catches a shortcut such as Command-Z but leaves the plain word
    // "Command" alone.
    for (std::string_view word : {"Mac", "macOS", "Command-", "Finder", "System Settings", "Full Disk Access",
                                  "Application Support", "~/Library/Application"}) {
      EXPECT_EQ(row.here.find(word), std::string_view::npos) << word;
    }
  }
}

}  // namespace
}  // namespace tessaloom::ui::shell
