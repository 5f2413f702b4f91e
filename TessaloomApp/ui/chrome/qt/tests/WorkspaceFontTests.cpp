/*
 * Checks that the named workspace fonts are made once and have the expected size and weight, and
 * that fonts requested by size and weight equal the named ones. Identity is tested by comparing
 * addresses and content by comparing QFont values; the two must not be mixed up, since the
 * alternates differ in the first and agree in the second.
 */
#include <gtest/gtest.h>

#include <QFontInfo>
#include <functional>
#include <vector>

#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"

namespace tessaloom::ui::chrome {
namespace {

TEST(WorkspaceFont, EachNameIsOneSharedFontOfItsSizeAndWeight) {
  struct Case {
    const char* name;
    // A pointer to the accessor instead of the font itself, so that the loop can call it twice and
    // compare the addresses returned.
    const QFont& (*font)();
    int size;
    QFont::Weight weight;
  };
  const std::vector<Case> cases{
      {"medium22", &WorkspaceFont::medium22, 22, QFont::Medium},
      {"semibold22", &WorkspaceFont::semibold22, 22, QFont::DemiBold},
      {"medium18", &WorkspaceFont::medium18, 18, QFont::Medium},
      {"medium16", &WorkspaceFont::medium16, 16, QFont::Medium},
      {"semibold15", &WorkspaceFont::semibold15, 15, QFont::DemiBold},
      {"medium14", &WorkspaceFont::medium14, 14, QFont::Medium},
      {"medium14Alternate", &WorkspaceFont::medium14Alternate, 14, QFont::Medium},
      {"regular14", &WorkspaceFont::regular14, 14, QFont::Normal},
      {"medium13", &WorkspaceFont::medium13, 13, QFont::Medium},
      {"medium13Alternate", &WorkspaceFont::medium13Alternate, 13, QFont::Medium},
      {"semibold13", &WorkspaceFont::semibold13, 13, QFont::DemiBold},
      {"regular13", &WorkspaceFont::regular13, 13, QFont::Normal},
      {"regular12", &WorkspaceFont::regular12, 12, QFont::Normal},
      {"monospaced12", &WorkspaceFont::monospaced12, 12, QFont::Normal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QFont& font = c.font();
    EXPECT_EQ(&font, &c.font()) << "made once and kept";
    EXPECT_EQ(font.pixelSize(), c.size);
    EXPECT_EQ(font.weight(), c.weight);
    EXPECT_EQ(font.italic(), false);
  }
  // QFontInfo describes the font that was actually matched, not the one requested, so this needs
  // DejaVu Sans to be available where the test runs.
  EXPECT_EQ(QFontInfo(WorkspaceFont::regular13()).family(), QStringLiteral("DejaVu Sans"));
  EXPECT_TRUE(QFontInfo(WorkspaceFont::monospaced12()).fixedPitch());
  EXPECT_FALSE(QFontInfo(WorkspaceFont::regular12()).fixedPitch());
}

TEST(WorkspaceFont, AlternatesAreFontsOfTheirOwnWithTheSameMetrics) {
  struct Case {
    const char* name;
    // References, because a copy would have an address of its own and the identity check below
    // would prove nothing.
    const QFont& font;
    const QFont& alternate;
  };
  const std::vector<Case> cases{
      {"14-point medium", WorkspaceFont::medium14(), WorkspaceFont::medium14Alternate()},
      {"13-point medium", WorkspaceFont::medium13(), WorkspaceFont::medium13Alternate()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two separate objects with equal values: code can tell them apart by address while text looks
    // the same in both.
    EXPECT_NE(&c.font, &c.alternate);
    EXPECT_EQ(c.font, c.alternate);
  }
}

TEST(WorkspaceFont, SystemFontsOfAnySizeAndWeight) {
  EXPECT_EQ(WorkspaceFont::system(17, QFont::Bold).pixelSize(), 17);
  EXPECT_EQ(WorkspaceFont::system(17, QFont::Bold).weight(), QFont::Bold);
  // Asking by size and weight must give the same value as the named font; only equality is
  // expected here, not the same object.
  EXPECT_EQ(WorkspaceFont::system(13, QFont::Medium), WorkspaceFont::medium13());
  // No weight of its own: the regular one.
  EXPECT_EQ(WorkspaceFont::systemDefaultWeight(11).pixelSize(), 11);
  EXPECT_EQ(WorkspaceFont::systemDefaultWeight(11).weight(), QFont::Normal);
  EXPECT_EQ(WorkspaceFont::systemDefaultWeight(12), WorkspaceFont::regular12());
}

}  // namespace
}  // namespace tessaloom::ui::chrome
