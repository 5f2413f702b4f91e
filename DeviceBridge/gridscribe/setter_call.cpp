#include "DeviceBridge/gridscribe/setter_call.h"

#include <limits>
#include <stdexcept>
#include <vector>

#include "DeviceBridge/common/plistlib.h"
#include "DeviceBridge/transport/checked.h"

namespace tessaloom::gridscribe::detail {

using transport::detail::NativeType;

PreparedWrite prepare_write(transport::NativeBridge& native, const plist::Value& value) {
  PreparedWrite prepared;
  prepared.from_bin = native.bind(native.plist_library(), "plist_from_bin",
                                  {NativeType::CHAR, NativeType::U32, NativeType::OUT}, NativeType::INT);
  prepared.setter = native.bind(native.device_library(), "sbservices_set_icon_state",
                                {NativeType::VOID, NativeType::VOID}, NativeType::INT);
  // The binary form: it carries every character a name on the phone can hold, which XML 1.0
  // cannot (most C0 controls).
  const std::vector<uint8_t> binary = common::plistlib::dumps(value, common::plistlib::Fmt::binary, true);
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
