#include "DeviceBridge/gridscribe/setter_call.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "DeviceBridge/common/plistlib.h"
#include "DeviceBridge/transport/checked.h"

namespace tessaloom::gridscribe::detail {

using transport::detail::NativeType;

namespace {

// `value` with every date cut to the whole second at or before it, as the phone keeps them
// (and as an XML property list writes them).
plist::Value withWholeSecondDates(const plist::Value& value) {
  if (const plist::Date* date = value.asDate()) return plist::Value(plist::Date{std::floor(date->secondsSince2001)});
  if (const plist::Array* array = value.asArray()) {
    plist::Array whole;
    whole.reserve(array->size());
    for (const plist::Value& element : *array) whole.push_back(withWholeSecondDates(element));
    return plist::Value(std::move(whole));
  }
  if (const plist::Dictionary* dictionary = value.asDictionary()) {
    plist::Dictionary whole;
    for (const auto& [key, element] : *dictionary) whole.set(key, withWholeSecondDates(element));
    return plist::Value(std::move(whole));
  }
  return value;
}

}  // namespace

PreparedWrite prepare_write(transport::NativeBridge& native, const plist::Value& value) {
  PreparedWrite prepared;
  prepared.from_bin = native.bind(native.plist_library(), "plist_from_bin",
                                  {NativeType::CHAR, NativeType::U32, NativeType::OUT}, NativeType::INT);
  prepared.setter = native.bind(native.device_library(), "sbservices_set_icon_state",
                                {NativeType::VOID, NativeType::VOID}, NativeType::INT);
  // The binary form: it carries every character a name on the phone can hold, which XML 1.0
  // cannot (most C0 controls).
  const std::vector<uint8_t> binary =
      common::plistlib::dumps(withWholeSecondDates(value), common::plistlib::Fmt::binary, true);
  prepared.binary.assign(binary.begin(), binary.end());
  return prepared;
}

void parse_prepared_plist(const PreparedWrite& prepared, transport::detail::VoidCell& parsed, const char* stage) {
  if (prepared.binary.size() > std::numeric_limits<uint32_t>::max())
    throw std::length_error("the property list is too long for the parser");
  transport::detail::checked(
      prepared.from_bin({prepared.binary, static_cast<uint32_t>(prepared.binary.size()), &parsed}), stage);
}

}  // namespace tessaloom::gridscribe::detail
