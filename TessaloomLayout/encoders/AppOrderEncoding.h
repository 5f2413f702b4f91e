// Small helpers shared by the steps of the app-order encoding; not part of its interface.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "TessaloomLayout/encoders/AppOrderLayoutEncoder.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"

namespace tessaloom::encoders::AppOrderLayoutEncoder::detail {

using ErrorCase = AppOrderLayoutEncoderErrorCase;

[[noreturn]] inline void fail(ErrorCase errorCase) { throw AppOrderLayoutEncoderError(errorCase); }

// Whether two captured property lists hold the same content. Both sides must have a
// canonical form (empty data has none); identical bytes are canonicalised once. Throws
// as canonicalizePropertyListData.
inline bool sameCanonical(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  const std::vector<uint8_t> formA = model::canonicalizePropertyListData(a);
  if (a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin())) return true;
  return formA == model::canonicalizePropertyListData(b);
}

}  // namespace tessaloom::encoders::AppOrderLayoutEncoder::detail
