// The one colour type of the interface: an sRGB colour with 8-bit components and an
// opacity from 0 to 1. Nothing here knows Qt; qt/QtColor.h turns a colour into a QColor.
// The values the interface uses are roles in Palette.h.
#pragma once

#include <cstdint>

namespace tessaloom::ui::canvas {

struct Color {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  double opacity = 1;

  static constexpr Color rgb(uint32_t rrggbb, double opacity = 1) {
    return {static_cast<uint8_t>((rrggbb >> 16) & 0xFF), static_cast<uint8_t>((rrggbb >> 8) & 0xFF),
            static_cast<uint8_t>(rrggbb & 0xFF), opacity};
  }
  // With an 8-bit alpha (0-255), as style sheets and 8-bit pixels give it.
  static constexpr Color rgba8(uint8_t red, uint8_t green, uint8_t blue, int alpha) {
    return {red, green, blue, alpha / 255.0};
  }
  // From components on a 0-1 scale, rounded to the nearest 8-bit step.
  static Color unit(double red, double green, double blue, double opacity = 1);
  constexpr Color withOpacity(double value) const { return {red, green, blue, value}; }
  // The opacity clamped to 0-1 and rounded to the nearest of an 8-bit alpha's 256 steps.
  Color withByteOpacity() const;
  // The opacity as an 8-bit alpha, rounded to the nearest step.
  int alpha8() const;
  bool operator==(const Color&) const = default;
};

}  // namespace tessaloom::ui::canvas
