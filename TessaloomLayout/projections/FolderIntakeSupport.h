// Small helpers shared by the folder intake profile's files; not part of its interface.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "TessaloomLayout/editor/RicherLayoutDraftEncoderError.h"
#include "TessaloomLayout/encoders/ReturnedOrderEncoding.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::projections::FolderIntakeOnlyProjection::detail {

// The profile does not apply.
[[noreturn]] inline void refuse() {
  throw reading::DedicatedLayoutBridgeError(reading::DedicatedLayoutBridgeError::Case::collateralChange);
}
inline void require(bool holds) {
  if (!holds) refuse();
}

// The evaluation on the Apply path refuses.
[[noreturn]] inline void refuseArchive() {
  throw editor::RicherLayoutDraftEncoderError(editor::RicherLayoutDraftEncoderErrorCase::invalidArchive);
}
inline void requireArchive(bool holds) {
  if (!holds) refuseArchive();
}

// Reads outside bytes under the canonical form's bounds. Throws plist::PlistError.
inline plist::Value parse(std::span<const uint8_t> data) {
  return encoders::ReturnedOrderDraftEncoder::detail::readBounded(data);
}

// Equal canonical encodings. Identical values encode alike, so only one of them is
// encoded, for its errors. Throws the canonical encoder's error.
inline bool canonicallyEqual(const plist::Value& a, const plist::Value& b) {
  if (a == b) {
    static_cast<void>(model::encodeCanonicalPropertyList(a));
    return true;
  }
  return model::encodeCanonicalPropertyList(a) == model::encodeCanonicalPropertyList(b);
}

// Every element is an array.
inline bool isArrayOfArrays(const plist::Value& value) {
  const plist::Array* lists = value.asArray();
  if (!lists) return false;
  for (const plist::Value& list : *lists) {
    if (!list.isArray()) return false;
  }
  return true;
}

inline const std::string* stringAt(const plist::Dictionary& d, std::string_view key) {
  const plist::Value* value = d.find(key);
  return value ? value->asString() : nullptr;
}

}  // namespace tessaloom::projections::FolderIntakeOnlyProjection::detail
