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
  prepared.from_xml = native.bind(native.plist_library(), "plist_from_xml",
                                  {NativeType::CHAR, NativeType::U32, NativeType::OUT}, NativeType::INT);
  prepared.setter = native.bind(native.device_library(), "sbservices_set_icon_state",
                                {NativeType::VOID, NativeType::VOID}, NativeType::INT);
  const std::vector<uint8_t> xml = common::plistlib::dumps(value, common::plistlib::Fmt::xml, true);
  prepared.xml.assign(xml.begin(), xml.end());
  return prepared;
}

void parse_prepared_xml(const PreparedWrite& prepared, transport::detail::VoidCell& parsed, const char* stage) {
  if (prepared.xml.size() > std::numeric_limits<uint32_t>::max())
    throw std::length_error("the XML is too long for the parser");
  transport::detail::checked(prepared.from_xml({prepared.xml, static_cast<uint32_t>(prepared.xml.size()), &parsed}),
                             stage);
}

}  // namespace tessaloom::gridscribe::detail
