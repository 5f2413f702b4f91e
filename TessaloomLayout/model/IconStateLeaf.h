// Reading the native icon-state records that the richer encoder writes and reads back.
#pragma once

#include <optional>
#include <string>

#include "platform/plist/PlistValue.h"

namespace tessaloom::model::IconStateLeaf {

// The display identifier of a plain app leaf: a dictionary without "listType", whose
// "iconType" (when present) is the text "app", with a "displayIdentifier" text of 1 to
// 255 UTF-8 bytes. None for every other leaf.
std::optional<std::string> leafDescriptor(const plist::Value& leaf);

}  // namespace tessaloom::model::IconStateLeaf
