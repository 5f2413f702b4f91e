/*
 * Runs a prompt center and a presenter that writes JSON lines against each other on a manually
 * stepped executor. A prompt is requested inside a begun operation, the presenter writes its line,
 * and then either an answer given to the presenter or a dismissal through the center closes it.
 * The tests compare the written lines with what the center publishes, and read the requesting
 * task's choice after running the executor until idle.
 */
#include "test-support/headless-app/JSONLinePromptPresenter.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/agent/AgentPromptCenter.h"
#include "agent-protocol/JSONValue.h"
#include "platform/exec/ManualExecutor.h"
#include "test-support/TaskRunning.h"

namespace tessaloom::headless {
namespace {

using agent::AgentPromptCenter;
using agent::JSONValue;
using Choice = agent::AgentNativePromptChoice;
using Kind = agent::AgentNativePromptKind;

class JSONLinePromptPresenterTest : public ::testing::Test {
 protected:
  // The center goes first, so that work queued by its release still runs while the fixture's
  // members exist.
  void TearDown() override {
    center.reset();
    executor.runUntilIdle();
  }

  // The task's outcome lands in a fixture member, so it has somewhere to go after this call
  // returns.
  std::optional<exec::Result<Choice>>& start(exec::Task<Choice> task) {
    ::tessaloom::testing::startTask(executor, std::move(task), result);
    return result;
  }

  std::string begin(const std::string& tool) { return center->beginOperation(tool, "SESSION-1", 4).value().id; }

  // The closing line of the prompt now published.
  std::string closedLine(const std::string& choice, const std::string& by) const {
    // Compared as exact text, so key order matters. The center must still publish the prompt, even
    // after it has closed, because the optional is dereferenced unchecked.
    return R"({"by":")" + by + R"(","choice":")" + choice + R"(","closedPromptID":")" +
           center->activePrompt().get()->promptID + R"("})";
  }

  exec::ManualExecutor executor;
  std::vector<std::string> lines;
  std::shared_ptr<AgentPromptCenter> center = AgentPromptCenter::make();
  // The second callback looks up the center at each call, so the presenter follows a replaced
  // center and reports no prompt once TearDown has reset it.
  std::shared_ptr<JSONLinePromptPresenter> presenter = std::make_shared<JSONLinePromptPresenter>(
      [this](const std::string& line) { lines.push_back(line); },
      [this] { return center ? center->activePrompt().get() : std::nullopt; });
  std::optional<exec::Result<Choice>> result;

  void SetUp() override { center->setPresenter(presenter); }
};

TEST_F(JSONLinePromptPresenterTest, APromptIsOneLineOfItsDescriptorAndConfirmPressesItsPositiveButton) {
  const std::string operationID = begin("select_device");
  start(center->requestConfirmation(operationID, Kind::selectDevice, "Select this iPhone?", "Line one\nline two",
                                    std::nullopt, "Select iPhone", Choice::selectDevice, 300));
  ASSERT_EQ(lines.size(), 1u);
  // The descriptor as AI clients read it, its token included, on one line.
  EXPECT_EQ(JSONValue::parse(lines[0]), agent::descriptorJSON(*center->activePrompt().get()));
  // The message contains a line break, so this holds only if the encoder escapes it.
  EXPECT_EQ(lines[0].find('\n'), std::string::npos);
  EXPECT_NE(JSONValue::parse(lines[0]).member("confirmationToken").stringValue(), nullptr);
  EXPECT_TRUE(presenter->isOpen());

  // An accepted answer returns nothing; a refused one returns the reason as text.
  EXPECT_EQ(presenter->answer("confirm"), std::nullopt);
  executor.runUntilIdle();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->value(), Choice::selectDevice);
  EXPECT_EQ(lines.back(), closedLine("selectDevice", "owner"));
  EXPECT_FALSE(presenter->isOpen());
  // A confirmation does have a cancel button, so this refusal comes from the prompt being closed.
  EXPECT_EQ(presenter->answer("cancel"), "no prompt is open");
}

TEST_F(JSONLinePromptPresenterTest, EachAnswerPressesOnlyAButtonThePromptHas) {
  struct Case {
    bool information;
    const char* answer;
    std::optional<Choice> pressed;
  };
  // A confirmation takes confirm and cancel, an information prompt only close. The last case shows
  // that matching is case-sensitive: "Confirm" is refused where "confirm" would be accepted.
  for (const Case& c : {Case{false, "cancel", Choice::cancel}, Case{false, "close", std::nullopt},
                        Case{true, "close", Choice::close}, Case{true, "confirm", std::nullopt},
                        Case{true, "cancel", std::nullopt}, Case{false, "Confirm", std::nullopt}}) {
    SCOPED_TRACE(std::string(c.answer) + (c.information ? " on an information prompt" : " on a confirmation"));
    // Each case gets a new center with the shared presenter attached at creation, so no prompt
    // carries over.
    center = AgentPromptCenter::make(presenter);
    const std::string operationID = begin("read_iphone");
    std::optional<exec::Result<Choice>> outcome;
    ::tessaloom::testing::startTask(
        executor,
        c.information ? center->requestChoice(operationID, Kind::readReconstruction, "Your layout is ready", "M", 350)
                      : center->requestConfirmation(operationID, Kind::readReplacement, "Read this iPhone?", "M",
                                                    std::nullopt, "Read iPhone", Choice::replaceDraft, 300),
        outcome);
    const std::optional<std::string> refusal = presenter->answer(c.answer);
    executor.runUntilIdle();
    if (c.pressed) {
      EXPECT_EQ(refusal, std::nullopt);
      ASSERT_TRUE(outcome);
      EXPECT_EQ(outcome->value(), *c.pressed);
    } else {
      EXPECT_EQ(refusal, "the prompt has no button for \"" + std::string(c.answer) + "\"");
      EXPECT_FALSE(outcome);
      EXPECT_TRUE(presenter->isOpen());
    }
    // The operation ends here, whatever was pressed.
    center->requestCancellation(agent::AgentCancellationReport::Source::unknown, "The case is over.");
    // Lets a task whose answer was refused finish before the local outcome it writes to goes out
    // of scope.
    executor.runUntilIdle();
  }
}

TEST_F(JSONLinePromptPresenterTest, APromptClosedByTheApplicationSaysSoAndTakesNoAnswer) {
  const std::string operationID = begin("read_iphone");
  start(center->requestChoice(operationID, Kind::readReconstruction, "Your layout is ready", "M", 350));
  const std::string promptID = center->activePrompt().get()->promptID;
  // The session and the number 4 repeat those given to beginOperation in begin().
  const JSONValue dismissed = center->dismissPrompt(promptID, "SESSION-1", 4, "close", "SESSION-1", 4);
  EXPECT_EQ(dismissed.member("error"), JSONValue()) << dismissed.encode(agent::JSONWriteOptions::mcp());
  executor.runUntilIdle();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->value(), Choice::close);
  EXPECT_EQ(lines.back(), closedLine("close", "application"));
  // An information prompt has a close button, so only its being closed explains the refusal.
  EXPECT_EQ(presenter->answer("close"), "no prompt is open");
}

}  // namespace
}  // namespace tessaloom::headless
