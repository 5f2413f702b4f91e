// The one test of an identity text the apply worker's checks share: a non-empty string
// whose UTF-8 form is valid and at most 255 bytes long. Text that is not valid UTF-8 (an
// encoded surrogate included) cannot be encoded and fails like text that is too long.
#pragma once

#include <cstddef>
#include <string>

#include "platform/text/Utf16.h"

namespace tessaloom::gridcommit::detail {

inline constexpr size_t MAX_IDENTITY_BYTES = 255;

// False for a null pointer (a value that is not a string).
inline bool is_bounded_identity(const std::string* text) {
  return text != nullptr && !text->empty() && text->size() <= MAX_IDENTITY_BYTES && text::isValidUtf8(*text);
}

}  // namespace tessaloom::gridcommit::detail
