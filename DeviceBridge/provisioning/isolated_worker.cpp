/*
 * Runs one device call in a child process and carries its outcome back over two pipes. In the
 * worker, `isolated` puts the request into one pipe, spawns the child, reads one framed message
 * from the other and turns it into a result or an exception. In the child, child_main decodes the
 * request and device_worker makes the call and sends the message. A ChildSession owns the pipes
 * and the child, so its destructor does the cleanup on normal and failing paths alike. Much of the
 * code depends on which process still holds which pipe end.
 */
#include "DeviceBridge/provisioning/isolated_worker.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "DeviceBridge/customization/child_supervision.h"
#include "DeviceBridge/customization/read_failure.h"
#include "DeviceBridge/customization/source_provenance.h"
#include "DeviceBridge/provisioning/worker_messages.h"
#include "DeviceBridge/transport/transport_error.h"
#include "DeviceBridge/transport/usb_devices.h"
#include "platform/files/UniqueFd.h"
#include "platform/time/MonotonicClock.h"

namespace tessaloom::provisioning {

namespace {

using customization::ReadFailure;
using files::UniqueFd;

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// Close-on-exec keeps these ends out of a program that is started, except where its spawn options
// map them. A stray copy of a writing end in another process would hide the end of the pipe from
// its reader.
Pipe make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// A negative wait counts as 0, as the cast to unsigned would otherwise make it enormous. 200 ms
// gives 200'000'000.
uint64_t nanoseconds(std::chrono::milliseconds wait) {
  return wait.count() <= 0 ? 0 : static_cast<uint64_t>(wait.count()) * 1'000'000u;
}

// Puts the whole request frame into the pipe before the child starts, so the worker never
// waits on a child that does not read. A frame larger than the pipe holds first grows it.
void hand_over(const UniqueFd& pipe_end, const DeviceRequest& request) {
  const std::vector<uint8_t> frame = detail::framed(detail::encode_request(request));
  const int capacity = ::fcntl(pipe_end.get(), F_GETPIPE_SZ);
  // A failed size query (-1) also leads to the resize, so just a refused resize is reported. With
  // a pipe of 65536 bytes, a frame of 70000 bytes asks for 70000, which the kernel may round up.
  if (capacity < 0 || static_cast<size_t>(capacity) < frame.size()) {
    if (::fcntl(pipe_end.get(), F_SETPIPE_SZ, static_cast<int>(frame.size())) < 0)
      throw common::WorkerError(REQUEST_TOO_LARGE_MESSAGE);
  }
  detail::write_all(pipe_end.get(), frame);
}

// The pipes and the child of one call, cleaned up in a fixed order when it ends: the
// receiving end, the sending end, then (for a started child) up to `exit_wait` for it to
// exit and, if it is still alive, a kill and up to `kill_wait` more.
class ChildSession {
 public:
  explicit ChildSession(const IsolationOptions& options) : options_(options) {}
  ChildSession(const ChildSession&) = delete;
  ChildSession& operator=(const ChildSession&) = delete;

  // The pipes close before the wait, so a child blocked on one of them sees the end of its input
  // or a broken pipe and has a chance to exit by itself. The kill is for a child that is still
  // running after that.
  ~ChildSession() {
    message_.read.reset();
    message_.write.reset();
    request_.read.reset();
    request_.write.reset();
    // No child exists when making the pipes, handing over the request or the spawn itself threw.
    if (!child_) return;
    try {
      if (child_->wait_for(options_.exit_wait)) return;
      child_->kill();
      child_->wait_for(options_.kill_wait);
    } catch (...) {
      // Dropping the child below kills and reaps it all the same.
    }
  }

  Pipe message_;
  Pipe request_;
  // Empty until the spawn has succeeded; the destructor goes by this to know whether there is a
  // child to wait for.
  std::optional<process::ChildProcess> child_;

