/*
 * Drives one request from the command line to an exit status and keeps the response file in step
 * with how far the run got. The descriptors, the response name, the flags and the invocation
 * record live outside the main try block, because the two lambdas, the handlers and the final
 * clean-up share them. Exceptions from the steps end in one of the outer handlers, which call
 * stopped; after that the clean-up removes a reserved file that is still unwritten and closes both
 * descriptors.
 */
#include "DeviceBridge/gridscribe/run_flow.h"

#include <exception>
#include <optional>
#include <ostream>
#include <string_view>
#include <utility>

#include "DeviceBridge/common/errors.h"
#include "DeviceBridge/common/plain_equal.h"
#include "DeviceBridge/gridscribe/command_line.h"
#include "DeviceBridge/gridscribe/fresh_observations.h"
#include "DeviceBridge/gridscribe/pinned_profile.h"
#include "DeviceBridge/gridscribe/private_files.h"
#include "DeviceBridge/gridscribe/read_and_apply.h"
#include "DeviceBridge/gridscribe/request_directory.h"
#include "DeviceBridge/gridscribe/response_file.h"
#include "platform/files/UniqueFd.h"

namespace tessaloom::gridscribe {

namespace {

// An option's value as text. Only "--option=--" leaves something else (an empty list),
// which the check that reads the option refuses with `refusal` as it refuses any value
// that is no text.
const std::string& text(const common::argparse::Value& value, const char* refusal) {
  if (const std::string* s = common::argparse::as_text(value)) return *s;
  throw BridgeError(refusal);
}

// A result without the code counts as not completed, the same as one whose code is, say, 5.
bool completed(const plist::Dictionary& apply_result) {
  const plist::Value* code = apply_result.find("sendReturnCode");
  return code != nullptr && common::plain_equal(*code, plist::Value::integer(0));
}

}  // namespace

namespace detail {

plist::Dictionary apply_failure_record(const Invocation& invocation) {
  plist::Dictionary record{
      {"schemaVersion", plist::Value::integer(1)},
      {"action", plist::Value("apply")},
      {"writeInvoked", plist::Value(invocation.write_invoked)},
  };
  // The key is left out when no integer came back, so "writeInvoked" true without a code tells the
  // reader that the setter was started but its outcome is unknown.
  if (invocation.send_return_code) record.set("sendReturnCode", plist::Value::integer(*invocation.send_return_code));
  return record;
}

}  // namespace detail

RunActions default_run_actions() {
  RunActions actions;
  actions.load_profile = [](const std::string& path) { return load_profile(path); };
  actions.read_action = [](const plist::Dictionary& profile, const std::string& udid,
                           const common::LibraryPaths& libraries) { return read_action(profile, udid, libraries); };
  actions.apply_action = [](const plist::Dictionary& profile, const plist::Dictionary& request, const std::string& udid,
                            const common::LibraryPaths& libraries, Invocation& invocation) {
    return apply_action(profile, request, udid, libraries, invocation);
  };
  return actions;
}

int main(const std::vector<std::string>& argv, const RunEnvironment& environment) {
  // Passed by reference to the apply action, so what it recorded before throwing is still there
  // for the failure record.
  Invocation invocation;
  files::UniqueFd directory;
  files::UniqueFd response;
  std::string response_name;
  bool apply = false;
  bool response_written = false;
  // Failure is the starting value; success has to be assigned after the response is written.
  int status = 1;

  auto write = [&](const plist::Dictionary& value) {
    // If this throws, the flag below stays false, and the file still counts as unwritten for
    // stopped and for the clean-up.
    detail::write_response(response.get(), directory.get(), response_name, plist::Value(value));
    response_written = true;
  };

  // Every stop, errors and interruptions alike: an apply whose response file is reserved
  // and still unwritten gets the failure record, if it can be written.
  auto stopped = [&]() noexcept {
    status = 1;
    // A failed read gets no record, and before the reservation there is no file to hold one.
    if (!apply || response_written || !response.valid()) return;
    // The lambda is noexcept, so an exception leaving it would end the process before the
    // clean-up.
    try {
      write(detail::apply_failure_record(invocation));
    } catch (...) {
      // Left unwritten: the clean-up removes the reserved file.
    }
  };

  try {
    detail::ArgumentParser parser = detail::parser(environment.prog);
    common::use_run_streams(parser, environment.standard_output, environment.standard_error);
    const CommandLine args = parser.parse_command_line(argv);

    const plist::Dictionary profile =
        environment.actions.load_profile(text(args.profile, ABSOLUTE_PATH_INVALID_MESSAGE));

    detail::PrivateRequestDirectory opened = detail::open_private_request_directory(
        text(args.request, ABSOLUTE_PATH_INVALID_MESSAGE), text(args.response, ABSOLUTE_PATH_INVALID_MESSAGE));
    // Moved to the outer variable because opened ends with the try block, while the clean-up still
    // needs the directory.
    directory = std::move(opened.directory_fd);

    const std::vector<uint8_t> bytes = detail::open_readonly(
        opened.request_path,
        {.limit = MAX_PRIVATE_FILE_BYTES, .required_mode = detail::PRIVATE_MODE, .directory_fd = directory.get()});
    const plist::Dictionary request = detail::request_value(bytes);
    // The request's shape is "read" or "apply" by now.
    apply = common::plain_equal(*request.find("action"), plist::Value("apply"));

    const std::string& udid = text(args.udid, UDID_MISMATCH_MESSAGE);
    detail::validate_udid(std::string_view(udid), profile);
    const LibraryPaths libraries = detail::library_paths(args);

    response_name = detail::final_component(opened.response_path);
    // Reserved after the request, identifier and library checks, so a refusal there creates no
    // file, and before the action, so no apply starts without a place for its result.
    response = detail::reserve_response(directory.get(), response_name);

    if (!apply) {
      write(environment.actions.read_action(profile, udid, libraries));
      status = 0;
    } else {
      plist::Dictionary result;
      // Only the action is guarded here. An interruption is not caught by this handler and reaches
      // the outer ones, where stopped writes the record.
      try {
        result = environment.actions.apply_action(profile, request, udid, libraries, invocation);
      } catch (const std::exception&) {
        // Once this succeeds, the throw below leads to stopped, which sees response_written and
        // returns without writing again. If it fails, stopped makes a second attempt.
        write(detail::apply_failure_record(invocation));
        throw BridgeError(APPLY_INCOMPLETE_MESSAGE);
      }
      // Outside the inner try: if writing the result fails, stopped tries the failure record
      // instead, and write_response truncates the file before writing that.
      write(result);
      // With a nonzero code the result stays as the response although the run exits with 1, for
      // response_written is already true.
      status = completed(result) ? 0 : 1;
    }
  } catch (const std::exception&) {
    stopped();
  } catch (const common::Interruption&) {
    stopped();
  } catch (...) {
    stopped();
  }

  if (response.valid()) {
    // Discarding compares the name with the open file, so it has to come before response.reset(),
    // and the directory must stay open until it is done.
    if (!response_written && directory.valid()) {
      try {
        detail::discard_response(directory.get(), response_name, response.get());
      } catch (...) {
      }
    }
    response.reset();
  }
  directory.reset();

  if (status != 0) common::write_stopped_line(environment.standard_error, STOPPED_SAFELY_LINE);
  return status;
}

}  // namespace tessaloom::gridscribe
