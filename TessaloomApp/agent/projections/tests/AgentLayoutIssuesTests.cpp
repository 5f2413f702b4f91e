/*
 * Pins how layout validation issues are turned into JSON, into short entity labels and into the
 * summary text that callers read. An issue first becomes an object with its code and the keys that
 * belong to that case. Lists of issues add a message and a fix where the code has them, and labels
 * are derived from the object form. The summary then groups issues by code and joins the labels
 * with the same texts. Wording is compared exactly, so a change to any of these sentences must be
 * made here too.
 */
#include "TessaloomApp/agent/projections/AgentLayoutIssues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tessaloom::agent {
namespace {

using editor::LayoutIssue;
using editor::LayoutIssues;
using Code = LayoutIssue::Code;
using model::Item;

// Encodes with the MCP write options, which the expected strings show as compact JSON with keys in
// alphabetical order.
std::string json(const JSONValue& value) { return value.encode(JSONWriteOptions::mcp()); }

TEST(AgentLayoutIssues, EachCaseCarriesItsOwnKeys) {
  // Each row compares the complete encoded text, so a surplus key fails just as a missing one
  // does. Item arguments become nested {id, kind} objects, while page, folder and widget
  // identifiers stay plain strings.
  const struct {
    LayoutIssue issue;
    const char* object;
  } cases[] = {
      {LayoutIssue::invalidIdentifier("page", ""), R"({"code":"invalidIdentifier","id":"","kind":"page"})"},
      {LayoutIssue::duplicateIdentifier("app", "a"), R"({"code":"duplicateIdentifier","id":"a","kind":"app"})"},
      {LayoutIssue::missingDefinition(Item::widget("w")),
       R"({"code":"missingDefinition","item":{"id":"w","kind":"widget"}})"},
      {LayoutIssue::occurrenceCount(Item::app("a"), 2),
       R"({"code":"occurrenceCount","count":2,"item":{"id":"a","kind":"app"}})"},
      {LayoutIssue::invalidGeometry("p", Item::app("a")),
       R"({"code":"invalidGeometry","item":{"id":"a","kind":"app"},"pageID":"p"})"},
      {LayoutIssue::invalidWidgetAnchor("p", Item::widget("w")),
       R"({"code":"invalidWidgetAnchor","item":{"id":"w","kind":"widget"},"pageID":"p"})"},
      {LayoutIssue::folderPageLimitExceeded("f", 15),
       R"({"code":"folderPageLimitExceeded","folderID":"f","maximumPages":15})"},
      {LayoutIssue::nonUnitGeometry("p", Item::folder("f")),
       R"({"code":"nonUnitGeometry","item":{"id":"f","kind":"folder"},"pageID":"p"})"},
      {LayoutIssue::overlap("p", Item::app("a"), Item::unknown("u")),
       R"({"code":"overlap","first":{"id":"a","kind":"app"},"pageID":"p","second":{"id":"u","kind":"unknown"}})"},
      {LayoutIssue::unsupportedContainer(Item::widget("w"), "dock"),
       R"({"code":"unsupportedContainer","container":"dock","item":{"id":"w","kind":"widget"}})"},
      {LayoutIssue::preservedPageStateChanged("p"), R"({"code":"preservedPageStateChanged","pageID":"p"})"},
      {LayoutIssue::preservedPageRemoved("p"), R"({"code":"preservedPageRemoved","pageID":"p"})"},
      {LayoutIssue::newHiddenPage("p"), R"({"code":"newHiddenPage","pageID":"p"})"},
      {LayoutIssue::preservedPlacementChanged(Item::widget("w")),
       R"({"code":"preservedPlacementChanged","item":{"id":"w","kind":"widget"}})"},
      {LayoutIssue::hiddenPageContentsChanged("p"), R"({"code":"hiddenPageContentsChanged","pageID":"p"})"},
      {LayoutIssue::unresolvedPageChanged("p"), R"({"code":"unresolvedPageChanged","pageID":"p"})"},
      {LayoutIssue::invalidBankedWidgetState("w"), R"({"code":"invalidBankedWidgetState","widgetID":"w"})"},
      {LayoutIssue::invalidDraftOrigin(Item::app("a")),
       R"({"code":"invalidDraftOrigin","item":{"id":"a","kind":"app"}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json(layoutIssueJSON(c.issue)), c.object);
  }
  // Walks the enum by adding one to the numeric value, so it relies on consecutive enumerators
  // between these two bounds. A code declared after the upper bound would not be visited until the
  // bound is moved.
  for (Code code = Code::invalidGrid; code <= Code::acquisitionInsufficientForAutomaticLayout;
       code = static_cast<Code>(static_cast<int>(code) + 1)) {
    // An issue built from the code alone has no payload, and the object then holds just "code"
    // with no empty or null keys beside it.
    EXPECT_EQ(json(layoutIssueJSON(LayoutIssue::of(code))),
              std::string(R"({"code":")") + editor::caseName(code) + "\"}");
  }
}

// Shared by invalidGeometry and nonUnitGeometry, which must read the same to the caller although
// their codes differ.
constexpr const char* kGeometryMessage = "An item has cells outside the page grid or an unsupported size.";
constexpr const char* kGeometryFix =
    "Use zero-based column and row inside the grid, with the item's original width and height.";

// The complete set of codes that have texts. The test below uses the table both ways: each listed
// code must give exactly these strings, and a code not listed must give none.
const struct {
  const char* code;
  const char* message;
  const char* fix;
} kTexts[] = {
    {"invalidDraftOrigin", "An app or folder's position changed but its origin is not manualDraft.",
     "Set origin to manualDraft for every app or folder whose position you changed; keep the returned origin for "
     "unchanged items and for widgets."},
    {"preservedPlacementChanged", "A widget's size or origin changed, or an unknown item moved.",
     "Keep a widget's returned origin and size (only its page, column and row may change); unknown items can't "
     "move."},
    {"folderDefinitionsChanged", "Folder contents differ from the current draft.",
     "Folder contents can't change in a full replace; use move_item to add or remove folder apps."},
    {"widgetDefinitionsChanged", "The widgets definitions list differs from the current draft.",
     "Copy widgets unchanged; widget positions are changed in pages, not in the widgets list."},
    {"appDefinitionsChanged", "The apps definitions list differs from the current draft.",
     "Copy apps unchanged; change positions in pages only."},
    {"invalidWidgetAnchor", "A widget is at a position Tessaloom doesn't allow.",
     "Use the widgetPlacement rule in get_capabilities, or keep its captured position, or move it to the App Bank."},
    {"overlap", "Two items occupy the same cells.",
     "Give each item its own free cells; get_workspace freeCells lists them."},
    {"invalidGeometry", kGeometryMessage, kGeometryFix},
    {"nonUnitGeometry", kGeometryMessage, kGeometryFix},
    {"occurrenceCount", "An item appears the wrong number of times.",
     "Place every item exactly once across pages, folders, Dock and bank."},
    {"missingDefinition", "A placed item has no definition.",
     "Place only items listed in apps, folders, widgets or unknownItems."},
};

TEST(AgentLayoutIssues, ElevenCodesCarryAMessageAndAFixAndTheOthersNeither) {
  std::vector<std::string> codesWithTexts;
  for (const auto& t : kTexts) {
    // The lookup takes the code's name as text, not the enum value, so the names here must match
    // what editor::caseName returns.
    const std::optional<LayoutIssueText> text = layoutIssueText(t.code);
    // Stops the test on a missing entry, since the optional is dereferenced on the next lines.
    ASSERT_TRUE(text) << t.code;
    EXPECT_EQ(text->message, t.message) << t.code;
    EXPECT_EQ(text->fix, t.fix) << t.code;
    codesWithTexts.emplace_back(t.code);
  }
  // Covers the complement: codes from zero to the last enumerator have texts exactly when the
  // table lists them. Giving a new code a message therefore needs a new row here.
  for (int c = 0; c <= static_cast<int>(Code::acquisitionInsufficientForAutomaticLayout); ++c) {
    const std::string code = editor::caseName(static_cast<Code>(c));
    const bool hasTexts = std::find(codesWithTexts.begin(), codesWithTexts.end(), code) != codesWithTexts.end();
    EXPECT_EQ(layoutIssueText(code).has_value(), hasTexts) << code;
  }

  // One issue with texts and one without. The first gains "fix" and "message" among its own keys;
  // dockChanged stays a bare code and gets no empty strings.
  const JSONValue array =
      layoutIssuesJSON({LayoutIssue::nonUnitGeometry("p", Item::app("a")), LayoutIssue::of(Code::dockChanged)});
  EXPECT_EQ(json(array), std::string(R"([{"code":"nonUnitGeometry","fix":")") + kGeometryFix +
                             R"(","item":{"id":"a","kind":"app"},"message":")" + kGeometryMessage +
                             R"(","pageID":"p"},{"code":"dockChanged"}])");
  EXPECT_EQ(json(layoutIssuesJSON({})), "[]");
}