 private:
  // A reference, so the options must outlive the session. In `isolated` they do, being the
  // caller's while the session is a local.
  const IsolationOptions& options_;
};

// The native code a failure message carries: an integer, a truth value or a real.
common::NativeCode native_code_of(const plist::Value* value) {
  if (value == nullptr) return {};
  if (const bool* truth = value->asBoolean()) return *truth;
  if (const plist::Real* real = value->asReal()) return real->value;
  if (const plist::Integer* integer = value->asInteger()) {
    // An integer for which asInt64 gives nothing falls through and counts as no code.
    if (std::optional<int64_t> code = integer->asInt64()) return *code;
  }
  return {};
}

// Takes a code that is present: for std::monostate the last line would throw
// std::bad_variant_access, so failure_payload tests for it first.
plist::Value native_code_value(const common::NativeCode& code) {
  if (const int64_t* integer = std::get_if<int64_t>(&code)) return plist::Value::integer(*integer);
  if (const bool* truth = std::get_if<bool>(&code)) return plist::Value(*truth);
  return plist::Value::real(std::get<double>(code));
}

// The message's payload, or the failure it reports.
plist::Value answer_of(const DeviceMessage& message) {
  if (message.success) return message.payload;
  const plist::Dictionary* failure = message.payload.asDictionary();
  if (failure == nullptr) throw MalformedMessage(MESSAGE_MALFORMED_MESSAGE);
  // The entries are optional, unlike the dictionary itself. {"stage": 3, "nativeCode": true} is
  // still reported as a failure, with no stage, because 3 is not text, and with the code true.
  const plist::Value* stage = failure->find("stage");
  std::optional<std::string> stage_text;
  if (stage != nullptr && stage->asString() != nullptr) stage_text = *stage->asString();
  throw ReadFailure(USB_INSPECTION_FAILED_MESSAGE, customization::CATEGORY_TRANSPORT, stage_text,
                    native_code_of(failure->find("nativeCode")));
}

// Keeps the dictionary's order. One value that is not text refuses the whole map.
common::LibraryPaths library_paths(const plist::Dictionary& libraries) {
  common::LibraryPaths paths;
  for (const auto& [name, value] : libraries) {
    const std::string* path = value.asString();
    if (path == nullptr) throw common::WorkerError(LIBRARY_PATH_NOT_TEXT_MESSAGE);
    paths.emplace_back(name, *path);
  }
  return paths;
}

plist::Value device_call(const std::string& action, const std::optional<std::string>& identifier,
                         const plist::Dictionary& libraries, const DeviceCalls& calls) {
  // Converted ahead of the choice of action, so a bad path stops a discovery and an inspection
  // alike before a device call is made.
  const common::LibraryPaths paths = library_paths(libraries);
  if (action == DISCOVER_ACTION) {
    plist::Array identifiers;
    for (std::string& udid : calls.list_usb_devices(paths)) identifiers.push_back(plist::Value(std::move(udid)));
    return plist::Value(std::move(identifiers));
  }
  // A discovery has returned by now and ignores an identifier it was given; from here on one is
  // needed.
  if (!identifier) throw common::WorkerError(IDENTIFIER_MISSING_MESSAGE);
  return plist::Value(calls.inspect_usb_device(*identifier, paths));
}

// The frame is complete before its first byte is written. A result that cannot be encoded
// therefore throws while the pipe is still untouched, and device_worker can send a failure in its
// place.
void send(int fd, const DeviceMessage& message) {
  detail::write_all(fd, detail::framed(detail::encode_message(message)));
}

// {"stage", "nativeCode"} of a failure; none is left out.
plist::Dictionary failure_payload(const std::exception& error) {
  plist::Dictionary payload;
  // Another kind of exception leaves the dictionary empty and its text stays in the child;
  // answer_of then reports a failure with neither stage nor code.
  if (const auto* transport_error = dynamic_cast<const transport::TransportError*>(&error)) {
    payload.set("stage", plist::Value(transport_error->stage()));
    if (!std::holds_alternative<std::monostate>(transport_error->native_code()))
      payload.set("nativeCode", native_code_value(transport_error->native_code()));
  }
  return payload;
}

}  // namespace

process::SpawnOptions interpreter_child(const ChildEnds& ends, const std::string& worker_directory) {
  // The link names the program that is running now, so the child gets the same interpreter
  // whatever PATH would find.
  const std::string interpreter = std::filesystem::read_symlink("/proc/self/exe").string();
  process::SpawnOptions options;
  options.executable = interpreter;
  // With "-c" the interpreter sets sys.argv to ["-c", worker_directory], which is why the
  // bootstrap takes the directory with argv.pop(1).
  options.arguments = {interpreter, "-E", "-S", "-B", "-c", CHILD_BOOTSTRAP, worker_directory};
  for (const char* name : {"PATH", "LANG"}) {
    // An unset variable is left out, not passed on as empty text.
    if (const char* value = std::getenv(name)) options.environment.push_back(std::string(name) + "=" + value);
  }
  options.descriptors = {{ends.request, CHILD_REQUEST_FD}, {ends.message, CHILD_MESSAGE_FD}};
  return options;
}

plist::Value isolated(const std::string& action, const std::optional<std::string>& identifier,
                      const plist::Dictionary& libraries, const IsolationOptions& options) {
  // Declared first, so it is destroyed after the other locals, on a return as well as on a throw.
  ChildSession session(options);
  session.message_ = make_pipe();
  session.request_ = make_pipe();
  // The worker's process id travels with the request; the child uses it to find out whether that
  // worker is still its parent.
  hand_over(session.request_.write, DeviceRequest{action, identifier, libraries, ::getpid()});
  // The frame stays in the pipe for the child; with this end closed, a reader meets the end of the
  // pipe after it.
  session.request_.write.reset();

  const ChildEnds ends{session.request_.read.get(), session.message_.write.get()};
  const process::SpawnOptions spawn =
      options.child ? options.child(ends) : interpreter_child(ends, customization::module_directory());
  session.child_.emplace(process::ChildProcess::spawn(spawn));
  // From here the child's copies are its only ones: its end of the message pipe is seen
  // at once when it dies.
  session.message_.write.reset();
  session.request_.read.reset();

  std::optional<std::vector<uint8_t>> body;
  try {
    body = detail::read_frame(session.message_.read.get(), monotonic::deadlineAfter(nanoseconds(options.message_wait)));
  } catch (const EndOfMessages&) {
    // The pipe ended or failed before a whole frame came. A crash tells more than that, so
    // worker_crash is asked first, with exit_wait as its limit; if it finds none, the read's own
    // error goes on.
    if (std::optional<ReadFailure> crash = customization::worker_crash(*session.child_, options.exit_wait))
      throw *crash;
    throw;
  } catch (const std::system_error&) {
    if (std::optional<ReadFailure> crash = customization::worker_crash(*session.child_, options.exit_wait))
      throw *crash;
    throw;
  }
  // An empty body means that the deadline passed. The throw unwinds the session, whose destructor
  // deals with the child that is still running.
  if (!body) throw ReadFailure(READ_TIMED_OUT_MESSAGE, customization::CATEGORY_TIMEOUT);
  // The answer is built before the session ends, so a child that lingers after its message costs
  // time but not the result.
  return answer_of(detail::decode_message(*body));
}

DeviceCalls transport_device_calls() {
  return DeviceCalls{
      .list_usb_devices = [](const common::LibraryPaths& libraries) { return transport::list_usb_devices(libraries); },
      .inspect_usb_device =
          [](const std::string& udid, const common::LibraryPaths& libraries) {
            return transport::inspect_usb_device(udid, libraries);
          },
  };
}

void device_worker(int send_fd, const std::string& action, const std::optional<std::string>& identifier,
                   const plist::Dictionary& libraries, const DeviceCalls& calls) {
  // Takes the descriptor over before anything can throw, which is what closes it on every path.
  const UniqueFd sending(send_fd);
  try {
    plist::Value result =
        customization::silence_native_output([&] { return device_call(action, identifier, libraries, calls); });
    // Inside the try on purpose: a result that send cannot encode becomes a failure message.
    send(sending.get(), DeviceMessage{true, std::move(result)});
  } catch (const std::exception& error) {
    send(sending.get(), DeviceMessage{false, plist::Value(failure_payload(error))});
  }
}

void device_worker(int send_fd, const std::string& action, const std::optional<std::string>& identifier,
                   const plist::Dictionary& libraries) {
  device_worker(send_fd, action, identifier, libraries, transport_device_calls());
}

int child_main(int request_fd, int send_fd, const DeviceCalls& calls) {
  // Owned from the start, so that the worker sees the end of the message pipe even when the
  // request cannot be read.
  UniqueFd sending(send_fd);
  DeviceRequest request;
  try {
    const UniqueFd requests(request_fd);
    // Needs no deadline, because `isolated` has put the whole frame into the pipe before the child
    // starts.
    request = detail::decode_request(*detail::read_frame(requests.get(), std::nullopt));
  } catch (...) {
    return 1;
  }
  // Comes after the request, which holds the parent's id, and before the device is touched.
  customization::exit_when_orphaned(request.parent);
  try {
    // device_worker closes the descriptor itself. Without the release it would be closed a second
    // time here.
    device_worker(sending.release(), request.action, request.identifier, request.libraries, calls);
  } catch (...) {
    return 1;
  }
  return 0;
}

int child_main(int request_fd, int send_fd) { return child_main(request_fd, send_fd, transport_device_calls()); }

}  // namespace tessaloom::provisioning
