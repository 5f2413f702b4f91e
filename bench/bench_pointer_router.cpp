// The canvas pointer router at pointer rate, with a configuration whose closures do
// nothing: a mouse-moved event routed while an app is carried (which delivers the pointer
// to the carry), the same with nothing carried (the insertion hover), and one 60 Hz tick
// of edge paging while the carried app rests at the canvas's right edge.
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <vector>

#include "TessaloomApp/ui/canvas/CanvasHost.h"
#include "TessaloomApp/ui/canvas/PageReorderPointer.h"
#include "TessaloomApp/ui/canvas/PageReorderPointerConfiguration.h"
#include "platform/exec/ManualExecutor.h"

namespace {

using namespace tessaloom;
using ui::canvas::CanvasHost;
using ui::canvas::PageReorderPointer;
using ui::canvas::PointerEvent;
using ui::canvas::PointerEventType;
using ui::canvas::WindowId;

// The same id is returned by the host for the canvas window and the key window, stamped on each
// event by moved() and passed to route(), so all of them name one window.
constexpr WindowId kWindow{1};

// One key window whose canvas fills it: 1000 x 800 points, unscrolled and unmagnified.
class StillHost final : public CanvasHost {
 public:
  // The queries ignore the window id they are given and answer from constants. Their cost in the
  // figures is little more than a virtual call, and no answer changes between iterations.
  bool hasScrollView() const override { return true; }
  std::optional<WindowId> scrollViewWindow() const override { return kWindow; }
  bool windowExists(WindowId) const override { return true; }
  bool isKeyWindow(WindowId) const override { return true; }
  std::optional<WindowId> keyWindow() const override { return kWindow; }
  bool isWindowBlockedByPlatform(WindowId) const override { return false; }
  model::Rect windowFrame(WindowId) const override { return kFrame; }
  // Window, screen and document conversions are all the identity, so an event at (990, 300) in the
  // window is also at (990, 300) on the screen and in the document.
  std::optional<model::Point> windowToScreen(WindowId, model::Point p) const override { return p; }
  std::optional<model::Point> screenToWindow(WindowId, model::Point p) const override { return p; }
  // This stays a default point whatever was routed; the position of a benchmark event travels only
  // in its windowPoint.
  model::Point mouseLocationOnScreen() const override { return {}; }
  bool contentViewContains(WindowId, model::Point p) const override { return kFrame.contains(p); }
  bool isControlAt(WindowId, model::Point) const override { return false; }
  bool firstResponderIsEditableText(WindowId) const override { return false; }
  bool acceptsMouseMovedEvents(WindowId) const override { return true; }
  void setAcceptsMouseMovedEvents(WindowId, bool) override {}
  double doubleClickInterval() const override { return 0.5; }
  model::Rect scrollViewFrame() const override { return kFrame; }
  bool hasDocumentView() const override { return true; }
  bool isDocumentViewShown() const override { return true; }
  std::optional<model::Point> windowToDocument(model::Point p) const override { return p; }
  model::Rect documentVisibleRect() const override { return kFrame; }
  model::Rect documentBounds() const override { return kFrame; }
  bool allowsMagnification() const override { return true; }
  bool magnifierContains(model::Point p) const override { return kFrame.contains(p); }
  double magnification() const override { return 1; }
  bool magnifierHasDocumentView() const override { return true; }
  model::Rect magnifierDocumentVisibleRect() const override { return kFrame; }
  model::Rect magnifierDocumentBounds() const override { return kFrame; }
  model::Rect magnifierClipFrame() const override { return kFrame; }
  model::Rect documentRectInMagnifier(model::Rect rect) const override { return rect; }
  void magnify(const PointerEvent&) override {}
  void setMagnification(double, model::Point) override {}
  void scrollClipTo(model::Point) override {}
  // Each kind of registration returns its own fixed token, 1 to 4, and the matching removals
  // ignore it, so the host keeps no record of what is registered.
  Token addEventMonitor() override { return 1; }
  void removeEventMonitor(Token) override {}
  std::optional<Token> addTrackingArea() override { return 2; }
  void removeTrackingArea(Token) override {}
  std::vector<Token> observeWindow(WindowId) override { return {3}; }
  void removeWindowObserver(Token) override {}
  Token observeAcceptsMouseMovedEvents(WindowId) override { return 4; }
  void removeAcceptsMouseMovedObservation(Token) override {}
  void presentContextMenu(const ui::canvas::ContextMenuDescription&, const PointerEvent&) override {}

