/*
 * Collects the identifier from a pipe piece by piece, then validates and trims it, with one
 * message for every refusal.
 */
#include "DeviceBridge/customization/identifier_input.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "DeviceBridge/customization/read_failure.h"
#include "platform/text/Utf16.h"

namespace tessaloom::customization {
namespace {

bool is_ascii_space(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

std::string read_device_identifier(int fd) {
  std::string input;
  char buffer[512];
  for (;;) {
    ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) throw ProbeError(EXPLICIT_DEVICE_REQUIRED_MESSAGE);
    if (count == 0) break;
    input.append(buffer, static_cast<size_t>(count));
    // Checked after each piece, so the text never grows past 1024 + 512 bytes: exactly 1024 bytes
    // pass, while a third full piece makes 1536 and is refused.
    if (input.size() > IDENTIFIER_INPUT_MAXIMUM_BYTES) throw ProbeError(EXPLICIT_DEVICE_REQUIRED_MESSAGE);
  }
  // The limit and this check apply to the whole input, before white space is trimmed.
  if (!text::isValidUtf8(input)) throw ProbeError(EXPLICIT_DEVICE_REQUIRED_MESSAGE);
  std::string_view text = input;
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace tessaloom::customization
