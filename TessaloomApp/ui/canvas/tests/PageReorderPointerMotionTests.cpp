// The canvas pointer router between clicks: scroll-wheel navigation, carry tracking,
// marquee selection and edge auto-paging, driven through the host's entry points on a
// manual executor whose virtual clock is the router's media time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomApp/ui/canvas/PageReorderPointer.h"
#include "TessaloomApp/ui/canvas/tests/PointerFakes.h"
#include "platform/exec/ManualExecutor.h"

namespace tessaloom::ui::canvas {
namespace {

using testing::describe;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::FakeCanvasHost;
using ::testing::IsEmpty;
using testing::pointerEvent;
using testing::PointerScript;
using T = PointerEventType;
using model::Item;
using model::Point;
using model::Rect;
using std::chrono::microseconds;

// Writes a rectangle as "x,y,width,height" by joining two point descriptions, so a marquee band
// shows up in the log as "100,100,30,20".
std::string describe(const Rect& r) { return describe(Point{r.x, r.y}) + "," + describe(Point{r.width, r.height}); }

// What the router may ask of the workspace beyond the shared script: strip and folder
// paging, the group carry, the marquee and the insertion hover. Actions are written to the
// script's log.
struct Workspace {
  // False stands for the end of the strip; a held item at the edge then gets no "advance" and the
  // router falls back to scrolling a zoomed document.
  bool canAdvance = true;
  // What advanceViewport returns. With false the attempt is still logged, so a test can count a
  // request that moved nothing.
  bool advanceMoves = true;
  // The direction pageEdgeDirection reports whatever the point is: 0 for no edge, 1 for the next
  // page. Tests with a carried page set it together with the pointer's position.
  int stripEdge = 0;
  // An empty value means the pointer is at no folder edge.
  std::optional<int> folderEdge;
  // Goes down by one with each folder turn, and canMoveFolderPage refuses at zero. The large
  // default keeps it from limiting tests that are not about it.
  int folderPagesLeft = 100;
  bool folderPagingActive = true;
  bool overFolderPanel = false;
  // The workspace marquee follows the pointer (window points are its coordinates).
  bool overWorkspace = true;
  // Holds a destination by default, so a group delivery over the canvas logs "moveGroup" without
  // the "nowhere" suffix unless the router passes none.
  std::optional<editor::ItemGroupDestination> groupDestination = editor::ItemGroupDestination{};
  std::vector<editor::ItemGroupSelectionCandidate> candidates;
  // Counts the calls of pageEdgeDirection. Pointer moves can raise it as well as ticks, so the
  // timer tests zero it after their last move.
  int edgeQueries = 0;
};

// The fake host with a scrolling document: a window point lies in the document at the
// visible part's origin plus the point.
class ScrollingHost : public FakeCanvasHost {
 public:
  // With the visible part at x 200, window point 199.999 becomes document point 399.999. This is
  // how a still pointer gets new document points while the canvas scrolls beneath it.
  std::optional<Point> windowToDocument(Point p) const override {
    if (!documentViewExists || !window) return std::nullopt;
    return Point{p.x + visible.x, p.y + visible.y};
  }
};

// The manual executor whose clock can jump ahead with nothing run meanwhile, as the media
// time does while the main thread is stalled.
class StallingExecutor final : public exec::MainExecutor {
 public:
  // Keeps references to the manual executor in both members, so that executor must outlive this
  // one; the fixture declares it first.
  explicit StallingExecutor(exec::ManualExecutor& inner) : inner_(inner), clock_(inner) {}
  void post(std::function<void()> work) override {
    inner_.post(std::move(work));
    // The exchange empties the hook before it runs, so work posted from inside the hook cannot set
    // it off again.
    if (auto then = std::exchange(afterNextPost, nullptr)) then();
  }
  // Delays are measured by the inner executor and never by the skewed clock, so a stall does not
  // make a waiting timer fire early.
  void postAfter(exec::Clock::duration delay, std::function<void()> work) override {
    inner_.postAfter(delay, std::move(work));
  }
  const exec::Clock& clock() const override { return clock_; }
  // Moves only what now() reports. Nothing runs, and the router sees the gap at its next tick.
  void stall(exec::Clock::duration gap) { clock_.skew += gap; }
  // Runs once, right after the next piece of work is posted for the next turn.
  std::function<void()> afterNextPost;

 private:
  struct SkewedClock final : exec::Clock {
    explicit SkewedClock(const exec::ManualExecutor& inner) : inner(inner) {}
    time_point now() const override { return inner.now() + skew; }
    const exec::ManualExecutor& inner;
    duration skew{0};
  };
  exec::ManualExecutor& inner_;
  SkewedClock clock_;
};

// Wires one router to a scriptable host, script and workspace. A test sets their state, calls
// reapply, sends pointer events and then moves the virtual clock, reading the outcome from the
// script's log.
class PageReorderPointerMotionTest : public ::testing::Test {
 protected:
  // Runs what the first configuration posts and clears the log, so a test body starts with an
  // attached router and an empty log.
  void SetUp() override { reapply(); }

  // A new pointer over a reset workspace, host and log.
  void fresh() {
    // The old router is destroyed first because it holds a reference to the host and callbacks
    // into the script and workspace that are overwritten next. The executor is not reset; the next
    // reapply drains what is left on it.
    pointer.reset();
    script = PointerScript();
    workspace = Workspace();
    host = ScrollingHost();
    pointer = std::make_unique<PageReorderPointer>(host, stalling);
  }

