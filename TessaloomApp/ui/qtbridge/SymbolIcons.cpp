#include "TessaloomApp/ui/qtbridge/SymbolIcons.h"

#include <QByteArray>
#include <QSvgRenderer>
#include <algorithm>

namespace tessaloom::ui::qtbridge {

namespace {

// Each icon is drawn on a 24 x 24 grid; @FILL@ and @OPACITY@ are replaced by the colour.
struct SymbolSource {
  std::string_view name;
  const char* svg;
};

constexpr SymbolSource kSymbols[] = {
    {"square.grid.2x2.fill",
     R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">
<g fill="@FILL@" fill-opacity="@OPACITY@">
<rect x="2" y="2" width="9" height="9" rx="2.4"/>
<rect x="13" y="2" width="9" height="9" rx="2.4"/>
<rect x="2" y="13" width="9" height="9" rx="2.4"/>
<rect x="13" y="13" width="9" height="9" rx="2.4"/>
</g></svg>)"},
    {"plus",
     R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">
<g fill="@FILL@" fill-opacity="@OPACITY@">
<rect x="10.6" y="2.5" width="2.8" height="19" rx="1.4"/>
<rect x="2.5" y="10.6" width="19" height="2.8" rx="1.4"/>
</g></svg>)"},
    {"chevron.left",
     R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">
<path d="M15.5 3.5 L7 12 L15.5 20.5" fill="none" stroke="@FILL@" stroke-opacity="@OPACITY@" stroke-width="2.8" stroke-linecap="round" stroke-linejoin="round"/>
</svg>)"},
    {"chevron.right",
     R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">
<path d="M8.5 3.5 L17 12 L8.5 20.5" fill="none" stroke="@FILL@" stroke-opacity="@OPACITY@" stroke-width="2.8" stroke-linecap="round" stroke-linejoin="round"/>
</svg>)"},
    {"info.circle",
     R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">
<circle cx="12" cy="12" r="10" fill="none" stroke="@FILL@" stroke-opacity="@OPACITY@" stroke-width="1.8"/>
<g fill="@FILL@" fill-opacity="@OPACITY@">
<circle cx="12" cy="7.4" r="1.35"/>
<rect x="10.9" y="10.2" width="2.2" height="7.6" rx="1.1"/>
</g></svg>)"},
};

const SymbolSource* find(std::string_view name) {
  const auto* it = std::find_if(std::begin(kSymbols), std::end(kSymbols),
                                [&](const SymbolSource& symbol) { return symbol.name == name; });
  return it == std::end(kSymbols) ? nullptr : it;
}

}  // namespace

bool hasSymbol(std::string_view name) { return find(name) != nullptr; }

bool paintSymbol(QPainter& painter, std::string_view name, const QRectF& frame, const QColor& color) {
  const SymbolSource* symbol = find(name);
  if (!symbol) return false;
  QByteArray svg(symbol->svg);
  svg.replace("@FILL@", color.name(QColor::HexRgb).toLatin1());
  svg.replace("@OPACITY@", QByteArray::number(color.alphaF(), 'g', 4));
  QSvgRenderer renderer(svg);
  if (!renderer.isValid()) return false;
  const double side = std::min(frame.width(), frame.height());
  const QRectF square(frame.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
  renderer.render(&painter, square);
  return true;
}

}  // namespace tessaloom::ui::qtbridge
