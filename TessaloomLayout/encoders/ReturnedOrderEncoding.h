// Small helpers shared by the steps of the returned-order encoding; not part of its
// interface.
#pragma once

#include <new>
#include <span>
#include <string>
#include <vector>

#include "TessaloomLayout/encoders/ReturnedOrderDraftEncoder.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "platform/plist/PlistCodec.h"

namespace tessaloom::encoders::ReturnedOrderDraftEncoder::detail {

using ErrorCase = reading::ReturnedOrderDraftEncoderErrorCase;

[[noreturn]] inline void fail(ErrorCase errorCase) { throw reading::ReturnedOrderDraftEncoderError(errorCase); }

// Canonical equality of two captured property lists. Identical bytes hold the same list
// without being read again; empty bytes equal only empty bytes. Throws as
// canonicalizePropertyListData.
inline bool sameCanonical(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  if (a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin())) return true;
  if (a.empty() || b.empty()) return false;
  return model::canonicalizePropertyListData(a) == model::canonicalizePropertyListData(b);
}

// Reads a captured property list under the bounds of the canonical form (size, value
// count, depth) without building the canonical form itself. Throws plist::PlistError.
inline plist::Value readBounded(std::span<const uint8_t> data) {
  return plist::read(
      data, plist::ReadLimits::forInput(model::kCanonicalPropertyListMaxBytes, model::kCanonicalPropertyListMaxValues,
                                        model::kCanonicalPropertyListMaxDepth));
}

// The text key of the reading order: "app:", "folder:", "widget:" or "unknown:" and the id.
std::string readingKey(const model::Item& item);
// Placements sorted by row, column and reading key.
std::vector<model::Placement> inReadingOrder(const std::vector<model::Placement>& placements);

bool hasUnknownPlacement(const model::Page& page);

}  // namespace tessaloom::encoders::ReturnedOrderDraftEncoder::detail
