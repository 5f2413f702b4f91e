// A colour of the workspace chrome: sRGB components 0–255 and an opacity.
#pragma once

namespace tessaloom::ui::chrome {

struct ChromeColor {
  int red = 0;
  int green = 0;
  int blue = 0;
  double opacity = 1;
  bool operator==(const ChromeColor&) const = default;
};

// The dialog style's colours that the chrome shares.
namespace WorkspaceDialogStyle {
// The pale indigo of the sample indicator and the dialogs' tint.
inline constexpr ChromeColor paleIndigoColor{191, 198, 246};
// The pale grey of primary text and symbols.
inline constexpr ChromeColor paleGrayColor{240, 241, 245};
// The secondary text colour the application shares.
inline constexpr ChromeColor sharedColor{178, 182, 192};
// The dialog shell's rules.
inline constexpr ChromeColor hairlineColor{255, 255, 255, 0.1};
// The dialog shell's backdrop, from the top to the bottom.
inline constexpr ChromeColor backgroundGradientTop{27, 34, 50};
inline constexpr ChromeColor backgroundGradientMiddle{43, 49, 74};
inline constexpr ChromeColor backgroundGradientBottom{58, 62, 92};
}  // namespace WorkspaceDialogStyle

}  // namespace tessaloom::ui::chrome
