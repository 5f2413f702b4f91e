// The JSON form of layouts and their parts. Objects carry their field names as keys,
// written in field order; readers accept any key order and ignore unknown keys. Byte
// strings are Base64 text, dates are seconds since 2001-01-01T00:00:00Z, absent
// optional values are left out (a null reads as absent).
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

#include "TessaloomLayout/model/Layout.h"
#include "platform/errors/DomainError.h"

namespace tessaloom::model {

// Decoding stops at the first key that is missing, null where a value is required, or
// of the wrong form; `key()` names it as a path such as "pages[1].placements[0].origin".
class LayoutDecodeError : public DomainError<> {
 public:
  explicit LayoutDecodeError(std::string key);
  const std::string& key() const { return key_; }
  // Names the key in a sentence: The layout could not be read at "<key>".
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  std::string description_;
  std::string key_;
};

// J is nlohmann::json (keys sorted when dumped) or nlohmann::ordered_json (field order).
template <class J>
J toJson(const Layout& layout);
template <class J>
J toJson(const AcquisitionProvenance& provenance);
template <class J>
J toJson(const Item& item);
template <class J>
J toJson(const Placement& placement);

template <class J>
Layout layoutFromJson(const J& json);
template <class J>
AcquisitionProvenance provenanceFromJson(const J& json);
template <class J>
Item itemFromJson(const J& json);
template <class J>
Placement placementFromJson(const J& json);

// Text forms. Encoding cannot fail; decoding throws LayoutDecodeError (key "" when the
// text is not JSON or not an object).
std::string encodeLayout(const Layout& layout, bool sortedKeys = false);
Layout decodeLayout(std::string_view json);

}  // namespace tessaloom::model
