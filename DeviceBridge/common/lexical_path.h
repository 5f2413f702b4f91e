// Paths as text, in lexical normal form: nothing is resolved against the file system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessaloom::common {

class LexicalPath {
 public:
  // Repeated slashes become one (a path that begins with exactly two slashes keeps
  // both), "." components and a trailing slash are dropped, ".." components stay.
  explicit LexicalPath(std::string_view text);

  const std::string& str() const noexcept { return normal_; }
  bool is_absolute() const noexcept { return !normal_.empty() && normal_.front() == '/'; }
  bool has_parent_reference() const;  // some component is ".."
  // Everything before the final component: "/" for a path directly under the root, "."
  // for a relative path of one component.
  std::string parent() const;
  // The final component; empty for "/".
  std::string name() const;

 private:
  std::string normal_;
  std::vector<std::string> components_;
};

}  // namespace tessaloom::common
