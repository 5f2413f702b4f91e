// The client name that a connection on the agent socket is authorized by: at most 128
// characters, counted as extended grapheme clusters.
#pragma once

#include <cstddef>
#include <string_view>

namespace tessaloom::agent {

inline constexpr size_t kMaxClientNameCharacters = 128;

// The first `characters` extended grapheme clusters of text (all of it when it has fewer).
// A byte that does not start a valid UTF-8 sequence counts as one character of its own.
std::string_view characterPrefix(std::string_view text, size_t characters);

// True when name has at most kMaxClientNameCharacters characters.
bool clientNameFits(std::string_view name);

}  // namespace tessaloom::agent
