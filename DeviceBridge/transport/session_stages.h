// The stage phrases of a device session's opening, from encoding the request to the
// metrics response, in the order the application lists them. Both workers report a failure
// at one of these stages in these words (the read worker's receipt, the apply worker's
// preflight failure record), each adding the stages of its own.
#pragma once

#include <array>
#include <string_view>

namespace tessaloom::transport {

inline constexpr std::array<std::string_view, 12> SESSION_OPENING_STAGES = {
    "plist serialization",      "existing pairing lookup",   "USB device selection",   "lockdown connection",
    "existing trusted session", "SpringBoard service start", "SpringBoard connection", "icon-state read",
    "metrics client creation",  "metrics request encoding",  "metrics request send",   "metrics response receive",
};

}  // namespace tessaloom::transport