 private:
  // Visible rectangle and document bounds are both this frame, so the document has no part outside
  // the view.
  static constexpr model::Rect kFrame{0, 0, 1000, 800};
};

// The two carry flags are set together, and they are all that differs between the carrying and the
// idle configuration.
ui::canvas::PageReorderPointerConfiguration trivialConfiguration(bool carrying) {
  ui::canvas::PageReorderPointerConfiguration configuration;
  configuration.isWorkspaceActive = true;
  configuration.isCarrying = carrying;
  configuration.isItemCarrying = carrying;
  // Both closures accept every direction and report success without moving anything, so paging
  // never reaches a last page however many iterations run.
  configuration.canAdvanceViewport = [](int) { return true; };
  configuration.advanceViewport = [](int) { return true; };
  return configuration;
}

PointerEvent moved(model::Point at) {
  PointerEvent event;
  event.type = PointerEventType::mouseMoved;
  event.windowPoint = at;
  event.window = kWindow;
  return event;
}

// Alternates between two points so that every event is a real move.
void routeMoves(benchmark::State& state, bool carrying) {
  // Locals are destroyed in reverse order, so the pointer goes before the host and the executor it
  // was built with.
  exec::ManualExecutor executor;
  StillHost host;
  PageReorderPointer pointer(host, executor);
  pointer.applyConfiguration(trivialConfiguration(carrying));
  // Work queued while the configuration is applied runs here, outside the timed loop.
  executor.runUntilIdle();
  const PointerEvent events[] = {moved({400, 300}), moved({401, 300})};
  size_t k = 0;
  for (auto _ : state) {
    // The index flips before use: 1, 0, 1, and so on, giving x = 401, 400, 401. The loop never
    // runs the executor, so the figure is that of route() alone, without anything it may queue
    // there.
    benchmark::DoNotOptimize(pointer.route(events[k ^= 1], kWindow, false));
  }
}

void BM_RouteMovedWhileCarrying(benchmark::State& state) { routeMoves(state, true); }
BENCHMARK(BM_RouteMovedWhileCarrying);

void BM_RouteMovedWithNothingCarried(benchmark::State& state) { routeMoves(state, false); }
BENCHMARK(BM_RouteMovedWithNothingCarried);

// Each iteration moves the virtual clock on by one timer period: one fire, one tick.
void BM_EdgeTick(benchmark::State& state) {
  exec::ManualExecutor executor;
  StillHost host;
  PageReorderPointer pointer(host, executor);
  pointer.applyConfiguration(trivialConfiguration(true));
  executor.runUntilIdle();
  // One event, 10 points short of the right edge at x = 1000, is routed before timing. No further
  // event follows, so the ticks come from the executor's clock alone.
  pointer.route(moved({990, 300}), kWindow, false);
  // The cast truncates to whole clock ticks: on a nanosecond clock, 1/60 s becomes 16,666,666 ns.
  const auto period = std::chrono::duration_cast<exec::Clock::duration>(std::chrono::duration<double>(1.0 / 60));
  for (auto _ : state) executor.advance(period);
  // If paging had ended, the loop would have timed an idle executor and given a flattering figure.
  // Work still pending after the last advance shows that a next tick was queued; otherwise the run
  // is reported as an error.
  if (!executor.hasPendingWork()) state.SkipWithError("edge paging stopped");
}
BENCHMARK(BM_EdgeTick);

}  // namespace

BENCHMARK_MAIN();
