// The characters a page or folder name given by the owner or an AI client may not hold:
// control characters (general category Cc: C0, DEL and C1), the line and paragraph
// separators (U+2028, U+2029), the bidirectional embeddings, overrides and isolates
// (U+202A to U+202E, U+2066 to U+2069) and the noncharacters (U+FDD0 to U+FDEF, and
// U+FFFE and U+FFFF of every plane). Such a name would reach the phone and every label that
// shows it, where these characters break lines, cut the text short, turn it around or
// stand for nothing. Names read from the phone are kept as they are:
// the editor checks only a name that differs from the one already there.
#pragma once

#include <string_view>

namespace tessaloom::model {

// True when `name` holds a character no given name may hold.
bool hasDisallowedNameCharacters(std::string_view name);

}  // namespace tessaloom::model
