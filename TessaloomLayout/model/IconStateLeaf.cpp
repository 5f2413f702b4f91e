/*
 * Extracts an app's display identifier from one icon-state record, ruling out records by their
 * type keys before it looks at the identifier itself.
 */
#include "TessaloomLayout/model/IconStateLeaf.h"

namespace tessaloom::model::IconStateLeaf {

namespace {
// The limit is inclusive and counts bytes: 255 is accepted, 256 is refused.
constexpr size_t maximumIdentifierBytes = 255;
}  // namespace

std::optional<std::string> leafDescriptor(const plist::Value& leaf) {
  const plist::Dictionary* dictionary = leaf.asDictionary();
  if (!dictionary || dictionary->contains("listType")) return std::nullopt;
  // A missing "iconType" is acceptable, but one that is present and not text rules the leaf out.
  if (const plist::Value* iconType = dictionary->find("iconType")) {
    const std::string* type = iconType->asString();
    if (!type || *type != "app") return std::nullopt;
  }
  const plist::Value* identifier = dictionary->find("displayIdentifier");
  const std::string* text = identifier ? identifier->asString() : nullptr;
  if (!text || text->empty() || text->size() > maximumIdentifierBytes) return std::nullopt;
  return *text;
}

}  // namespace tessaloom::model::IconStateLeaf