  // Starts from the script's own configuration and replaces the callbacks that Workspace answers.
  // These capture a pointer to the fixture's member, so a later assignment to a workspace field
  // takes effect at once, without another reapply.
  PageReorderPointerConfiguration make() {
    auto c = script.make();
    PointerScript* s = &script;
    Workspace* w = &workspace;
    auto note = [s](std::string line) { s->log.push_back(std::move(line)); };
    // An absent point is logged as "hover none", which is how the tests see that the insertion
    // hover was cleared.
    c.hoverInsertion = [note](std::optional<Point> p, Rect) { note(p ? "hover " + describe(*p) : "hover none"); };
    c.canAdvanceViewport = [w](int) { return w->canAdvance; };
    // Logs before it answers, so "advance" lines count requests, including those that report no
    // movement.
    c.advanceViewport = [w, note](int direction) {
      note("advance " + std::to_string(direction));
      return w->advanceMoves;
    };
    c.pageEdgeDirection = [w](Point, Rect) {
      ++w->edgeQueries;
      return w->stripEdge;
    };
    c.folderEdgeDirection = [w](Point) { return w->folderEdge; };
    c.canMoveFolderPage = [w](int) { return w->folderPagesLeft > 0; };
    c.moveFolderPage = [w, note](int direction) {
      --w->folderPagesLeft;
      note("turnFolder " + std::to_string(direction));
    };
    c.folderPagingIsActive = [w] { return w->folderPagingActive; };
    c.folderPanelContains = [w](Point) { return w->overFolderPanel; };
    // Logs the question as well, so a test can tell a group that was offered a destination from
    // one that was moved without asking.
    c.groupDestinationAtPoint = [w, note](Point p, bool inBank) {
      note("destination? " + describe(p) + (inBank ? " bank" : ""));
      return w->groupDestination;
    };
    // "nowhere" marks a move with no destination, as happens over a control or outside the visible
    // canvas.
    c.moveGroup = [note](Point p, const std::optional<editor::ItemGroupDestination>& d, bool inBank) {
      note("moveGroup " + describe(p) + (d ? "" : " nowhere") + (inBank ? " bank" : ""));
    };
    c.workspaceMarqueePoint = [w](Point p) { return w->overWorkspace ? std::optional<Point>(p) : std::nullopt; };
    c.workspaceMarqueeReleasePoint = [w](Point p) {
      using Release = PageReorderPointerConfiguration::ReleasePoint;
      return w->overWorkspace ? std::optional<Release>(Release{p, false}) : std::nullopt;
    };
    c.marqueeCandidates = [w](const editor::ItemGroupSource&) { return w->candidates; };
    c.beginMarquee = [note](const editor::ItemGroupSource&, Point start) { note("beginMarquee " + describe(start)); };
    // Logs the band, the covered items and the number of frames, so "app:in frames 1" shows that
    // items and frames were passed in matching numbers.
    c.updateMarquee = [note](const editor::ItemGroupSource&, Rect r, const std::vector<Item>& items,
                             const std::vector<Rect>& frames) {
      std::string line = "updateMarquee " + describe(r);
      for (const auto& item : items) line += " " + testing::describe(item);
      note(line + " frames " + std::to_string(frames.size()));
    };
    c.finishMarquee = [note](const editor::ItemGroupSource&, Point p, bool inBank) {
      note("finishMarquee " + describe(p) + (inBank ? " bank" : ""));
    };
    return c;
  }

