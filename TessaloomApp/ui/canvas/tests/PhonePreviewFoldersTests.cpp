/*
 * Checks how PhonePreview names, draws and reads out folders: their spoken text, their small icon
 * and the panel of an opened folder. The usual path starts at folderLayout, makes a preview with
 * folderPreviewOf, and has panelOf open a viewing session and compose a scene, which spoken or a
 * test's own lambda reduces to values that can be compared. Some tests change fields of the
 * preview between checks, such as a carried child or a group plan. Those checks depend on their
 * order, because later ones build on the state left by earlier ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "TessaloomApp/ui/canvas/PhonePreview.h"
#include "test-support/LayoutBuilder.h"

namespace tessaloom::ui::canvas {
namespace {

using model::Item;
using Slots = std::vector<std::optional<std::string>>;

// The folders differ by edge case, and the expectations below depend on their exact slots: "f" has
// a gap and then an empty page, "nameless" has a blank name and an app that is not listed,
// "hollow" has no pages, "three" has its first app at slot 7, and "full" fills all nine slots. The
// identifier "sample-tools" matters as well, since its panel gets one more ring than the others.
model::Layout folderLayout() {
  auto layout =
      tessaloom::testing::LayoutBuilder()
          .apps({"m", "a", "b"})
          .folder("f", " Tools\n", {{"m", std::nullopt}, {}})
          .folder("nameless", " \t", {{"ghost"}})
          .folder("hollow", "Hollow", {})
          .folder("sample-tools", "Sample", {{"a", "b"}})
          .folder(
              "three", "Three",
              {{std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "a"},
               {"b"},
               {"m"}})
          .folder("full", "Full", {Slots(9, "a")})
          .page("p1", {tessaloom::testing::at(Item::folder("f"), 0, 0)})
          .build();
  // Index 0 is "m", the first identifier given to apps(). The padding makes the tests see
  // trimming: "  M\n" has to come out as "M".
  layout.apps.edit()[0].displayName = "  M\n";
  return layout;
}

// The preview of the layout with no page of its own shown.
PhonePreview folderPreviewOf(const model::Layout& layout) { return PhonePreview::forPage(layout, model::Page{}); }

// Returns a reference into the preview's own layout, so the preview has to outlive it. An unknown
// identifier throws, which makes a mistyped name fail the test at once instead of comparing
// against some other folder.
const model::Folder& folderNamed(const PhonePreview& preview, const std::string& id) {
  for (const auto& folder : preview.layout.folders) {
    if (folder.id == id) return folder;
  }
  throw std::logic_error("no folder " + id);
}

// One element reduced to what a listener gets. The defaulted comparison lets a whole panel be
// checked with a single EXPECT_EQ, where order and exact opacity count too.
struct Spoken {
  std::string label;
  std::string hint;
  std::string value;
  // Matches what spoken reports for an element that is not a group.
  double opacity = 1;
  bool operator==(const Spoken&) const = default;
};

// GoogleTest prints values through this operator when a comparison fails; without it the message
// would show raw bytes.
std::ostream& operator<<(std::ostream& out, const Spoken& s) {
  return out << "{" << s.label << " | " << s.hint << " | " << s.value << " | " << s.opacity << "}";
}

// What assistive technology hears of the top-level layers, with their opacities.
std::vector<Spoken> spoken(const std::vector<Element>& elements) {
  std::vector<Spoken> result;
  for (const auto& element : elements) {
    // Elements without accessibility data and hidden ones are left out, so an expected list also
    // proves that nothing else is read.
    if (!element.accessibility || element.accessibilityHidden) continue;
    // Opacity is taken from the group, so other kinds of content count as fully opaque. Children
    // are not visited.
    const auto* group = std::get_if<Group>(&element.content);
    result.push_back({element.accessibility->label, element.accessibility->hint, element.accessibility->value,
                      group ? group->opacity : 1});
  }
  return result;
}

// The panel of `folderID` opened on displayed page `page`.
CanvasScene panelOf(const PhonePreview& preview, const std::string& folderID, int64_t page) {
  const auto& folder = folderNamed(preview, folderID);
  // Opening can yield no session, hence the check before it is used. The anchor names "p1", the
  // home page on which folderLayout places "f".
  auto session = editor::FolderViewingSession::open(folder, editor::FolderViewingAnchor::homePage("p1"));
  if (!session) throw std::logic_error("cannot open " + folderID);
  // A fresh session already shows page 0, so only later pages have to be selected.
  if (page > 0) session->selectPage(page, folder, std::nullopt);
  const auto displayed = session->displayedFolder(folder, std::nullopt);
  const auto index = static_cast<size_t>(session->pageIndex());
  // The session's page index may lie past the displayed pages, as with a folder that has none. The
  // panel then gets an empty slot list instead of an out-of-range read.
  const Slots slots = index < displayed.pages.size() ? displayed.pages[index] : Slots{};
  // Two fallbacks are chained: a missing name becomes "", and trimmedName turns any blank text
  // into nullopt, which becomes "Folder". " Tools\n" passes through as "Tools".
  return preview.openFolderPanel(PhonePreview::trimmedName(folder.displayName.value_or("")).value_or("Folder"),
                                 displayed, slots, *session);
}

// Covers the fallbacks in the spoken text: a blank or unknown folder name reads as "Folder", and
// an app that is not listed reads as its identifier.
TEST(PhonePreviewFolderTexts, NamesAndContentsAreReadInOrder) {
  const auto preview = folderPreviewOf(folderLayout());
  struct Case {
    std::string folderID;
    std::string expected;
  };
  // In "f" the first page {"m", nullopt} reads "M, empty slot", while the second page has no slots
  // at all and so leaves nothing between its colon and the full stop.
  for (const Case& c : std::vector<Case>{
           {"f", "Folder, Tools, Ordered contents: Page 1: M, empty slot; Page 2: ."},
           {"nameless", "Folder, Folder, Ordered contents: Page 1: ghost."},
           {"hollow", "Folder, Hollow, No internal pages were returned. Identifier: hollow."},
           {"missing", "Folder, Folder, Folder contents are unavailable. Identifier: missing."},
       }) {
    EXPECT_EQ(preview.folderAccessibilityText(c.folderID), c.expected) << c.folderID;
  }
}

// Blank text gives nullopt rather than an empty string, which lets the caller choose its own
// fallback. White space between words stays.
TEST(PhonePreviewFolderTexts, NamesAreTrimmedOfWhiteSpaceAndLineBreaks) {
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  // The second row is not ASCII: C2 A0 is a no-break space and E2 80 A8 a line separator in UTF-8,
  // so trimming has to work on characters and not on single bytes.
  for (const Case& c : std::vector<Case>{
           {"  Games \n", "Games"},
           {"\xC2\xA0Mail\xE2\x80\xA8", "Mail"},
           {"Two words", "Two words"},
           {" \t\r\n", std::nullopt},
           {"", std::nullopt},
       }) {
    EXPECT_EQ(PhonePreview::trimmedName(c.text), c.expected) << c.text;
  }
  const auto preview = folderPreviewOf(folderLayout());
  EXPECT_EQ(preview.appDisplayName("m"), "M");
  EXPECT_EQ(preview.appDisplayName("unlisted"), "unlisted");
}

// Every accessibility label of the elements, depth first.
void collectLabels(const std::vector<Element>& elements, std::vector<std::string>& labels) {
  // A group's own label comes before those of its children. Hidden elements are included here,
  // unlike in spoken, and descent goes only through groups.
  for (const Element& element : elements) {
    if (element.accessibility) labels.push_back(element.accessibility->label);
    if (const auto* group = std::get_if<Group>(&element.content)) collectLabels(group->children, labels);
  }
}

TEST(PhonePreviewFolderTexts, NamesAreFoundUnderCanonicalEqualityTheFirstListedWinning) {
  // "café" spelled with a combining accent, then precomposed: the same identifier twice.
  const std::string decomposed = "cafe\xCC\x81";
  // The two spellings differ in bytes, six against five, but are canonically equal in Unicode. A
  // plain string comparison would treat them as two identifiers.
  const std::string precomposed = "caf\xC3\xA9";
  // The decomposed entries are listed first while the page refers to the precomposed spelling. A
  // byte-wise look-up would therefore find the second entries, and the expected "First" names
  // would not appear.
  model::Layout layout = tessaloom::testing::LayoutBuilder()
                             .apps({decomposed, precomposed, "tea"})
                             .folder(decomposed, "First folder", {{"tea"}})
                             .folder(precomposed, "Second folder", {})
                             .page("p1", {tessaloom::testing::at(Item::app(precomposed), 0, 0),
                                          tessaloom::testing::at(Item::folder(precomposed), 1, 0)})
                             .build();
  layout.apps.edit()[0].displayName = "First";
  layout.apps.edit()[1].displayName = "Second";
  layout.apps.edit()[2].displayName = "Tea";
  const PhonePreview preview = PhonePreview::forPage(layout, (*layout.pages)[0]);

  // Asked one by one, and while the whole page is composed.
  EXPECT_EQ(preview.appDisplayName(precomposed), "First");
  EXPECT_EQ(preview.folderAccessibilityText(precomposed), "Folder, First folder, Ordered contents: Page 1: Tea.");
  std::vector<std::string> labels;
  // Composing the body takes the path that looks names up for a whole page, where the two calls
  // above ask for one name each. Both have to pick the same entry.
  collectLabels(preview.body().elements, labels);
  const auto has = [&labels](const std::string& prefix) {
    // Only the start is compared, because a label may go on after the name.
    return std::any_of(labels.begin(), labels.end(),
                       [&prefix](const std::string& label) { return label.starts_with(prefix); });
  };
  EXPECT_TRUE(has("App, First."));
  EXPECT_TRUE(has("Folder, First folder, Ordered contents: Page 1: Tea."));
  EXPECT_FALSE(has("App, Second"));
  EXPECT_FALSE(has("Folder, Second folder"));
  // The look-ups composing the page used do not outlive it, nor travel with copies.
  EXPECT_EQ(preview.nameIndex.get(), nullptr);
  // With the index gone, a single look-up still works and falls back to the identifier.
  EXPECT_EQ(preview.appDisplayName("unlisted"), "unlisted");
}

TEST(PhonePreviewFolderIcon, ShowsTheFirstNineSlotsOfTheFirstPageInPlace) {
  auto layout = folderLayout();
  // Twelve slots with a gap at 1 test two rules at once: slots 9 to 11 are dropped, and the gap is
  // kept, so the miniatures sit at 0 and 2 to 8 instead of closing up. The app on the second page
  // must not appear.
  Slots twelve(12, "a");
  twelve[1] = std::nullopt;
  layout.folders.edit().push_back(model::Folder{"big", "Big", {twelve, {"b"}}, {}});
  const auto preview = folderPreviewOf(layout);
  // The origin is away from zero so that a forgotten offset shows up. The side equals iconSide, so
  // the slot frames from the geometry apply without scaling.
  const Rect square{40, 50, preview.geometry.iconSide(), preview.geometry.iconSide()};
  // Miniatures come after the surface and its border.
  const auto miniatures = [&](const std::string& folderID) {
    std::vector<Rect> frames;
    const Element icon = preview.folderIcon(folderID, square);
    const auto& children = std::get<Group>(icon.content).children;
    // Starting at 2 skips the surface and the border. A folder without apps, or an unknown one,
    // has nothing after them and yields an empty list.
    for (size_t i = 2; i < children.size(); ++i) frames.push_back(std::get<Group>(children[i].content).bounds);
    return frames;
  };
  const auto glyph = [&](int64_t slot) {
    // Slot frames are relative to the icon's corner, hence the added origin. value() throws if the
    // slot has no frame.
    const auto frame = preview.geometry.folderSlotFrame(slot).value();
    return Rect{frame.x + square.x, frame.y + square.y, frame.width, frame.height};
  };
  struct Case {
    std::string folderID;
    std::vector<Rect> expected;
  };
  for (const Case& c : std::vector<Case>{
           {"big", {glyph(0), glyph(2), glyph(3), glyph(4), glyph(5), glyph(6), glyph(7), glyph(8)}},
           {"f", {glyph(0)}},
           {"hollow", {}},
           {"missing", {}},
       }) {
    EXPECT_EQ(miniatures(c.folderID), c.expected) << c.folderID;
  }
}

// A gap inside the list wins over the end: {"a", nullopt, "b"} gives 1. Without a gap the answer
// is the list's length, as long as that is below nine: eight apps give 8, nine or twelve give
// nullopt.
TEST(PhonePreviewFolderPanel, FirstFreeSlotIsTheFirstGapOrTheNextSlot) {
  struct Case {
    Slots slots;
    std::optional<int64_t> expected;
  };
  for (const Case& c : std::vector<Case>{
           {{}, 0},
           {{"a", std::nullopt, "b"}, 1},
           {{"a", "b"}, 2},
           {Slots(8, "a"), 8},
           {Slots(9, "a"), std::nullopt},
           {Slots(12, "a"), std::nullopt},
       }) {
    EXPECT_EQ(PhonePreview::firstFreeFolderSlot(c.slots), c.expected) << c.slots.size();
  }
}

TEST(PhonePreviewFolderPanel, CarriedAppsLeaveTheirCellsFaintOnTheirOwnPageOnly) {
  auto preview = folderPreviewOf(folderLayout());
  // The origin holds folder, page and slot in that order.
  preview.pendingFolderChild = editor::ItemMoveSession::FolderOrigin{"f", 0, 4};
  struct Case {
    int64_t slot;
    std::string folderID;
    int64_t page;
    double expected;
  };
  // Each row after the first changes one part of the place, so slot, folder and page must all
  // match. The match goes by place and not by app: slot 4 of "f" does not hold "m" in the layout,
  // yet it turns faint.
  for (const Case& c : std::vector<Case>{
           {4, "f", 0, 0.18},
           {3, "f", 0, 1},
           {4, "f", 1, 1},
           {4, "other", 0, 1},
       }) {
    EXPECT_EQ(preview.folderSlotOpacity(c.slot, "m", c.folderID, c.page), c.expected)
        << c.slot << " " << c.folderID << " " << c.page;
  }

  // An app carried as part of a group is faint in its own slot, beside a pending child.
  const auto group =
      editor::ItemGroupMoveSession::make({Item::app("m")}, editor::ItemGroupSource::workspace(), preview.layout);
  ASSERT_TRUE(group);
  // The pending child stays set for the next two checks, to show that it does not hide the group's
  // own effect. In the layout "m" sits at slot 0 of the first page, and only that cell may turn
  // faint.
  preview.groupPickup = group;
  EXPECT_EQ(preview.folderSlotOpacity(0, "m", "f", 0), 0.18);
  EXPECT_EQ(preview.folderSlotOpacity(0, "m", "f", 1), 1);
  preview.pendingFolderChild.reset();
  EXPECT_EQ(preview.folderSlotOpacity(0, "m", "f", 0), 0.18);
  // The same app asked about at another slot stays opaque, so being carried is not enough: the
  // place has to match as well.
  EXPECT_EQ(preview.folderSlotOpacity(1, "m", "f", 0), 1);
}

TEST(PhonePreviewFolderPanel, CellsAndPageDotsAreReadWithTheirPlace) {
  const auto preview = folderPreviewOf(folderLayout());
  const std::string dotHint = "Show this folder page while keeping the folder open.";
  const std::string cellHint = ". Click to pick up and move this app.";
  const std::string noArtwork = ". Real icon artwork unavailable; shown by its name.";
  struct Case {
    int64_t page;
    std::vector<Spoken> expected;
  };
  // Places are read from one while slots count from zero. App "a" is at slot 7, and with three
  // columns 7 / 3 = 2 and 7 % 3 = 1 give row 3, column 2. The seven empty cells before it are not
  // read at all.
  for (const Case& c : std::vector<Case>{
           {0,
            {{"Folder title, Three", "", "", 1},
             {"App, a" + noArtwork, "Folder page 1, row 3, column 2" + cellHint, "", 1},
             {"Folder page 1", dotHint, "Current page", 1},
             {"Folder page 2", dotHint, "", 1},
             {"Folder page 3", dotHint, "", 1}}},
           {1,
            {{"Folder title, Three", "", "", 1},
             {"App, b" + noArtwork, "Folder page 2, row 1, column 1" + cellHint, "", 1},
             {"Folder page 1", dotHint, "", 1},
             {"Folder page 2", dotHint, "Current page", 1},
             {"Folder page 3", dotHint, "", 1}}},
       }) {
    EXPECT_EQ(spoken(panelOf(preview, "three", c.page).elements), c.expected) << c.page;
  }

  // The shown page's dot is bright, the others dim.
  std::vector<double> dotOpacities;
  // The loop keeps the temporary scene alive, because it binds to a member of it. Dots are
  // recognised by the start of their label; an app cell has "Folder page" only in its hint and is
  // passed over.
  for (const auto& element : panelOf(preview, "three", 1).elements) {
    if (!element.accessibility || element.accessibility->label.rfind("Folder page ", 0) != 0) continue;
    const auto& dot = std::get<Shape>(std::get<Group>(element.content).children.at(0).content);
    dotOpacities.push_back(std::get<Color>(*dot.fill).opacity);
  }
  EXPECT_EQ(dotOpacities, (std::vector<double>{0.28, 0.95, 0.28}));

  // A folder of one page has no dots.
  for (const auto& s : spoken(panelOf(preview, "sample-tools", 0).elements)) {
    EXPECT_EQ(s.label.rfind("Folder page ", 0), std::string::npos) << s;
  }
}

TEST(PhonePreviewFolderPanel, TitleOffersRenamingUntilTheFieldIsOpen) {
  auto preview = folderPreviewOf(folderLayout());
  int edits = 0;
  // Has to be set before the panel is composed, since the title takes its rename action from the
  // preview at that point.
  preview.editFolderTitle = [&] { ++edits; };
  const auto plain = panelOf(preview, "f", 0).elements.front();
  ASSERT_TRUE(plain.accessibility);
  EXPECT_EQ(plain.accessibility->label, "Folder title, Tools");
  ASSERT_EQ(plain.accessibility->actions.size(), 1u);
  EXPECT_EQ(plain.accessibility->actions[0].name, "Rename folder");
  plain.accessibility->actions[0].perform();
  EXPECT_EQ(edits, 1);
  EXPECT_EQ(std::get<TextRun>(plain.content).text, "Tools");

  std::string written;
  // The rename callback is still set, but an open name field takes precedence: the title changes
  // from a text run to a group holding the field, and its action disappears.
  preview.folderNameBinding = PhonePreview::NameBinding{"Tools", [&](const std::string& text) { written = text; }};
  const auto editing = panelOf(preview, "f", 0).elements.front();
  ASSERT_TRUE(editing.accessibility);
  EXPECT_EQ(editing.accessibility->label, "Folder title, Tools");
  EXPECT_TRUE(editing.accessibility->actions.empty());
  const auto& field = std::get<NameField>(std::get<Group>(editing.content).children.at(0).content);
  EXPECT_EQ(field.text, "Tools");
  // Writing to the field goes straight to the binding's function; the preview keeps no edited text
  // that would need a commit.
  field.write("Games");
  EXPECT_EQ(written, "Games");
}

TEST(PhonePreviewFolderPanel, RingsFollowTheFreeSlotAndTheSampleFolder) {
  const auto preview = folderPreviewOf(folderLayout());
  const editor::FolderPreviewGeometry panel(preview.geometry);
  const auto anchorsOf = [&](const std::string& folderID) {
    std::vector<std::string> names;
    for (const auto& anchor : panelOf(preview, folderID, 0).anchors) names.push_back(anchor.anchor);
    return names;
  };
  // "f" has its gap at slot 1, so a slot ring is present.
  EXPECT_EQ(anchorsOf("f"), (std::vector<std::string>{"sampleFolderPanel", "sampleFolderTitle", "sampleFolderOutside",
                                                      "sampleFolderSlot"}));
  EXPECT_EQ(anchorsOf("sample-tools"),
            (std::vector<std::string>{"sampleFolderPanel", "sampleFolderTitle", "sampleFolderOutside",
                                      "sampleFolderSlot", "sampleFolderEdge"}));
  // Only the full page itself: the panel adds no intake page here.
  const auto fullFolder = folderNamed(preview, "full");
  // The session is opened here directly, bypassing panelOf, so that the folder's own pages are
  // passed on as they are.
  auto session = editor::FolderViewingSession::open(fullFolder, editor::FolderViewingAnchor::homePage("p1"));
  ASSERT_TRUE(session);
  const auto scene = preview.openFolderPanel("Full", fullFolder, fullFolder.pages[0], *session);
  // Nine filled slots leave firstFreeFolderSlot without an answer, so no slot ring may be drawn.
  for (const auto& anchor : scene.anchors) EXPECT_NE(anchor.anchor, "sampleFolderSlot");

  const auto rings = panelOf(preview, "f", 0).anchors;
  // Positions follow the order checked above: 2 is the ring outside the panel and 3 the free slot,
  // which for {"m", nullopt} is slot 1.
  EXPECT_EQ(rings.at(2).rect, (Rect{9, 244, 126, 36}));
  EXPECT_EQ(rings.at(3).rect, panel.slotCellFrame(1));
}

TEST(PhonePreviewFolderPanel, MarkersShowWhereCarriedAppsEnterTheShownPage) {
  auto preview = folderPreviewOf(folderLayout());
  const editor::FolderPreviewGeometry panel(preview.geometry);
  const auto markers = [&](const std::string& folderID) {
    std::vector<Rect> frames;
    for (const auto& element : panelOf(preview, folderID, 0).elements) {
      const auto* shape = std::get_if<Shape>(&element.content);
      // A marker is told apart from other shapes by being hidden from assistive technology and
      // having both a fill and a border. A new decoration with these three traits would be counted
      // too.
      if (shape && element.accessibilityHidden && shape->fill && shape->stroke) frames.push_back(shape->frame);
    }
    return frames;
  };
  struct Case {
    std::optional<int64_t> intakeSlot;
    std::vector<Rect> expected;
  };
  // Slots run from 0 to 8, so 9 lies off the page and draws nothing, just like having no intake
  // slot.
  for (const Case& c : std::vector<Case>{
           {4, {*panel.slotFrame(4)}},
           {9, {}},
           {std::nullopt, {}},
       }) {
    preview.folderIntakeSlot = c.intakeSlot;
    EXPECT_EQ(markers("f"), c.expected) << c.intakeSlot.value_or(-1);
  }

  // A group's apps are marked only for their own folder and the shown page.
  preview.folderIntakeSlot.reset();
  preview.groupTarget = editor::ItemGroupDestination::folder("f");
  // Placements give page, then slot. Only "a" passes: "b" goes to the second page, "c" to slot 9,
  // which does not exist, and "d" to the dock.
  preview.groupPlan = editor::ItemGroupMovePlan{preview.layout,
                                                preview.layout,
                                                {editor::ItemGroupPlacement::inFolder(Item::app("a"), 0, 2),
                                                 editor::ItemGroupPlacement::inFolder(Item::app("b"), 1, 3),
                                                 editor::ItemGroupPlacement::inFolder(Item::app("c"), 0, 9),
                                                 editor::ItemGroupPlacement::inDock(Item::app("d"), 0)},
                                                true};
  EXPECT_EQ(markers("f"), (std::vector<Rect>{*panel.slotFrame(2)}));
  // The plan is still aimed at "f", so the open panel of another folder shows no marker.
  EXPECT_TRUE(markers("three").empty());
}

}  // namespace
}  // namespace tessaloom::ui::canvas
