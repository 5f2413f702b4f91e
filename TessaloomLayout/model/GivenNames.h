// The characters a page or folder name given by the owner or an AI client may not hold:
// control characters (general category Cc: C0, DEL and C1) and the bidirectional
// embeddings, overrides and isolates (U+202A to U+202E, U+2066 to U+2069). Such a name
// would reach the phone and every label that shows it, where these characters break lines,
// cut the text short or turn it around. Names read from the phone are kept as they are:
// the editor checks only a name that differs from the one already there.
#pragma once

#include <string_view>

namespace tessaloom::model {

// True when `name` holds a character no given name may hold.
bool hasDisallowedNameCharacters(std::string_view name);

}  // namespace tessaloom::model
