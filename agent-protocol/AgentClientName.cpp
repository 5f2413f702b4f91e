#include "agent-protocol/AgentClientName.h"

#include <utf8proc.h>

namespace tessaloom::agent {

std::string_view characterPrefix(std::string_view text, size_t characters) {
  if (characters == 0) return text.substr(0, 0);
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  size_t offset = 0;
  size_t count = 0;
  utf8proc_int32_t previous = -1;  // -1: no valid scalar before, so the next one starts a cluster
  utf8proc_int32_t state = 0;
  while (offset < text.size()) {
    utf8proc_int32_t scalar = -1;
    utf8proc_ssize_t length =
        utf8proc_iterate(bytes + offset, static_cast<utf8proc_ssize_t>(text.size() - offset), &scalar);
    bool startsCluster;
    if (length <= 0) {  // an invalid byte: a character of its own, and so is whatever follows it
      length = 1;
      scalar = -1;
      startsCluster = true;
    } else {
      startsCluster = previous < 0 || utf8proc_grapheme_break_stateful(previous, scalar, &state);
    }
    if (startsCluster) {
      if (count == characters) break;
      ++count;
    }
    if (scalar < 0) state = 0;
    previous = scalar;
    offset += static_cast<size_t>(length);
  }
  return text.substr(0, offset);
}

bool clientNameFits(std::string_view name) {
  return characterPrefix(name, kMaxClientNameCharacters).size() == name.size();
}

}  // namespace tessaloom::agent
