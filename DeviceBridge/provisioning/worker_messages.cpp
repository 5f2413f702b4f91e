/*
 * Turns requests and results into binary property lists and moves them through file descriptors as
 * length-prefixed frames. A sender encodes a body, wraps it with framed and passes the frame to
 * write_all; a receiver takes the body from read_frame and gives it to the matching decoder. The
 * functions share no state beyond the descriptor's position. A read_frame that gives up at its
 * deadline may already have consumed part of a frame, so the next read would not start at a frame
 * boundary.
 */
#include "DeviceBridge/provisioning/worker_messages.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>

#include "platform/plist/PlistCodec.h"
#include "platform/time/MonotonicClock.h"

namespace tessaloom::provisioning::detail {

namespace {

constexpr size_t LENGTH_BYTES = 4;

// Bounds for reading one body: its size, and far more values and depth than a request
// or a device result holds.
plist::ReadLimits body_limits() { return plist::ReadLimits::forInput(MAX_FRAME_BYTES, 100'000, 32); }

// Only property-list errors become MalformedMessage, carrying the caller's text so that a bad
// request and a bad message stay distinguishable; other exceptions pass through.
plist::Value read_body(std::span<const uint8_t> body, const char* refusal) {
  try {
    return plist::readBinary(body, body_limits());
  } catch (const plist::PlistError&) {
    throw MalformedMessage(refusal);
  }
}

// Null both for a missing key and for a value that is not text, so one check covers both.
const std::string* text_member(const plist::Dictionary& dictionary, std::string_view key) {
  const plist::Value* value = dictionary.find(key);
  return value ? value->asString() : nullptr;
}

// Waits until `fd` has data or its end, or the deadline passes (false).
bool readable_before(int fd, uint64_t deadline) {
  for (;;) {
    const uint64_t now = monotonic::nowNanoseconds();
    // Clamped to zero because the unsigned subtraction would wrap to a huge wait once the deadline
    // has passed.
    const uint64_t left = now >= deadline ? 0 : deadline - now;
    // Rounded up, so a wait never ends before its deadline.
    const uint64_t left_ms = std::min<uint64_t>((left + 999'999u) / 1'000'000u, std::numeric_limits<int>::max());
    pollfd watched{.fd = fd, .events = POLLIN, .revents = 0};
    // With nothing left the timeout is 0, so data already waiting is still accepted after the
    // deadline. One nanosecond left becomes a 1 ms wait.
    int ready = ::poll(&watched, 1, static_cast<int>(left_ms));
    // Also true for a hang-up or error that poll reports unasked; the read that follows tells
    // which it is.
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "poll");
    // A timeout with time left at the last clock reading goes round again, as does an interrupted
    // poll, each with a freshly computed wait.
    if (ready == 0 && left == 0) return false;
  }
}

// Reads exactly `out.size()` bytes; false when the deadline passed first.
bool read_exact(int fd, std::span<uint8_t> out, std::optional<uint64_t> deadline) {
  size_t done = 0;
  while (done < out.size()) {
    // The deadline is absolute, so bytes that trickle in do not extend it.
    if (deadline && !readable_before(fd, *deadline)) return false;
    ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "read");
    }
    // The loop runs only while bytes are missing, so an end here always cuts a frame short.
    if (n == 0) throw EndOfMessages();
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::vector<uint8_t> encode_request(const DeviceRequest& request) {
  plist::Dictionary body;
  body.set("action", plist::Value(request.action));
  if (request.identifier) body.set("identifier", plist::Value(*request.identifier));
  body.set("libraries", plist::Value(request.libraries));
  body.set("parent", plist::Value::integer(request.parent));
  return plist::writeBinary(plist::Value(std::move(body)));
}

DeviceRequest decode_request(std::span<const uint8_t> body) {
  const plist::Value value = read_body(body, REQUEST_MALFORMED_MESSAGE);
  const plist::Dictionary* fields = value.asDictionary();
  if (fields == nullptr) throw MalformedMessage(REQUEST_MALFORMED_MESSAGE);
  const std::string* action = text_member(*fields, "action");
  const plist::Value* identifier = fields->find("identifier");
  const plist::Value* libraries = fields->find("libraries");
  const plist::Value* parent = fields->find("parent");
  const plist::Integer* pid = parent ? parent->asInteger() : nullptr;
  // 0 for a missing parent or one beyond int64, refused with the other bad values.
  const int64_t pid_value = pid ? pid->asInt64().value_or(0) : 0;
  // The range check must come before the cast to pid_t: with a 32-bit pid_t, 2147483648 would
  // otherwise turn negative. An absent identifier is accepted, but one of another type is refused.
  if (action == nullptr || (identifier != nullptr && !identifier->isString()) || libraries == nullptr ||
      !libraries->isDictionary() || pid_value <= 0 || pid_value > std::numeric_limits<pid_t>::max())
    throw MalformedMessage(REQUEST_MALFORMED_MESSAGE);
  DeviceRequest request;
  request.action = *action;
  if (identifier != nullptr) request.identifier = *identifier->asString();
  request.libraries = *libraries->asDictionary();
  request.parent = static_cast<pid_t>(pid_value);
  return request;
}

std::vector<uint8_t> encode_message(const DeviceMessage& message) {
  return plist::writeBinary(plist::Value(plist::Array{plist::Value(message.success), message.payload}));
}

DeviceMessage decode_message(std::span<const uint8_t> body) {
  const plist::Value value = read_body(body, MESSAGE_MALFORMED_MESSAGE);
  const plist::Array* pair = value.asArray();
  // The size is tested before either element is indexed; the payload's kind is left to the caller.
  if (pair == nullptr || pair->size() != 2 || !(*pair)[0].isBoolean())
    throw MalformedMessage(MESSAGE_MALFORMED_MESSAGE);
  return DeviceMessage{*(*pair)[0].asBoolean(), (*pair)[1]};
}

std::vector<uint8_t> framed(std::span<const uint8_t> body) {
  if (body.size() > MAX_FRAME_BYTES) throw MalformedMessage(MESSAGE_MALFORMED_MESSAGE);
  std::vector<uint8_t> frame(LENGTH_BYTES + body.size());
  const auto length = static_cast<uint32_t>(body.size());
  // Most significant byte first, with shifts of 24, 16, 8 and 0: a 300-byte body gets the header
  // 0, 0, 1, 44.
  for (size_t i = 0; i < LENGTH_BYTES; ++i) frame[i] = static_cast<uint8_t>(length >> (8 * (LENGTH_BYTES - 1 - i)));
  std::copy(body.begin(), body.end(), frame.begin() + LENGTH_BYTES);
  return frame;
}

void write_all(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part of the bytes, so each pass continues from what was accepted.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "write");
    }
    done += static_cast<size_t>(n);
  }
}

std::optional<std::vector<uint8_t>> read_frame(int fd, std::optional<uint64_t> deadline) {
  uint8_t header[LENGTH_BYTES];
  if (!read_exact(fd, header, deadline)) return std::nullopt;
  uint32_t length = 0;
  for (uint8_t byte : header) length = (length << 8) | byte;
  // Checked before the allocation, so a corrupt header cannot ask for more than 1 MiB.
  if (length > MAX_FRAME_BYTES) throw MalformedMessage(MESSAGE_MALFORMED_MESSAGE);
  std::vector<uint8_t> body(length);
  // Header and body share one deadline. A zero length returns an empty body without another wait,
  // which differs from none.
  if (!read_exact(fd, body, deadline)) return std::nullopt;
  return body;
}

}  // namespace tessaloom::provisioning::detail
