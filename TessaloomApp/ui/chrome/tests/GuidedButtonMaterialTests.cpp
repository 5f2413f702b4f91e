/*
 * Checks the colours and opacities guidedButtonMaterialLayers gives for a button's base, highlight
 * and two borders. The first test leaves the highlight share out, so the highlighted flag alone
 * decides between the two resting looks. The second passes a share and follows the opacities
 * between those looks.
 */
#include <gtest/gtest.h>

#include <vector>

#include "TessaloomApp/ui/chrome/GuidedButtonMaterial.h"

namespace tessaloom::ui::chrome {
namespace {

// A neutral look keeps the same six colours in both states and only opacities change: the
// highlight's two fills and its border appear as the plain border goes to 0. The base is the same
// either way.
TEST(GuidedButtonMaterial, LayersPerNeutralLookAndHighlight) {
  using Neutral = GuidedButtonMaterial::Neutral;
  struct Case {
    const char* name;
    Neutral neutral;
    bool highlighted;
    GuidedButtonMaterialLayers expected;
  };
  const std::vector<Case> cases = {
      {"toolbar",
       Neutral::toolbar,
       false,
       {{33, 43, 61}, {41, 51, 72}, {87, 85, 119, 0}, {104, 101, 143, 0}, {104, 120, 153, 0.42}, {166, 157, 200, 0}}},
      {"toolbar highlighted",
       Neutral::toolbar,
       true,
       {{33, 43, 61}, {41, 51, 72}, {87, 85, 119}, {104, 101, 143}, {104, 120, 153, 0}, {166, 157, 200, 0.36}}},
      {"sync",
       Neutral::sync,
       false,
       {{89, 101, 139, 0.38},
        {89, 101, 139, 0.38},
        {106, 116, 181, 0},
        {126, 136, 199, 0},
        {255, 255, 255, 0.13},
        {169, 180, 224, 0}}},
      {"sync highlighted",
       Neutral::sync,
       true,
       {{89, 101, 139, 0.38},
        {89, 101, 139, 0.38},
        {106, 116, 181},
        {126, 136, 199},
        {255, 255, 255, 0},
        {169, 180, 224, 0.18}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(guidedButtonMaterialLayers({test.highlighted, test.neutral, 21, canvas::CornerStyle::continuous}),
              test.expected);
  }
}

// A share that is passed in overrides the flag: "toolbar half out" is not highlighted, yet shows
// half the highlight. At 0.25 the toolbar's plain border has 0.42 × 0.75 = 0.315 and the
// highlight's border 0.36 × 0.25 = 0.09. Shares are held to 0 … 1, so 1.5 counts as 1 and -1 as 0.
TEST(GuidedButtonMaterial, AFadeShowsTheHighlightByItsShareAndThePlainBorderByTheRest) {
  using Neutral = GuidedButtonMaterial::Neutral;
  struct Case {
    const char* name;
    Neutral neutral;
    bool highlighted;
    double highlight;
    double highlightFill;
    double plainBorder;
    double highlightBorder;
  };
  const std::vector<Case> cases = {
      {"toolbar a quarter in", Neutral::toolbar, true, 0.25, 0.25, 0.42 * 0.75, 0.36 * 0.25},
      {"toolbar half out", Neutral::toolbar, false, 0.5, 0.5, 0.21, 0.18},
      {"sync three quarters in", Neutral::sync, true, 0.75, 0.75, 0.13 * 0.25, 0.18 * 0.75},
      {"beyond the end", Neutral::sync, true, 1.5, 1, 0, 0.18},
      {"before the start", Neutral::toolbar, false, -1, 0, 0.42, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const GuidedButtonMaterialLayers layers = guidedButtonMaterialLayers(
        {test.highlighted, test.neutral, 10, canvas::CornerStyle::continuous}, test.highlight);
    EXPECT_DOUBLE_EQ(layers.highlightTop.opacity, test.highlightFill);
    EXPECT_DOUBLE_EQ(layers.highlightBottom.opacity, test.highlightFill);
    EXPECT_DOUBLE_EQ(layers.plainBorder.opacity, test.plainBorder);
    EXPECT_DOUBLE_EQ(layers.highlightBorder.opacity, test.highlightBorder);
    // The base never fades.
    EXPECT_EQ(layers.baseTop, guidedButtonMaterialLayers({false, test.neutral, 10}).baseTop);
  }
}

}  // namespace
}  // namespace tessaloom::ui::chrome
