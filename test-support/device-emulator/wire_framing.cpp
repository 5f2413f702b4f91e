/*
 * Turns byte streams into whole messages and back for two framings that differ in byte order and
 * in what the length counts: the usbmux length includes its own 16-byte header, the big-endian
 * prefix counts the payload alone. Both rest on readExact and writeAll, which hide short
 * transfers, and both check an announced length before allocating for it. A failed read may have
 * consumed part of a message, so the stream cannot be picked up again after it.
 */
#include "test-support/device-emulator/wire_framing.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tessaloom::testing::device_emulator {

namespace {

// Each byte is widened before its shift: left as a promoted int, a top byte of 0x80 or more would
// be shifted into the sign bit.
uint32_t littleEndian32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void putLittleEndian32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

bool readExact(int fd, uint8_t* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero is end of stream, which sets no errno, so the EINTR test above looks at negative
    // results only.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool writeAll(int fd, const uint8_t* bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    // send takes MSG_NOSIGNAL but works on sockets only, so fd must be one here, while readExact
    // takes other descriptors too.
    ssize_t n = ::send(fd, bytes + done, size - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::optional<UsbmuxPacket> readUsbmuxPacket(int fd) {
  uint8_t raw[USBMUX_HEADER_BYTES];
  if (!readExact(fd, raw, sizeof raw)) return std::nullopt;
  UsbmuxPacket packet;
  packet.header = {littleEndian32(raw), littleEndian32(raw + 4), littleEndian32(raw + 8), littleEndian32(raw + 12)};
  // The first test keeps the unsigned subtraction from wrapping. A length of 16 passes and gives
  // an empty payload; 15 is refused.
  if (packet.header.length < USBMUX_HEADER_BYTES || packet.header.length - USBMUX_HEADER_BYTES > MAX_MESSAGE_BYTES)
    return std::nullopt;
  packet.payload.resize(packet.header.length - USBMUX_HEADER_BYTES);
  if (!readExact(fd, packet.payload.data(), packet.payload.size())) return std::nullopt;
  return packet;
}

bool writeUsbmuxPacket(int fd, uint32_t tag, const std::vector<uint8_t>& payload) {
  if (payload.size() > MAX_MESSAGE_BYTES) return false;
  std::vector<uint8_t> out(USBMUX_HEADER_BYTES);
  putLittleEndian32(out.data(), static_cast<uint32_t>(USBMUX_HEADER_BYTES + payload.size()));
  putLittleEndian32(out.data() + 4, USBMUX_VERSION_PLIST);
  putLittleEndian32(out.data() + 8, USBMUX_MESSAGE_PLIST);
  putLittleEndian32(out.data() + 12, tag);
  out.insert(out.end(), payload.begin(), payload.end());
  return writeAll(fd, out.data(), out.size());
}

std::optional<std::vector<uint8_t>> readLengthPrefixed(int fd) {
  // The lambda selects the ExactReader overload below, so both kinds of stream share one parser.
  return readLengthPrefixed([fd](uint8_t* out, size_t size) { return readExact(fd, out, size); });
}

bool writeLengthPrefixed(int fd, const std::vector<uint8_t>& payload) {
  std::optional<std::vector<uint8_t>> out = lengthPrefixed(payload);
  return out && writeAll(fd, out->data(), out->size());
}

std::optional<std::vector<uint8_t>> readLengthPrefixed(const ExactReader& readExact) {
  uint8_t raw[4];
  if (!readExact(raw, sizeof raw)) return std::nullopt;
  // The bytes 00 00 01 02 give 1 * 256 + 2 = 258.
  uint32_t length = static_cast<uint32_t>(raw[0]) << 24 | static_cast<uint32_t>(raw[1]) << 16 |
                    static_cast<uint32_t>(raw[2]) << 8 | static_cast<uint32_t>(raw[3]);
  if (length == 0 || length > MAX_MESSAGE_BYTES) return std::nullopt;
  std::vector<uint8_t> bytes(length);
  if (!readExact(bytes.data(), bytes.size())) return std::nullopt;
  return bytes;
}

std::optional<std::vector<uint8_t>> lengthPrefixed(const std::vector<uint8_t>& payload) {
  if (payload.size() > MAX_MESSAGE_BYTES) return std::nullopt;
  auto length = static_cast<uint32_t>(payload.size());
  std::vector<uint8_t> out{static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                           static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

}  // namespace tessaloom::testing::device_emulator
