/*
 * Runs path texts through LexicalPath and checks the normal form, the parent and the last name of
 * each, then looks separately at parent references and at whether a path is absolute.
 */
#include <gtest/gtest.h>

#include "DeviceBridge/common/lexical_path.h"

namespace tessaloom::common {
namespace {

TEST(LexicalPath, NormalFormParentAndName) {
  struct Case {
    const char* text;
    const char* normal;
    const char* parent;
    const char* name;
  };
  const Case cases[] = {
      {"/a//b/./c/", "/a/b/c", "/a/b", "c"},
      {"//srv/x", "//srv/x", "//srv", "x"},
      {"///srv/x", "/srv/x", "/srv", "x"},
      {"/x", "/x", "/", "x"},
      {"/", "/", "/", ""},
      {"a/../b", "a/../b", "a/..", "b"},
      {"./a", "a", ".", "a"},
      {"", ".", ".", ""},
  };
  for (const Case& c : cases) {
    LexicalPath p(c.text);
    EXPECT_EQ(p.str(), c.normal) << c.text;
    EXPECT_EQ(p.parent(), c.parent) << c.text;
    EXPECT_EQ(p.name(), c.name) << c.text;
  }
  // Only a whole ".." component counts as a parent reference; a name such as "..b" does not.
  EXPECT_TRUE(LexicalPath("/a/../b").has_parent_reference());
  EXPECT_FALSE(LexicalPath("/a/..b").has_parent_reference());
  EXPECT_FALSE(LexicalPath("a/b").is_absolute());
}

}  // namespace
}  // namespace tessaloom::common