// A label is the page ID, a slash and the entity when both exist, and otherwise whichever one is
// present. An overlap joins its two items with a plus sign, and a count follows as " x2". Kind,
// container and page limit are left out, so an issue with none of the label parts gives an empty
// string.
TEST(AgentLayoutIssues, EntityLabelsJoinPageEntityPairAndCount) {
  const struct {
    LayoutIssue issue;
    const char* label;
  } cases[] = {
      {LayoutIssue::overlap("P", Item::app("A"), Item::app("B")), "P/A+B"},
      {LayoutIssue::occurrenceCount(Item::app("A"), 2), "A x2"},
      {LayoutIssue::of(Code::invalidGrid), ""},
      {LayoutIssue::invalidGeometry("P", Item::widget("W")), "P/W"},
      {LayoutIssue::unsupportedContainer(Item::widget("W"), "dock"), "W"},
      {LayoutIssue::folderPageLimitExceeded("F", 15), "F"},
      {LayoutIssue::invalidBankedWidgetState("W"), "W"},
      {LayoutIssue::duplicateIdentifier("app", "A"), "A"},
      {LayoutIssue::invalidIdentifier("page", ""), ""},
      {LayoutIssue::newHiddenPage("P"), "P"},
  };
  for (const auto& c : cases) {
    // The label is read from the JSON object and not from the issue, so renaming a key in the
    // object form can silently empty a label.
    EXPECT_EQ(issueEntityLabel(layoutIssueJSON(c.issue)), c.label) << editor::caseName(c.issue.code);
  }
}

