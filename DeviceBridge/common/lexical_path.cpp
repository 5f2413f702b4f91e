/*
 * Splits path text once into components and rebuilds the normal form from them; parent and name
 * then work from that stored list, so "a/.." has parent "a".
 */
#include "DeviceBridge/common/lexical_path.h"

#include <algorithm>

namespace tessaloom::common {

namespace {

std::string joined(std::string_view root, const std::vector<std::string>& parts, size_t count) {
  std::string out(root);
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  // Empty text and "." leave neither root nor components, and both become ".".
  return out.empty() ? std::string(".") : out;
}

std::string_view rootOf(std::string_view text) {
  // Three or more leading slashes fall through to a single one: "///a" becomes "/a".
  if (text.starts_with("//") && !text.starts_with("///")) return "//";
  if (text.starts_with("/")) return "/";
  return "";
}

}  // namespace

LexicalPath::LexicalPath(std::string_view text) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = text.substr(start, end - start);
    // Doubled and trailing slashes yield empty parts, so "a//./b/" keeps only "a" and "b".
    if (!part.empty() && part != ".") components_.emplace_back(part);
    start = end + 1;
  }
  normal_ = joined(rootOf(text), components_, components_.size());
}

bool LexicalPath::has_parent_reference() const {
  return std::find(components_.begin(), components_.end(), "..") != components_.end();
}

std::string LexicalPath::parent() const {
  std::string_view root = rootOf(normal_);
  // Without components a path is its own parent, which also keeps the count below from wrapping.
  if (components_.empty()) return normal_;
  return joined(root, components_, components_.size() - 1);
}

std::string LexicalPath::name() const { return components_.empty() ? std::string() : components_.back(); }

}  // namespace tessaloom::common
