#include "DeviceBridge/gridcommit/entry/run_flow.h"

#include <optional>
#include <ostream>

#include "DeviceBridge/common/errors.h"
#include "DeviceBridge/common/plain_equal.h"
#include "DeviceBridge/gridcommit/entry/apply_action.h"
#include "DeviceBridge/gridcommit/entry/device_observation.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/entry/private_files.h"
#include "DeviceBridge/gridcommit/entry/response_file.h"
#include "DeviceBridge/gridcommit/entry/responses.h"
#include "platform/files/UniqueFd.h"

namespace tessaloom::gridcommit {

namespace {

// An option's value as text. Only "--option=--" leaves something else (an empty list),
// which no path or file name can be.
const std::string& text(const common::argparse::Value& value) {
  if (const auto* s = std::get_if<std::string>(&value)) return *s;
  throw ApplyBridgeError("Command-line arguments are invalid.");
}

bool plainEquals(const plist::Value* value, const plist::Value& expected) {
  return value && common::plain_equal(*value, expected);
}

// A read request holds exactly "schemaVersion" and "action", its version the integer 1.
void checkReadSchema(const plist::Dictionary& request) {
  NameSet keys;
  for (const auto& [key, value] : request) keys.insert(key);
  const plist::Value* version = request.find("schemaVersion");
  const plist::Integer* number = version ? version->asInteger() : nullptr;
  if (keys != READ_REQUEST_KEYS || !number || *number != plist::Integer::fromSigned(1))
    throw ApplyBridgeError("The read request has an unsupported schema.");
}

// A run succeeds only when the setter was dispatched and answered 0.
bool applySucceeded(const plist::Dictionary& response) {
  const plist::Value* writeInvoked = response.find("writeInvoked");
  return plainEquals(response.find("status"), plist::Value("setter-dispatched")) && writeInvoked &&
         writeInvoked->asBoolean() && *writeInvoked->asBoolean() &&
         plainEquals(response.find("sendReturnCode"), plist::Value::integer(0));
}

}  // namespace

RunActions default_run_actions() {
  // Both actions reach the phone through the transport module's read and, for the Apply,
  // gridscribe's guarded session on the real device libraries.
  RunActions actions;
  actions.read_action = [](const std::string& udid, const std::string& model, const std::string& os_version,
                           const LibraryPaths& libraries) { return read_action(udid, model, os_version, libraries); };
  actions.apply_action = [](const plist::Dictionary& request, const std::string& udid, const std::string& model,
                            const std::string& os_version, const LibraryPaths& libraries,
                            common::Invocation& invocation, bool authored_target_apply_profile) {
    ApplyActionOptions options;
    options.invocation = &invocation;
    options.authored_target_apply_profile = authored_target_apply_profile;
    return apply_action(plist::Value(request), udid, model, os_version, libraries, options);
  };
  return actions;
}

int main(const std::vector<std::string>& argv, const RunEnvironment& environment) {
  common::Invocation invocation;
  std::optional<plist::Value> action;
  files::UniqueFd directory;
  // Dropped before the directory is closed.
  std::optional<detail::ResponseFile> responseFile;
  bool failed = true;

  // Once the response path is known, every failure leaves the fallback response behind.
  auto failurePath = [&](const std::exception* failure) noexcept {
    if (responseFile) {
      try {
        responseFile->write(detail::fallback_response(action, invocation, failure));
      } catch (const std::exception&) {
      }
    }
    failed = true;
  };

  try {
    detail::ArgumentParser parser = detail::parser(environment.prog);
    common::use_run_streams(parser, environment.standard_output, environment.standard_error);
    const CommandLine args = parser.parse_command_line(argv);
    detail::PrivatePaths paths = detail::open_private_paths(text(args.request), text(args.response));
    directory = std::move(paths.directory_fd);
    responseFile.emplace(paths.response_path, directory.get());
    // Before anything reaches the phone: a run that could not answer writes nothing.
    responseFile->reserve();
    const std::string udid = detail::read_private_device_identifier(
        text(args.device_identifier_file), paths.request_path, paths.response_path, directory.get());
    detail::validate_cli_identity(udid, args.expected_model, args.expected_os_version);
    const std::string& model = std::get<std::string>(args.expected_model);
    const std::string& osVersion = std::get<std::string>(args.expected_os_version);
    const plist::Dictionary request = detail::read_private_request(paths.request_path, directory.get());
    if (const plist::Value* value = request.find("action")) action = *value;
    const LibraryPaths libraries = detail::library_paths(args);

    if (plainEquals(action ? &*action : nullptr, plist::Value("read"))) {
      checkReadSchema(request);
      plist::Dictionary response = environment.actions.read_action(udid, model, osVersion, libraries);
      responseFile->write(response);
      failed = false;
    } else if (plainEquals(action ? &*action : nullptr, plist::Value("apply"))) {
      plist::Dictionary response;
      try {
        response = environment.actions.apply_action(request, udid, model, osVersion, libraries, invocation,
                                                    args.authored_target_apply_profile);
      } catch (const std::exception& error) {
        response = detail::apply_failure_response(*action, invocation, error);
      }
      responseFile->write(response);
      failed = !applySucceeded(response);
    } else {
      throw ApplyBridgeError("The requested operation is unsupported.");
    }
  } catch (const std::exception& error) {
    failurePath(&error);
  } catch (const common::Interruption&) {
    failurePath(nullptr);
  }

  // A reservation no response filled (only after a failure that left no fallback) goes.
  responseFile.reset();
  directory.reset();
  if (failed) common::write_stopped_line(environment.standard_error, STOPPED_SAFELY_LINE);
  return failed ? 1 : 0;
}

}  // namespace tessaloom::gridcommit
