// Byte framing of the emulated phone's sockets: the usbmux packet header and the 4-byte
// big-endian length that lockdown and the device services put before each property list.
// Every read is bounded; a peer that closes or announces an oversized message ends its
// connection (one that stalls holds only its own connection's thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tessaloom::testing::device_emulator {

// Largest property list accepted or sent on any emulated socket.
inline constexpr size_t MAX_MESSAGE_BYTES = 16 * 1024 * 1024;

// The usbmux header: total length (header included), protocol version, message type and
// tag, each a little-endian 32-bit word.
struct UsbmuxHeader {
  uint32_t length = 0;
  uint32_t version = 0;
  uint32_t message = 0;
  uint32_t tag = 0;
};
inline constexpr size_t USBMUX_HEADER_BYTES = 16;
inline constexpr uint32_t USBMUX_VERSION_PLIST = 1;
inline constexpr uint32_t USBMUX_MESSAGE_PLIST = 8;

// Reads exactly `size` bytes; false on end of stream or error.
bool readExact(int fd, uint8_t* out, size_t size);
// Writes all bytes; false on error (a closed peer included, without SIGPIPE).
bool writeAll(int fd, const uint8_t* bytes, size_t size);

// One usbmux packet: header and payload. Nothing when the stream ends or the header
// announces less than a header or more than MAX_MESSAGE_BYTES.
struct UsbmuxPacket {
  UsbmuxHeader header;
  std::vector<uint8_t> payload;
};
std::optional<UsbmuxPacket> readUsbmuxPacket(int fd);
bool writeUsbmuxPacket(int fd, uint32_t tag, const std::vector<uint8_t>& payload);

// One length-prefixed message (4-byte big-endian length, then the bytes).
std::optional<std::vector<uint8_t>> readLengthPrefixed(int fd);
bool writeLengthPrefixed(int fd, const std::vector<uint8_t>& payload);

// The same from any stream (a TLS session, say): `readExact` fills exactly the bytes asked
// for, or answers false on end of stream or error.
using ExactReader = std::function<bool(uint8_t* out, size_t size)>;
std::optional<std::vector<uint8_t>> readLengthPrefixed(const ExactReader& readExact);
// `payload` with its length before it; none when it is over MAX_MESSAGE_BYTES.
std::optional<std::vector<uint8_t>> lengthPrefixed(const std::vector<uint8_t>& payload);

}  // namespace tessaloom::testing::device_emulator
