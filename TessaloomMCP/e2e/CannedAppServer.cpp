// A stand-in for the running application in the end-to-end test: serves the agent socket
// with fixed replies until its standard input closes. Prints "ready" once it listens.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "agent-protocol/AgentEndpoint.h"
#include "agent-protocol/AgentIPCError.h"
#include "agent-protocol/AgentIPCServer.h"
#include "agent-protocol/JSONValue.h"

using tessaloom::agent::AgentIPCServer;
using tessaloom::agent::JSONValue;

namespace {

// A 1 × 1 transparent PNG.
constexpr const char* kPixel =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

// Chooses by tool name alone, since the handler in main drops the arguments. Both known tools
// report the same session and revision 3, so their replies agree with each other.
JSONValue cannedReply(const std::string& tool) {
  if (tool == "get_status") {
    return JSONValue::parse(R"({"sessionID":"e2e-session","revision":3,"accessEnabled":true,"phase":"ready"})");
  }
  // An entry without image data sits between two with it, so a reader that pairs pictures with
  // entries by position would go wrong here.
  if (tool == "get_icons") {
    const std::string pixel = kPixel;
    return JSONValue::parse(R"({"sessionID":"e2e-session","revision":3,"icons":[)"
                            R"({"appID":"com.example.mail","status":"available","mimeType":"image/png","base64":")" +
                            pixel +
                            R"("},{"appID":"com.example.gone","status":"missing"},)"
                            R"({"appID":"com.example.maps","status":"available","mimeType":"image/png","base64":")" +
                            pixel + R"("}]})");
  }
  // Unknown tools get an error as an ordinary reply value, so the request is still answered.
  return tessaloom::agent::makeAgentError("UNSUPPORTED", "The test server knows only get_status and get_icons.", false,
                                          "Call get_status.");
}

}  // namespace

int main() {
  // The first callback approves whoever connects, so no one has to confirm access during the test.
  auto server = AgentIPCServer::create(
      tessaloom::agent::AgentEndpoint::directory(), [](std::string, std::function<void(bool)> reply) { reply(true); },
      [](std::string tool, JSONValue, std::function<void(JSONValue)> reply) { reply(cannedReply(tool)); },
      std::chrono::seconds(10));
  try {
    server->start();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "canned app server: %s\n", error.what());
    return 1;
  }
  std::printf("ready\n");
  // Printed only after start() has succeeded, and flushed because stdout to a pipe is buffered and
  // the line would otherwise wait until exit.
  std::fflush(stdout);
  char byte;
  // Input bytes are discarded; end of input or a read error ends the loop and leads to an orderly
  // stop.
  while (::read(0, &byte, 1) > 0) {
  }
  server->stop();
  return 0;
}