  // The workspace rebuilds its configuration, the posted work runs and the log starts over.
  void reapply() {
    // The order matters: the configuration posts work, that work may write to the log, and only
    // then is the log emptied. Clearing earlier would leave set-up lines in a test's expectations.
    pointer->applyConfiguration(make());
    executor.runUntilIdle();
    script.log.clear();
  }
  Routing send(const PointerEvent& event) { return pointer->monitorEvent(event); }
  Routing moveTo(Point at) { return send(pointerEvent(T::mouseMoved, at, 0)); }
  // Cuts the time to whole microseconds, so 1.0 / 60 becomes 16666. Tests that must get past a
  // tick therefore add a millisecond.
  void advance(double seconds) { executor.advance(microseconds(static_cast<int64_t>(seconds * 1e6))); }
  // rfind with position 0 matches only at the start of the line. The prefix "advance" counts both
  // directions, while "advance -1" counts one.
  int count(const std::string& prefix) const {
    int n = 0;
    for (const auto& line : script.log) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  // Times, from now, at which lines starting with `prefix` appear in the log over `seconds`.
  std::vector<double> timesOf(const std::string& prefix, double seconds) {
    // Steps the clock and notes when the count of matching lines grows. A time is thus the end of
    // the step in which the line appeared, up to 5 ms late.
    std::vector<double> times;
    // Lines already in the log are left out, so a second call in the same test measures only what
    // follows it.
    int seen = count(prefix);
    constexpr double step = 0.005;
    // The small tolerance keeps the last step when repeated addition of 0.005 ends just above the
    // requested length.
    for (double t = step; t <= seconds + 1e-9; t += step) {
      advance(step);
      // Several lines within one step each get their own entry with the same time, so a double
      // advance cannot go unnoticed.
      for (; seen < count(prefix); ++seen) times.push_back(t);
    }
    return times;
  }

  exec::ManualExecutor executor;
  StallingExecutor stalling{executor};
  ScrollingHost host;
  PointerScript script;
  Workspace workspace;
  // Built on the stalling executor, so its clock and its posts can both be disturbed. Being the
  // last member it is destroyed first, before the host and script it uses.
  std::unique_ptr<PageReorderPointer> pointer = std::make_unique<PageReorderPointer>(host, stalling);
};

// --- Scroll-wheel navigation

PointerEvent scroll(double timestamp, double dx, double dy, uint32_t phase, bool precise = true,
                    uint32_t momentum = ScrollPhase::none) {
  // All scroll events happen at 300,300. The cases place their controls around that point.
  PointerEvent event = pointerEvent(T::scrollWheel, {300, 300}, 0);
  // The gesture timing of a mouse wheel is judged by these event times; the virtual clock does not
  // move between the events.
  event.timestamp = timestamp;
  event.scrollingDeltaX = dx;
  event.scrollingDeltaY = dy;
  event.phase = phase;
  event.momentumPhase = momentum;
  event.hasPreciseScrollingDeltas = precise;
  return event;
}

// One gesture with the state it meets: each event has the routing expected at the same index, and
// the log is what the whole gesture caused.
struct ScrollCase {
  const char* name;
  std::function<void(PointerScript&, Workspace&, FakeCanvasHost&)> setUp;
  std::vector<PointerEvent> events;
  std::vector<Routing> routings;
  std::vector<std::string> log;
};

// A gesture is first undecided, then belongs to one axis until it ends. In the swipe to the left
// the sums are -2, -4, -14 and -19, so the fourth event crosses 18 points and turns the page, and
// the later -40 adds no second turn.
TEST_F(PageReorderPointerMotionTest, AScrollGestureScrollsTheCanvasOrTurnsOnePage) {
  using namespace ScrollPhase;
  const auto S = Routing::swallow;
  const auto P = Routing::pass;
  const auto plain = [](PointerScript&, Workspace&, FakeCanvasHost&) {};
  // In the case that is not dominant, 5 points across against 4.1 down goes to the canvas. The
  // next event's 30 points across still pass, because the axis has been settled. Wheel events at
  // 10, 10.2 and 10.4 stay one gesture since each gap is measured from the event before.
  const std::vector<ScrollCase> cases = {
      // The first 3 points are held back; then the vertical axis gives the canvas the rest.
      {"vertical trackpad scroll",
       plain,
       {scroll(10, 0.5, -2, began), scroll(10.01, 0, -2, changed), scroll(10.02, -1, -8, changed),
        scroll(10.03, 0, 0, ended)},
       {S, P, P, P},
       {}},
      // 18 points turn one page however long the swipe goes on; its momentum never pages.
      {"swipe to the left turns to the next page",
       plain,
       {scroll(10, -2, 0, began), scroll(10.01, -2, 0, changed), scroll(10.02, -10, 0, changed),
        scroll(10.03, -5, 0, changed), scroll(10.04, -40, 0, changed), scroll(10.05, 0, 0, ended),
        scroll(10.06, -30, 0, none, true, began), scroll(10.07, -30, 0, none, true, changed)},
       {S, S, S, S, S, S, S, S},
       {"advance 1"}},
      {"swipe to the right turns back",
       plain,
       {scroll(10, 4, 0, began), scroll(10.01, 14, 0, changed), scroll(10.02, 30, 0, changed)},
       {S, S, S},
       {"advance -1"}},
      {"swipe of 17 points",
       plain,
       {scroll(10, -4, 0, began), scroll(10.01, -13, 0, changed), scroll(10.02, 0, 0, ended)},
       {S, S, S},
       {}},
      {"horizontal not dominant", plain, {scroll(10, -5, 4.1, began), scroll(10.01, -30, 0, changed)}, {P, P}, {}},
      {"mouse wheel pages on its first line", plain, {scroll(10, -1, 0, none, false)}, {S}, {"advance 1"}},
      {"mouse wheel events 0.2 s apart are one gesture",
       plain,
       {scroll(10, -1, 0, none, false), scroll(10.2, -1, 0, none, false), scroll(10.4, -1, 0, none, false)},
       {S, S, S},
       {"advance 1"}},
      {"mouse wheel events 0.3 s apart are new gestures",
       plain,
       {scroll(10, -1, 0, none, false), scroll(10.3, -1, 0, none, false)},
       {S, S},
       {"advance 1", "advance 1"}},
      {"momentum alone", plain, {scroll(10, -30, 0, none, true, changed)}, {P}, {}},
      {"page name being edited",
       [](PointerScript& s, Workspace&, FakeCanvasHost&) { s.isRenaming = true; },
       {scroll(10, -20, 0, began), scroll(10.01, -20, 0, changed)},
       {P, P},
       {}},
      {"over a control",
       [](PointerScript&, Workspace&, FakeCanvasHost& h) {
         // Spans 250 to 350 both ways and so covers the scroll point.
         h.controls = {{250, 250, 100, 100}};
       },
       {scroll(10, -20, 0, began)},
       {P},
       {}},
      {"folder open: its panel turns, the strip stays",
       [](PointerScript& s, Workspace& w, FakeCanvasHost&) {
         // The first event alone exceeds 18 points, so it turns the folder; the second is
         // swallowed without another turn.
         s.isFolderOpen = true;
         w.overFolderPanel = true;
       },
       {scroll(10, -20, 0, began), scroll(10.01, -20, 0, changed)},
       {S, S},
       {"turnFolder 1", "hover none"}},
      {"folder open: a control outside it scrolls the canvas",
       [](PointerScript& s, Workspace&, FakeCanvasHost& h) {
         // overFolderPanel stays false here, so the control under the pointer decides and the
         // event goes through.
         s.isFolderOpen = true;
         h.controls = {{250, 250, 100, 100}};
       },
       {scroll(10, -20, 0, began)},
       {P},
       {}},
      {"folder name being edited",
       [](PointerScript& s, Workspace& w, FakeCanvasHost&) {
         // The pointer is over the panel, yet a name being edited takes precedence and no folder
         // page turns.
         s.isFolderOpen = true;
         s.isFolderNaming = true;
         w.overFolderPanel = true;
       },
       {scroll(10, -20, 0, began)},
       {P},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    // Runs before reapply, so that the configuration is built from the changed script; what that
    // logs is cleared before the first event.
    c.setUp(script, workspace, host);
    reapply();
    std::vector<Routing> routings;
    // Routings are gathered first and compared as a whole, so a failure shows the complete
    // sequence.
    for (const auto& event : c.events) routings.push_back(send(event));
    EXPECT_THAT(routings, ElementsAreArray(c.routings));
    EXPECT_THAT(script.log, ElementsAreArray(c.log));
  }
}

// --- Carry tracking

void holdItem(PointerScript& s) {
  // Sets the script only; a test must call reapply afterwards for the router to learn that
  // something is held.
  s.isCarrying = true;
  s.isItemCarrying = true;
}

// A held group also counts as a held item, so code that asks only about items sees it too.
void holdGroup(PointerScript& s) {
  holdItem(s);
  s.isGroupCarrying = true;
}

struct CarryCase {
  const char* name;
  std::function<void(PointerScript&, FakeCanvasHost&)> setUp;
  std::vector<std::string> log;
};

// The same move to 500,300 is delivered in many states, and the order of lines matters. Over the
// canvas a single item gets its hover before it moves, while a group first asks for its
// destination, moves, and then hovers.
TEST_F(PageReorderPointerMotionTest, APointerMoveTakesWhatIsHeldAlongAndKeepsTheHoverInStep) {
  const std::vector<CarryCase> cases = {
      {"nothing held over the canvas", [](PointerScript&, FakeCanvasHost&) {}, {"hover 500,300"}},
      {"nothing held over the App Bank", [](PointerScript& s, FakeCanvasHost&) { s.overBank = true; }, {"hover none"}},
      {"item over the canvas",
       [](PointerScript& s, FakeCanvasHost&) { holdItem(s); },
       {"hover 500,300", "moveItem 500,300"}},
      {"item over the App Bank",
       [](PointerScript& s, FakeCanvasHost&) {
         holdItem(s);
         s.overBank = true;
       },
       {"moveItem 500,300 bank", "hover none"}},
      // Beyond the visible canvas or on a control the item keeps following the pointer.
      {"item beyond the visible canvas",
       [](PointerScript& s, FakeCanvasHost& h) {
         holdItem(s);
         // The visible part ends at x 400, so the pointer at 500 lies outside it.
         h.visible = {0, 0, 400, 800};
       },
       {"hover none", "moveItem 500,300"}},
      {"item over a control",
       [](PointerScript& s, FakeCanvasHost& h) {
         holdItem(s);
         // Spans x 450 to 550 and y 250 to 350, around the pointer. The hover is cleared, but the
         // item still follows.
         h.controls = {{450, 250, 100, 100}};
       },
       {"hover none", "moveItem 500,300"}},
      {"page over the canvas",
       [](PointerScript& s, FakeCanvasHost&) { s.isCarrying = true; },
       {"hover none", "move 500,300"}},
      {"group over the canvas",
       [](PointerScript& s, FakeCanvasHost&) { holdGroup(s); },
       {"destination? 500,300", "moveGroup 500,300", "hover 500,300"}},
      {"group over the App Bank",
       [](PointerScript& s, FakeCanvasHost&) {
         holdGroup(s);
         s.overBank = true;
       },
       {"destination? 500,300 bank", "moveGroup 500,300 bank", "hover none"}},
      {"group over a control",
       [](PointerScript& s, FakeCanvasHost& h) {
         holdGroup(s);
         // Unlike the single item, the group is told it has no destination, and
         // groupDestinationAtPoint is not asked at all.
         h.controls = {{450, 250, 100, 100}};
       },
       {"moveGroup 500,300 nowhere", "hover none"}},
      {"group beyond the visible canvas",
       [](PointerScript& s, FakeCanvasHost& h) {
         holdGroup(s);
         h.visible = {0, 0, 400, 800};
       },
       {"moveGroup 500,300 nowhere", "hover none"}},
      {"page name being edited",
       [](PointerScript& s, FakeCanvasHost&) {
         holdItem(s);
         // A rename suspends the carry: the hover is cleared and there is no "moveItem", although
         // an item is held.
         s.isRenaming = true;
       },
       {"hover none"}},
      {"item in an open folder",
       [](PointerScript& s, FakeCanvasHost&) {
         holdItem(s);
         s.isFolderOpen = true;
       },
       {"moveItem 500,300", "hover none"}},
      {"window not key",
       [](PointerScript& s, FakeCanvasHost& h) {
         holdItem(s);
         // Without key status nothing held is moved; the one effect is that the hover is cleared.
         h.key = false;
       },
       {"hover none"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    c.setUp(script, host);
    reapply();
    // Uses the host's tracking entry point and not monitorEvent, so no routing comes back and the
    // log is the whole result.
    pointer->mouseMoved(pointerEvent(T::mouseMoved, {500, 300}, 0));
    EXPECT_THAT(script.log, ElementsAreArray(c.log));
  }
}

// The router remembers the last document point it moved the item to. The second identical move
// renews the hover but skips "moveItem"; the delivery on leaving ignores that memory.
TEST_F(PageReorderPointerMotionTest, AnItemIsMovedOncePerDocumentPointUnlessTheDeliveryRefreshes) {
  holdItem(script);
  reapply();
  pointer->mouseMoved(pointerEvent(T::mouseMoved, {500, 300}, 0));
  pointer->mouseMoved(pointerEvent(T::mouseMoved, {500, 300}, 0));
  EXPECT_THAT(script.log, ElementsAre("hover 500,300", "moveItem 500,300", "hover 500,300"));
  script.log.clear();
  // Leaving over the canvas delivers once more, refreshed.
  pointer->mouseExited(pointerEvent(T::mouseExited, {500, 300}, 0));
  EXPECT_THAT(script.log, ElementsAre("hover 500,300", "moveItem 500,300"));
}

// --- Marquee selection

struct MarqueeCase {
  const char* name;
  double distance;
  bool begins;
};

// The press and drag are swallowed while it is still open whether a marquee starts. Below the
// threshold the press has to be acted on later, so the test looks for the pickup a plain click
// would have made.
TEST_F(PageReorderPointerMotionTest, AMarqueeBeginsFivePointsFromItsPressElseThePressIsReplayed) {
  const std::vector<MarqueeCase> cases = {
      {"4.9 points", 4.9, false},
      {"5 points", 5, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    // Gives the replayed press something to pick up; without an item the replay would leave no
    // trace in the log.
    script.itemUnder = Item::app("A");
    reapply();
    // The factors 0.6 and 0.8 form a 3-4-5 triangle, so the drag is exactly `distance` long: 5
    // points lead to 103,104.
    const Point end{100 + c.distance * 0.6, 100 + c.distance * 0.8};
    EXPECT_EQ(send(pointerEvent(T::leftMouseDown, {100, 100})), Routing::swallow);
    EXPECT_EQ(send(pointerEvent(T::leftMouseDragged, end)), Routing::swallow);
    EXPECT_EQ(send(pointerEvent(T::leftMouseUp, end)), Routing::swallow);
    if (c.begins) {
      ASSERT_FALSE(script.log.empty());
      EXPECT_EQ(script.log.front(), "beginMarquee 100,100");
      EXPECT_EQ(script.log.back(), "finishMarquee " + describe(end));
      // A press that became a marquee must not also count as a click on the app under it.
      EXPECT_THAT(script.log, ::testing::Not(::testing::Contains(::testing::StartsWith("pickupItem"))));
    } else {
      // The mouse-down comes back as the plain click it was.
      EXPECT_THAT(script.log, ::testing::Contains("pickupItem app:A 100,100"));
      EXPECT_THAT(script.log, ::testing::Not(::testing::Contains(::testing::StartsWith("beginMarquee"))));
    }
    EXPECT_FALSE(pointer->marqueePress());
    // The press's mouse-up was the one swallowed; the next one passes.
    EXPECT_EQ(send(pointerEvent(T::leftMouseUp, end)), Routing::pass);
  }
}

TEST_F(PageReorderPointerMotionTest, AStartedMarqueeReportsItsBandAndTheItemsItCovers) {
  // The first band spans 100 to 130 across and 100 to 120 down. "in" lies inside it, "touching"
  // begins at its right border x 130 and shares only that edge, which is not enough to be covered.
  workspace.candidates = {
      {Item::app("in"), {110, 110, 10, 10}},
      {Item::app("touching"), {130, 100, 10, 10}},
      {Item::app("out"), {300, 300, 10, 10}},
  };
  send(pointerEvent(T::leftMouseDown, {100, 100}));
  send(pointerEvent(T::leftMouseDragged, {130, 120}));
  // Back within 5 points of the start: still a band.
  send(pointerEvent(T::leftMouseDragged, {102, 101}));
  // Off the workspace: nothing changes.
  workspace.overWorkspace = false;
  // With no marquee point from the workspace this drag adds no update line, and the marquee stays
  // alive.
  send(pointerEvent(T::leftMouseDragged, {90, 90}));
  workspace.overWorkspace = true;
  // Released without a drag there: the band still reaches the point of release.
  send(pointerEvent(T::leftMouseUp, {80, 130}));
  // The last band runs from the start 100,100 to 80,130. It is turned into a rectangle with
  // positive size: x 80, y 100, width 20, height 30.
  EXPECT_THAT(script.log, ElementsAre("beginMarquee 100,100", "updateMarquee 100,100,30,20 app:in frames 1",
                                      "updateMarquee 100,100,2,1 frames 0", "updateMarquee 80,100,20,30 frames 0",
                                      "finishMarquee 80,130"));
}

TEST_F(PageReorderPointerMotionTest, AFinishedMarqueeDrawsTheGroupUnderThePointerOnlyWhenOneIsHeld) {
  for (const bool groupHeld : {false, true}) {
    SCOPED_TRACE(groupHeld);
    fresh();
    reapply();
    // A magnification other than the default lets the saved position below prove that it was read
    // from this host.
    host.currentMagnification = 2;
    send(pointerEvent(T::leftMouseDown, {100, 100}));
    send(pointerEvent(T::leftMouseDragged, {200, 200}));
    if (groupHeld) {
      holdGroup(script);
      // Stands for the workspace reporting the new group while the mouse button is still down,
      // before the marquee is finished.
      reapply();
    }
    send(pointerEvent(T::leftMouseUp, {200, 200}));
    // Where a cancelled group carry takes the canvas back to.
    ASSERT_TRUE(pointer->savedNativePosition());
    EXPECT_EQ(*pointer->savedNativePosition(), (PageReorderPointer::NativePosition{{0, 0}, 2}));
    script.log.clear();
    // The delivery under the pointer is posted and not made inside the mouse-up. That is why the
    // log is cleared before this and read after it.
    executor.runUntilIdle();
    if (groupHeld) {
      EXPECT_THAT(script.log, ElementsAre("destination? 200,200", "moveGroup 200,200", "hover 200,200"));
    } else {
      EXPECT_THAT(script.log, IsEmpty());
    }
  }
}

TEST_F(PageReorderPointerMotionTest, AMarqueeWithoutAReleasePointIsCancelled) {
  send(pointerEvent(T::leftMouseDown, {100, 100}));
  send(pointerEvent(T::leftMouseDragged, {200, 200}));
  // Takes away the release point only after the marquee has begun, so there is a band to cancel
  // and the release cannot fall back to a click.
  workspace.overWorkspace = false;
  send(pointerEvent(T::leftMouseUp, {900, 700}));
  EXPECT_THAT(script.log,
              ElementsAre("beginMarquee 100,100", "updateMarquee 100,100,100,100 frames 0", "cancelMarquee"));
  EXPECT_FALSE(pointer->marqueePress());
}

// --- Edge auto-paging

constexpr double kPageTick = 1.0 / 60;
// Folder paging ticks half as often as strip paging. A turn that is due waits for the next tick,
// so the tests allow one tick above the nominal delay.
constexpr double kFolderTick = 1.0 / 30;

// The time to the first of `times` and between each later one.
std::vector<double> gaps(const std::vector<double>& times) {
  // The first gap counts from the start of the measurement: times of 0.3, 0.95 and 1.6 give 0.3,
  // 0.65 and 0.65.
  std::vector<double> result;
  double last = 0;
  for (const double t : times) {
    result.push_back(t - last);
    last = t;
  }
  return result;
}

// Between `low` and `high`, allowing for the 5 ms at which the log is read.
::testing::Matcher<double> Within(double low, double high) {
  // The allowance is a little over the 5 ms step so that rounding in the summed times cannot fail
  // a value on the border.
  return ::testing::AllOf(::testing::Ge(low - 0.0051), ::testing::Le(high + 0.0051));
}

struct SpeedCase {
  const char* name;
  double x;
  std::vector<double> advances;  // times within 1.1 s
  // 1 at the right edge, -1 at the left, and 0 where the pointer should cause no paging.
  int direction;
};

// At 336.5 the pointer is 63.5 points from the edge, which gives about 0.37 pages a second. That
// makes some 0.41 of a page in 1.1 s, so no advance is expected although the engine runs. At 300
// it is 100 points away, beyond the 64-point zone.
TEST_F(PageReorderPointerMotionTest, AHeldItemPagesFasterTheCloserThePointerIsToTheEdge) {
  // A canvas 400 points wide: 10 points from an edge runs 3 - 2.65 * 10/64 = 2.586 pages a
  // second, so the first advance comes after about 0.39 s; the very edge runs 3 a second.
  const std::vector<SpeedCase> cases = {
      {"10 points from the right edge", 390, {0.39, 0.78}, 1},
      {"10 points from the left edge", 10, {0.39, 0.78}, -1},
      {"at the very edge", 399.999, {0.34, 0.675, 1.01}, 1},
      {"at the zone's inner border, 0.35 a second", 336.5, {}, 1},
      {"in the middle", 200, {}, 0},
      {"outside the zones", 300, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    host.visible = {0, 0, 400, 800};
    holdItem(script);
    reapply();
    moveTo({c.x, 300});
    const auto times = timesOf("advance", 1.1);
    // Must be an ASSERT, because the loop below indexes both vectors by this size.
    ASSERT_EQ(times.size(), c.advances.size());
    // The tolerance covers one tick of about 17 ms plus the 5 ms step at which the log is read.
    for (size_t k = 0; k < times.size(); ++k) EXPECT_NEAR(times[k], c.advances[k], 0.025);
    if (c.direction != 0) {
      EXPECT_THAT(script.log,
                  ::testing::Each(::testing::Not(::testing::StartsWith("advance " + std::to_string(-c.direction)))));
    }
  }
}

TEST_F(PageReorderPointerMotionTest, AfterAnAdvanceTheHeldItemIsDeliveredAgainUnderTheStillPointer) {
  host.visible = {0, 0, 400, 800};
  holdItem(script);
  reapply();
  moveTo({390, 300});
  script.log.clear();
  // One page takes about 0.387 s here and two take 0.773 s, so exactly one advance falls into this
  // time.
  advance(0.41);
  // The fake's visible part does not move on an advance, so the document point is unchanged.
  // "moveItem" still appears, which shows that this delivery is a refreshed one.
  EXPECT_THAT(script.log, ElementsAre("advance 1", "hover 390,300", "moveItem 390,300"));
}

TEST_F(PageReorderPointerMotionTest, MovingToTheOtherEdgeStartsThePageCounterAfresh) {
  host.visible = {0, 0, 400, 800};
  holdItem(script);
  reapply();
  // 0.3 s at the left edge runs the counter to about -0.78 of a page.
  moveTo({10, 300});
  advance(0.3);
  moveTo({390, 300});
  // A counter left at -0.78 would need about 0.69 s to reach a full page and give no advance in
  // this half second.
  EXPECT_THAT(gaps(timesOf("advance", 0.5)), ElementsAre(Within(1 / 2.5859375, 1 / 2.5859375 + kPageTick)));
  EXPECT_EQ(count("advance -1"), 0);
}

TEST_F(PageReorderPointerMotionTest, AStalledMainThreadAddsAtMostATenthOfASecondOfProgress) {
  host.visible = {0, 0, 400, 800};
  holdItem(script);
  reapply();
  moveTo({399.999, 300});
  // 10 ticks at 3 pages a second: half a page.
  advance(10.0 / 60 + 0.001);
  // A second without ticks counts as 0.1 s: 0.3 of a page more, no advance yet.
  stalling.stall(std::chrono::seconds(1));
  // This single tick sees more than a second gone by. Uncapped it would add about three pages and
  // advance at once; capped, the counter stands near 0.8.
  advance(1.0 / 60);
  EXPECT_EQ(count("advance"), 0);
  // Five more ticks of 0.05 page bring the counter to about 1.05, enough for one advance.
  advance(5.0 / 60);
  EXPECT_EQ(count("advance"), 1);
}

TEST_F(PageReorderPointerMotionTest, AtTheEndOfTheStripOnlyAZoomedCanvasScrollsOn) {
  // 1.0001 is there for the tolerance: a magnification that close to 1 counts as not zoomed.
  for (const double magnification : {1.0, 1.0001, 2.0}) {
    SCOPED_TRACE(magnification);
    fresh();
    workspace.canAdvance = false;
    host.currentMagnification = magnification;
    // At magnification 2 a clip of 400 by 800 shows 200 by 400 points of the document. The pointer
    // below sits at the right border of that part.
    host.visible = {0, 0, 200, 400};
    host.clip = {0, 0, 400, 800};
    host.bounds = {0, 0, 1000, 800};
    holdItem(script);
    reapply();
    moveTo({199.999, 300});
    advance(0.5);
    EXPECT_EQ(count("advance"), 0);
    if (magnification > 1.0001) {
      // About 3 visible widths (200 points) a second, for half a second.
      ASSERT_FALSE(host.scrolledTo.empty());
      // A tick scrolls about 10 points (600 a second over 60 ticks), so 15 allows for one tick
      // more or less.
      EXPECT_NEAR(host.scrolledTo.back().x, 300, 15);
      // The window point never changes, but the document point under it does, so the item must be
      // delivered at the new origin plus 199.999.
      EXPECT_THAT(script.log, ::testing::Contains("moveItem " + describe(Point{host.visible.x + 199.999, 300})));
    } else {
      EXPECT_THAT(host.scrolledTo, IsEmpty());
    }
  }
}

TEST_F(PageReorderPointerMotionTest, NativeScrollingStopsAtTheDocumentsEdge) {
  workspace.canAdvance = false;
  host.currentMagnification = 2;
  // The document is 1000 wide and 200 of it are visible, so the origin can go no further than 800.
  // Only 20 points are left, about two ticks.
  host.visible = {780, 0, 200, 400};
  host.clip = {0, 0, 400, 800};
  host.bounds = {0, 0, 1000, 800};
  holdItem(script);
  reapply();
  moveTo({199.999, 300});
  advance(1.0);
  ASSERT_FALSE(host.scrolledTo.empty());
  EXPECT_NEAR(host.scrolledTo.back().x, 800, 0.001);
  const auto scrolls = host.scrolledTo.size();
  advance(0.5);
  // At the end the router makes no further scroll requests, not even to the position it already
  // has.
  EXPECT_EQ(host.scrolledTo.size(), scrolls);
}

// A carried page pages by fixed delays from pageEdgeDirection, without the speed that depends on
// the distance for a held item.
TEST_F(PageReorderPointerMotionTest, ACarriedPageStepsAfterThreeTenthsThenEverySixtyFiveHundredths) {
  workspace.stripEdge = 1;
  script.isCarrying = true;
  reapply();
  moveTo({990, 300});
  // Each step is due 0.3 s, then 0.65 s, after the tick that made the last one; ticks
  // come every 1/60 s and the log is read every 5 ms.
  EXPECT_THAT(gaps(timesOf("advance", 1.7)), ElementsAre(Within(0.3, 0.3 + kPageTick), Within(0.65, 0.65 + kPageTick),
                                                         Within(0.65, 0.65 + kPageTick)));
  // Leaving the edge and coming back restarts the delay.
  workspace.stripEdge = 0;
  moveTo({500, 300});
  workspace.stripEdge = 1;
  // In the half second that follows only the 0.3 s step can fall due; had the old rhythm gone on,
  // the gap would differ.
  moveTo({990, 301});
  EXPECT_THAT(gaps(timesOf("advance", 0.5)), ElementsAre(Within(0.3, 0.3 + kPageTick)));
}

TEST_F(PageReorderPointerMotionTest, PageStepsStopWhenTheStripDoesNotMove) {
  workspace.stripEdge = 1;
  workspace.advanceMoves = false;
  script.isCarrying = true;
  reapply();
  moveTo({990, 300});
  advance(2);
  // Two seconds would hold three steps at 0.3, 0.95 and 1.6 s. After the first one reports no
  // movement the router stops asking.
  EXPECT_EQ(count("advance"), 1);
}

TEST_F(PageReorderPointerMotionTest, AnOpenFolderTurnsAfterFiftyFiveHundredthsThenEverySecondWhileItCan) {
  script.isFolderOpen = true;
  workspace.folderEdge = 1;
  // Turns fall due at about 0.55 and 1.55 s. A third, near 2.6 s, would still lie in the measured
  // time, so its absence shows that canMoveFolderPage is respected.
  workspace.folderPagesLeft = 2;
  holdItem(script);
  reapply();
  moveTo({990, 300});
  EXPECT_THAT(gaps(timesOf("turnFolder 1", 3.6)),
              ElementsAre(Within(0.55, 0.55 + kFolderTick), Within(1.0, 1.0 + kFolderTick)));
}

TEST_F(PageReorderPointerMotionTest, AFolderOfTheBankPagesByTheBankPoint) {
  script.isFolderOpen = true;
  script.isFolderAnchoredInBank = true;
  script.overBank = true;
  workspace.folderEdge = 1;
  holdItem(script);
  host.visible = {0, 0, 100, 100};  // the pointer is off the canvas, over the Bank
  reapply();
  moveTo({990, 300});
  // Just enough for the 0.55 s delay and one folder tick of 0.033 s.
  advance(0.6);
  EXPECT_EQ(count("turnFolder 1"), 1);
}

TEST_F(PageReorderPointerMotionTest, AnEngineStoppedAndRestartedWithinATickKeepsOneTimer) {
  workspace.stripEdge = 1;
  script.isCarrying = true;
  reapply();
  moveTo({990, 300});
  // Shorter than one tick, so the first timer is still waiting when the engine is stopped and
  // started again.
  advance(0.005);
  workspace.stripEdge = 0;
  moveTo({500, 300});
  workspace.stripEdge = 1;
  moveTo({990, 301});
  workspace.edgeQueries = 0;
  // Long enough for both timers to fire: the old one is due after about 12 ms and the new one
  // after about 17 ms.
  advance(1.0 / 60 + 0.001);
  // One tick in that period: the replaced timer's fire and tick did nothing.
  EXPECT_EQ(workspace.edgeQueries, 1);
}

TEST_F(PageReorderPointerMotionTest, ATickPostedByATimerThatIsThenReplacedDoesNothing) {
  workspace.stripEdge = 1;
  script.isCarrying = true;
  reapply();
  // The engine must be running before the hook is set, so that the next post is the timer's own
  // tick and nothing from this move.
  moveTo({990, 300});
  // The timer fires and posts its tick; before the tick runs the engine stops and starts
  // again with a new timer.
  stalling.afterNextPost = [this] {
    workspace.stripEdge = 0;
    moveTo({500, 300});
    workspace.stripEdge = 1;
    moveTo({990, 301});
    // The two moves above may ask for the edge themselves; zeroing the count here leaves only what
    // ticks ask.
    workspace.edgeQueries = 0;
  };
  // Ends about a millisecond after the first timer fired, so the new timer is not due yet. One
  // query could come only from the stale tick.
  advance(1.0 / 60 + 0.001);
  EXPECT_EQ(workspace.edgeQueries, 0);
}

TEST_F(PageReorderPointerMotionTest, AStoppedEngineLeavesNoTimerRunning) {
  workspace.stripEdge = 1;
  workspace.folderEdge = 1;
  script.isCarrying = true;
  reapply();
  moveTo({990, 300});
  advance(0.1);
  workspace.stripEdge = 0;
  moveTo({500, 300});
  // Lets the timer that was waiting at the stop fire and end without scheduling another.
  advance(0.1);
  EXPECT_FALSE(executor.hasPendingWork());

  // The second half repeats the check for folder paging, which has a timer of its own; stripEdge
  // is already 0 and plays no part.
  script.isFolderOpen = true;
  script.isItemCarrying = true;
  reapply();
  moveTo({990, 300});
  advance(0.1);
  workspace.folderEdge.reset();
  moveTo({500, 300});
  advance(0.1);
  EXPECT_FALSE(executor.hasPendingWork());
}

}  // namespace
}  // namespace tessaloom::ui::canvas
