// A device child for the isolation tests: the provisioning child entry on descriptors 3
// and 4, with device calls scripted by its first argument in place of the device
// libraries. A second argument names a file that receives the child's process id first.
//
//   devices             discover lists "first" and "second"; an inspection answers the
//                       identifier, and the library paths joined with "|" as its model
//   transport-failure   every call fails at "lockdown connection" with code -17
//   other-failure       every call fails with an error that is not the transport's
//   chatty              the call writes to descriptors 1 and 2, then lists "quiet"
//   linger              as "devices", then the child does not exit
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "DeviceBridge/provisioning/isolated_worker.h"
#include "DeviceBridge/transport/transport_error.h"

using namespace tessaloom;

namespace {

std::string joined_paths(const common::LibraryPaths& libraries) {
  std::string out;
  for (const auto& [name, path] : libraries) out += (out.empty() ? "" : "|") + path;
  return out;
}

provisioning::DeviceCalls scripted(const std::string& behaviour) {
  provisioning::DeviceCalls calls;
  if (behaviour == "devices" || behaviour == "linger") {
    calls.list_usb_devices = [](const common::LibraryPaths&) { return std::vector<std::string>{"first", "second"}; };
    calls.inspect_usb_device = [](const std::string& udid, const common::LibraryPaths& libraries) {
      return plist::Dictionary{
          {"identifier", udid}, {"model", joined_paths(libraries)}, {"osVersion", "17.0"}, {"osBuild", "21A"}};
    };
  } else if (behaviour == "transport-failure" || behaviour == "other-failure") {
    const bool transport_failure = behaviour == "transport-failure";
    auto fail = [transport_failure] {
      if (transport_failure) throw transport::TransportError("Lockdown refused.", "lockdown connection", int64_t{-17});
      throw std::runtime_error("not the transport's");
    };
    calls.list_usb_devices = [fail](const common::LibraryPaths&) -> std::vector<std::string> {
      fail();
      return {};
    };
    calls.inspect_usb_device = [fail](const std::string&, const common::LibraryPaths&) -> plist::Dictionary {
      fail();
      return {};
    };
  } else if (behaviour == "chatty") {
    calls.list_usb_devices = [](const common::LibraryPaths&) {
      for (int fd : {1, 2}) {
        if (::write(fd, "native chatter\n", 15) != 15) throw std::runtime_error("write");
      }
      return std::vector<std::string>{"quiet"};
    };
  } else {
    throw std::invalid_argument("unknown behaviour " + behaviour);
  }
  return calls;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  const std::string behaviour = argv[1];
  if (argc > 2) std::ofstream(argv[2]) << ::getpid() << '\n';
  int status =
      provisioning::child_main(provisioning::CHILD_REQUEST_FD, provisioning::CHILD_MESSAGE_FD, scripted(behaviour));
  if (behaviour == "linger") {
    for (;;) ::pause();
  }
  return status;
}
