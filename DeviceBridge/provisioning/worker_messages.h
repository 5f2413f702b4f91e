// What the provisioning worker and its device child say to each other, over two one-way
// pipes: the request (what to do) goes to the child before it starts, the one message
// (what came of it) comes back.
//
// Each is one frame: four bytes of big-endian length, then a binary property list of
// that many bytes, at most MAX_FRAME_BYTES.
//
// - The request is a dictionary: "action" (text), "identifier" (text, absent for none),
//   "libraries" (the libraries map: a dictionary from each library name to its path, in
//   order, a path being text, or an empty array where the command line held the empty
//   list) and "parent" (the worker's process id).
// - The message is the pair [success, payload]: [true, result] with the transport
//   call's result unchanged, or [false, {"stage": S, "nativeCode": N}], where a stage or
//   native code that is none is left out of the dictionary.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "DeviceBridge/common/errors.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::provisioning {

// The largest request or message body.
inline constexpr size_t MAX_FRAME_BYTES = 1 << 20;

inline constexpr const char* MESSAGE_MISSING_MESSAGE = "The device worker ended without a message.";
inline constexpr const char* MESSAGE_MALFORMED_MESSAGE = "The device worker's message is malformed.";
inline constexpr const char* REQUEST_MALFORMED_MESSAGE = "The device worker's request is malformed.";

// The pipe reached its end before a whole frame had come.
class EndOfMessages : public common::WorkerError {
 public:
  EndOfMessages() : common::WorkerError(MESSAGE_MISSING_MESSAGE) {}
};

// A frame that is too long, or whose body is not the request or message it should be.
class MalformedMessage : public common::WorkerError {
 public:
  using common::WorkerError::WorkerError;
};

// What the worker asks of its device child.
struct DeviceRequest {
  std::string action;
  std::optional<std::string> identifier;
  plist::Dictionary libraries;
  pid_t parent = 0;
};

// What the child answers: the result, or the failure's stage and native code.
struct DeviceMessage {
  bool success = false;
  plist::Value payload;
};

namespace detail {

// The frames' bodies. Decoding throws MalformedMessage (REQUEST_MALFORMED_MESSAGE or
// MESSAGE_MALFORMED_MESSAGE); encoding throws what the property-list writer throws.
std::vector<uint8_t> encode_request(const DeviceRequest& request);
DeviceRequest decode_request(std::span<const uint8_t> body);
std::vector<uint8_t> encode_message(const DeviceMessage& message);
DeviceMessage decode_message(std::span<const uint8_t> body);

// The frame of `body`: its length, then the body. A body over MAX_FRAME_BYTES throws
// MalformedMessage.
std::vector<uint8_t> framed(std::span<const uint8_t> body);

// Writes all of `bytes` to `fd`; std::system_error when a write fails.
void write_all(int fd, std::span<const uint8_t> bytes);

// Reads one frame's body from `fd`. With a deadline (monotonic::nowNanoseconds' clock)
// every read waits for data only until then, and none is returned once it has passed
// before the whole frame came; without one, reads block. The end of the pipe before a
// whole frame throws EndOfMessages, a failing read std::system_error, a length over
// MAX_FRAME_BYTES MalformedMessage.
std::optional<std::vector<uint8_t>> read_frame(int fd, std::optional<uint64_t> deadline);

}  // namespace detail

}  // namespace tessaloom::provisioning