// Builds the full summary line for an overlap, so the tests vary only the labels between the
// brackets.
std::string overlapLine(const std::string& labels) {
  return "overlap [" + labels +
         "]: Two items occupy the same cells. Fix: Give each item its own free cells; get_workspace freeCells lists "
         "them.";
}

TEST(AgentLayoutIssues, SummaryGroupsByCodeInOrderOfFirstAppearance) {
  EXPECT_EQ(layoutIssuesSummary({}), "");
  // The second overlap joins the first one's group, ahead of bankNotEmpty, which was seen in
  // between. That code has neither a label nor texts, so its group shrinks to the bare name
  // without brackets or colon.
  EXPECT_EQ(layoutIssuesSummary({LayoutIssue::overlap("P", Item::app("A"), Item::app("B")),
                                 LayoutIssue::of(Code::bankNotEmpty),
                                 LayoutIssue::overlap("P", Item::app("C"), Item::app("D"))}),
            overlapLine("P/A+B, P/C+D") + "; bankNotEmpty");
  // The same entity twice keeps both labels.
  EXPECT_EQ(layoutIssuesSummary({LayoutIssue::newHiddenPage("P"), LayoutIssue::newHiddenPage("P")}),
            "newHiddenPage [P, P]");

  // At most five labels are written per code. With seven issues a1 to a5 appear and 7 - 5 = 2 are
  // counted as "+2 more".
  LayoutIssues seven;
  for (int i = 1; i <= 7; ++i) seven.push_back(LayoutIssue::missingDefinition(Item::app("a" + std::to_string(i))));
  EXPECT_EQ(layoutIssuesSummary(seven),
            "missingDefinition [a1, a2, a3, a4, a5, +2 more]: A placed item has no definition. Fix: Place only items "
            "listed in apps, folders, widgets or unknownItems.");
  // One issue past the limit gives "+1 more". The count is 0 here and still shows as "x0", so zero
  // is not treated as an absent count.
  LayoutIssues six;
  for (int i = 1; i <= 6; ++i) six.push_back(LayoutIssue::occurrenceCount(Item::app("a" + std::to_string(i)), 0));
  // Returns one string per group, where layoutIssuesSummary joins the groups with semicolons. Six
  // issues with one code make a single line.
  EXPECT_EQ(issueSummaryLines(six),
            std::vector<std::string>{"occurrenceCount [a1 x0, a2 x0, a3 x0, a4 x0, a5 x0, +1 more]: An item appears "
                                     "the wrong number of times. Fix: Place every item exactly once across pages, "
                                     "folders, Dock and bank."});
  // Exactly five labels are all shown, with no count of others.
  EXPECT_EQ(issueSummaryLine("dockChanged", {"a", "b", "c", "d", "e"}), "dockChanged [a, b, c, d, e]");
}

}  // namespace
}  // namespace tessaloom::agent
