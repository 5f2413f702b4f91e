// What the canvas draws, as plain values: an ordered list of elements in canvas points
// (origin top left, y growing downward), back to front. The view logic builds scenes and
// tests read them; the Qt painter (qt/ScenePainter.h) draws any scene under any transform,
// and the accessibility tree is built over the scene's nodes. Nothing here knows Qt.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "TessaloomApp/ui/canvas/Color.h"
#include "TessaloomApp/workspace/WorkspaceNeighbours.h"
#include "TessaloomLayout/model/CanvasGeometry.h"

namespace tessaloom::ui::canvas {

// Canvas points, sizes and rectangles are the phone picture's own.
using model::Point;
using model::Rect;
using model::Size;

struct GradientStop {
  Color color;
  double location = 0;  // 0 to 1 along the gradient
  bool operator==(const GradientStop&) const = default;
};

// A linear gradient between two points given in unit coordinates of the filled shape's
// frame ((0, 0) top left, (1, 1) bottom right).
struct LinearGradient {
  std::vector<GradientStop> stops;
  Point start{0.5, 0};
  Point end{0.5, 1};
  bool operator==(const LinearGradient&) const = default;
};

using Fill = std::variant<Color, LinearGradient>;

struct Stroke {
  Fill paint = Color{};
  double width = 1;
  std::vector<double> dash;  // lengths in points, empty for a solid line
  double dashPhase = 0;
  bool operator==(const Stroke&) const = default;
};

// Rounded corners are continuous (one smooth curve, as icon squares have) or circular arcs.
enum class CornerStyle { continuous, circular };

struct Shape {
  enum class Kind { rectangle, roundedRectangle, capsule, circle };
  Kind kind = Kind::rectangle;
  Rect frame;
  double cornerRadius = 0;  // rounded rectangles only
  CornerStyle corners = CornerStyle::continuous;
  std::optional<Fill> fill;
  std::optional<Stroke> stroke;
  bool operator==(const Shape&) const = default;
};

enum class FontWeight { regular, medium, semibold, bold };
enum class TextAlignment { leading, center, trailing };
enum class Truncation { tail, middle, head };

// Text laid out in `frame`: wrapped to at most `lineLimit` lines (0: no limit), shrunk down
// to `minimumScaleFactor` of `fontSize` before it is cut with an ellipsis at `truncation`.
// All canvas text is drawn in the one UI font family.
struct TextRun {
  std::string text;
  Rect frame;
  double fontSize = 12;
  FontWeight weight = FontWeight::regular;
  Color color;
  int lineLimit = 1;
  double minimumScaleFactor = 1;
  Truncation truncation = Truncation::tail;
  TextAlignment alignment = TextAlignment::center;
  bool operator==(const TextRun&) const = default;
};

// A decoded image scaled to fit `frame` with its aspect ratio kept, centred.
struct Image {
  std::shared_ptr<const workspace::IconImage> image;
  Rect frame;
  bool operator==(const Image&) const = default;
};

// One of our own small vector icons, named as the symbol it stands for
// ("square.grid.2x2.fill", "info.circle"), fitted into `frame`.
struct Symbol {
  std::string name;
  Rect frame;
  Color color;
  bool operator==(const Symbol&) const = default;
};

// Where an editable name field sits over the canvas; the widget layer places a line edit
// there and writes through `write`.
struct NameField {
  Rect frame;
  std::string text;
  std::string placeholder;
  double fontSize = 12;
  FontWeight weight = FontWeight::semibold;
  Color color;
  TextAlignment alignment = TextAlignment::center;
  std::function<void(const std::string&)> write;
  std::function<void()> submit;
  std::function<void()> cancel;
};

// What assistive technology is told of an element. A leaf ignores the element's children;
// a container keeps them as its own children.
struct AccessibilityNode {
  struct Action {
    std::string name;
    std::function<void()> perform;
  };
  std::string label;
  std::string hint;
  std::string value;
  std::vector<Action> actions;
  bool leaf = true;
};

struct Element;

// Children drawn together, then composed with `opacity`, blurred by `blurRadius`, rotated by
// `rotationDegrees` about the centre of `bounds` and clipped to `clip`.
struct Group {
  std::vector<Element> children;
  Rect bounds;
  double opacity = 1;
  double blurRadius = 0;
  double rotationDegrees = 0;
  std::optional<Shape> clip;
};

struct Element {
  std::variant<Shape, TextRun, Image, Symbol, NameField, Group> content;
  // Feedback layers take no pointer hits.
  bool hitTransparent = false;
  // Hidden elements (and their children) have no accessibility node.
  bool accessibilityHidden = false;
  std::optional<AccessibilityNode> accessibility;
};

// Where a walkthrough anchor's highlighted view is, in canvas points; the walkthrough
// reads these through its anchor sink.
struct AnchorRect {
  std::string anchor;
  Rect rect;
};

struct CanvasScene {
  Size size;
  std::vector<Element> elements;
  std::vector<AnchorRect> anchors;
};

// Convenience builders: an element of one kind, framed as the canvas layers are.
Element shapeElement(Shape shape, bool hitTransparent = false);
Element textElement(TextRun text);
Element groupElement(Group group);

// A rectangle, a shape or an element drawn `factor` times as large about `anchor`: frames,
// corner radii, line widths and dashes, font sizes and blur all grow alike, so the drawing
// keeps its proportions.
Rect scaledRect(const Rect& rect, double factor, Point anchor = {0, 0});
Shape scaledShape(Shape shape, double factor, Point anchor = {0, 0});
Element scaledElement(Element element, double factor, Point anchor = {0, 0});

}  // namespace tessaloom::ui::canvas
