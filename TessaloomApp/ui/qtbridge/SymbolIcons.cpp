/*
 * Keeps a table of SVG templates keyed by symbol name and paints one of them in a chosen colour. A
 * paint call looks the name up, copies the template, writes the colour and opacity into the copy,
 * parses the result and renders it into a centred square of the frame. Nothing is cached: each
 * call parses its SVG anew, and the table itself is constant. Both public functions go through the
 * same lookup, so they agree on which names exist.
 */
#include "TessaloomApp/ui/qtbridge/SymbolIcons.h"

#include <QByteArray>
#include <QSvgRenderer>
#include <algorithm>

namespace tessaloom::ui::qtbridge {

namespace {

// Each icon is drawn on a 24 x 24 grid; @FILL@ and @OPACITY@ are replaced by the colour.
struct SymbolSource {
  // Compared character for character with the name asked for, so case and dots count: "Plus" does
  // not find "plus".
  std::string_view name;
  // A null-terminated template, not yet valid as a drawing: the colour placeholders must be filled
  // in before it is parsed. It points to a string literal, so it lives as long as the program.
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
    {"exclamationmark.circle",
     R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">
<circle cx="12" cy="12" r="10" fill="none" stroke="@FILL@" stroke-opacity="@OPACITY@" stroke-width="1.8"/>
<g fill="@FILL@" fill-opacity="@OPACITY@">
<rect x="10.9" y="6" width="2.2" height="8.2" rx="1.1"/>
<circle cx="12" cy="17.3" r="1.35"/>
</g></svg>)"},
    {"checkmark.circle",
     R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">
<circle cx="12" cy="12" r="10" fill="none" stroke="@FILL@" stroke-opacity="@OPACITY@" stroke-width="1.8"/>
<path d="M7.3 12.4 L10.6 15.7 L16.8 8.6" fill="none" stroke="@FILL@" stroke-opacity="@OPACITY@" stroke-width="2.1" stroke-linecap="round" stroke-linejoin="round"/>
</svg>)"},
    {"checkmark.shield",
     R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">
<path d="M12 2.4 L19.6 5.3 C20 5.5 20.2 5.8 20.2 6.2 L20.2 11.6 C20.2 16.2 16.9 19.8 12 21.6 C7.1 19.8 3.8 16.2 3.8 11.6 L3.8 6.2 C3.8 5.8 4 5.5 4.4 5.3 Z" fill="none" stroke="@FILL@" stroke-opacity="@OPACITY@" stroke-width="1.8" stroke-linejoin="round"/>
<path d="M8.3 12 L11 14.7 L15.9 9.1" fill="none" stroke="@FILL@" stroke-opacity="@OPACITY@" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>
</svg>)"},
    {"exclamationmark.triangle",
     R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">
<path d="M12 2.8 C12.7 2.8 13.2 3.1 13.6 3.8 L22 18.8 C22.7 20.1 21.9 21.4 20.4 21.4 L3.6 21.4 C2.1 21.4 1.3 20.1 2 18.8 L10.4 3.8 C10.8 3.1 11.3 2.8 12 2.8 Z" fill="none" stroke="@FILL@" stroke-opacity="@OPACITY@" stroke-width="1.8" stroke-linejoin="round"/>
<g fill="@FILL@" fill-opacity="@OPACITY@">
<rect x="10.95" y="8.2" width="2.1" height="7" rx="1.05"/>
<circle cx="12" cy="18.1" r="1.3"/>
</g></svg>)"},
    {"iphone",
     R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">
<rect x="6.2" y="1.8" width="11.6" height="20.4" rx="2.6" fill="none" stroke="@FILL@" stroke-opacity="@OPACITY@" stroke-width="1.7"/>
<rect x="9.8" y="3.9" width="4.4" height="1.5" rx="0.75" fill="@FILL@" fill-opacity="@OPACITY@"/>
</svg>)"},
    {"checkmark",
     R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">
<path d="M4.5 12.8 L9.6 17.9 L19.5 6.3" fill="none" stroke="@FILL@" stroke-opacity="@OPACITY@" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/>
</svg>)"},
    {"clock.arrow.circlepath",
     R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">
<path d="M4.6 9.2 A8.2 8.2 0 1 1 4.1 14.4" fill="none" stroke="@FILL@" stroke-opacity="@OPACITY@" stroke-width="1.8" stroke-linecap="round"/>
<path d="M1.9 6.9 L4.6 10.1 L7.9 7.6" fill="none" stroke="@FILL@" stroke-opacity="@OPACITY@" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/>
<path d="M12.4 7.4 L12.4 12.6 L15.6 14.6" fill="none" stroke="@FILL@" stroke-opacity="@OPACITY@" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/>
</svg>)"},
    {"iphone.gen3.radiowaves.left.and.right",
     R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">
<rect x="8.4" y="2.6" width="7.2" height="18.8" rx="1.9" fill="none" stroke="@FILL@" stroke-opacity="@OPACITY@" stroke-width="1.6"/>
<g fill="none" stroke="@FILL@" stroke-opacity="@OPACITY@" stroke-width="1.6" stroke-linecap="round">
<line x1="10.9" y1="5.2" x2="13.1" y2="5.2"/>
<path d="M5.6 8.4 A5 5 0 0 0 5.6 15.6"/>
<path d="M3 6.2 A8 8 0 0 0 3 17.8"/>
<path d="M18.4 8.4 A5 5 0 0 1 18.4 15.6"/>
<path d="M21 6.2 A8 8 0 0 1 21 17.8"/>
</g>
<circle cx="12" cy="18.6" r="1.1" fill="@FILL@" fill-opacity="@OPACITY@"/>
</svg>)"},
    {"checkmark.circle.fill",
     R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">
<path fill="@FILL@" fill-opacity="@OPACITY@" fill-rule="evenodd" d="M12 2 A10 10 0 1 1 12 22 A10 10 0 1 1 12 2 Z M16.1 7.9 L10.6 14.2 L7.9 11.5 L6.4 13 L10.7 17.3 L17.7 9.3 Z"/>
</svg>)"},
    {"checkmark",
     R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">
<path d="M4.5 12.8 L9.6 17.8 L19.5 6.2" fill="none" stroke="@FILL@" stroke-opacity="@OPACITY@" stroke-width="2.8" stroke-linecap="round" stroke-linejoin="round"/>
</svg>)"},
    {"arrow.right",
     R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">
<g fill="none" stroke="@FILL@" stroke-opacity="@OPACITY@" stroke-width="2.6" stroke-linecap="round" stroke-linejoin="round">
<line x1="3.5" y1="12" x2="20" y2="12"/>
<path d="M13 5 L20 12 L13 19"/>
</g></svg>)"},
    {"arrow.left",
     R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">
<g fill="none" stroke="@FILL@" stroke-opacity="@OPACITY@" stroke-width="2.6" stroke-linecap="round" stroke-linejoin="round">
<line x1="20.5" y1="12" x2="4" y2="12"/>
<path d="M11 5 L4 12 L11 19"/>
</g></svg>)"},
    {"arrow.triangle.2.circlepath",
     R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">
<g fill="none" stroke="@FILL@" stroke-opacity="@OPACITY@" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">
<path d="M4.2 10.6 A8 8 0 0 1 18.6 7.4"/>
<path d="M19.8 13.4 A8 8 0 0 1 5.4 16.6"/>
</g>
<g fill="@FILL@" fill-opacity="@OPACITY@">
<path d="M20.6 3.4 L21 9.6 L15 8.4 Z"/>
<path d="M3.4 20.6 L3 14.4 L9 15.6 Z"/>
</g></svg>)"},
    {"lock.fill",
     R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">
<path d="M8 10.5 L8 7.6 A4 4 0 0 1 16 7.6 L16 10.5" fill="none" stroke="@FILL@" stroke-opacity="@OPACITY@" stroke-width="2.2"/>
<rect x="5" y="10" width="14" height="11.5" rx="2.2" fill="@FILL@" fill-opacity="@OPACITY@"/>
</svg>)"},
    {"iphone",
     R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">
<rect x="6.6" y="1.8" width="10.8" height="20.4" rx="2.6" fill="none" stroke="@FILL@" stroke-opacity="@OPACITY@" stroke-width="1.7"/>
<rect x="10" y="3.9" width="4" height="1.3" rx="0.65" fill="@FILL@" fill-opacity="@OPACITY@"/>
</svg>)"},
    {"hand.draw",
     R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">
<g fill="none" stroke="@FILL@" stroke-opacity="@OPACITY@" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round">
<path d="M10.8 13.2 V4.6 A1.5 1.5 0 0 1 13.8 4.6 V10.6 A1.4 1.4 0 0 1 16.6 10.6 V11.2 A1.4 1.4 0 0 1 19.4 11.2 V15.8 C19.4 19.2 16.9 21.6 13.6 21.6 H12.8 C10.8 21.6 9.4 20.7 8.3 19.1 L6.2 15.9 A1.4 1.4 0 0 1 8.5 14.3 Z"/>
<path d="M8.6 4.2 C7.2 3.8 6.3 4.8 5.6 6.1 C4.9 7.4 3.8 8 2.4 7.5"/>
</g></svg>)"},
    {"play.circle",
     R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">
<circle cx="12" cy="12" r="10" fill="none" stroke="@FILL@" stroke-opacity="@OPACITY@" stroke-width="1.8"/>
<path d="M10 8.1 L16 12 L10 15.9 Z" fill="@FILL@" fill-opacity="@OPACITY@" stroke="@FILL@" stroke-opacity="@OPACITY@" stroke-width="1.2" stroke-linejoin="round"/>
</svg>)"},
    {"play.circle.fill",
     R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">
<path fill="@FILL@" fill-opacity="@OPACITY@" fill-rule="evenodd" d="M12 2 A10 10 0 1 1 12 22 A10 10 0 1 1 12 2 Z M9.6 7.5 L16.6 12 L9.6 16.5 Z"/>
</svg>)"},
    {"pause.circle.fill",
     R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">
<path fill="@FILL@" fill-opacity="@OPACITY@" fill-rule="evenodd" d="M12 2 A10 10 0 1 1 12 22 A10 10 0 1 1 12 2 Z M8.7 7.6 H10.9 V16.4 H8.7 Z M13.1 7.6 H15.3 V16.4 H13.1 Z"/>
</svg>)"},
};

// Scans the table from the top and stops at the first entry with this name, so the order of
// entries decides if a name occurs more than once. The pointer returned leads into the constant
// table, so callers may keep it and never free it.
const SymbolSource* find(std::string_view name) {
  const auto* it = std::find_if(std::begin(kSymbols), std::end(kSymbols),
                                [&](const SymbolSource& symbol) { return symbol.name == name; });
  // The end of the table is not an entry and must not be read, so a miss becomes null, which both
  // callers test for.
  return it == std::end(kSymbols) ? nullptr : it;
}

}  // namespace

// Answers from the table alone, without parsing the SVG. paintSymbol can therefore still return
// false for a name accepted here, if the renderer rejects the finished text.
bool hasSymbol(std::string_view name) { return find(name) != nullptr; }

// Works on a private copy of the template and touches the painter only in the last step, so both
// ways of returning false leave the painter as it was.
bool paintSymbol(QPainter& painter, std::string_view name, const QRectF& frame, const QColor& color) {
  const SymbolSource* symbol = find(name);
  if (!symbol) return false;
  // QByteArray copies the template's characters, so the replacements below change this copy and
  // not the shared table, and the next call finds its placeholders intact.
  QByteArray svg(symbol->svg);
  // Replaces every occurrence, as a template may use the placeholder several times. HexRgb gives
  // "#rrggbb" without alpha, so half-transparent red becomes "#ff0000" here and its transparency
  // has to travel separately through the opacity placeholder.
  svg.replace("@FILL@", color.name(QColor::HexRgb).toLatin1());
  // Alpha as a fraction from 0 to 1 with four significant digits: an alpha of 128 out of 255 is
  // written as "0.502", and an opaque colour as "1". QByteArray::number writes a decimal point
  // whatever the user's locale, which SVG requires; a decimal comma would spoil the attribute.
  svg.replace("@OPACITY@", QByteArray::number(color.alphaF(), 'g', 4));
  // Parsing has to come after both replacements, since the renderer reads the text once, when it
  // is constructed.
  QSvgRenderer renderer(svg);
  // Text that did not load as SVG is reported like an unknown name, before anything is drawn.
  if (!renderer.isValid()) return false;
  // The shorter side limits the icon, so it never reaches beyond the frame in the longer
  // direction.
  const double side = std::min(frame.width(), frame.height());
  // Stepping back half a side from the centre gives the top left corner. A frame at (0, 0) of 40 x
  // 20 has side 20 and centre (20, 10), so the square starts at (10, 0) and leaves 10 free on the
  // left and on the right.
  const QRectF square(frame.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
  // The renderer stretches the viewBox to whatever rectangle it is given. Passing the raw frame
  // instead of the square would distort the icon in any frame that is not square itself.
  renderer.render(&painter, square);
  return true;
}

}  // namespace tessaloom::ui::qtbridge
