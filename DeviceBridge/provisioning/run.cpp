/*
 * Carries out one run: parse the arguments, get and check the identifier for an inspection, check
 * the source record, make the device call and write one line. The outside effects go through the
 * environment's actions and streams, so a caller can replace them. Parsing happens outside the try
 * block, and what fails after it becomes a receipt and status 1.
 */
#include "DeviceBridge/provisioning/run.h"

#include <ostream>
#include <stdexcept>

#include "DeviceBridge/common/device_identifier.h"
#include "DeviceBridge/common/python_json.h"
#include "DeviceBridge/customization/identifier_input.h"
#include "DeviceBridge/customization/read_failure.h"
#include "DeviceBridge/customization/read_run.h"
#include "DeviceBridge/customization/source_provenance.h"
#include "DeviceBridge/provisioning/command_line.h"
#include "DeviceBridge/provisioning/isolated_worker.h"

namespace tessaloom::provisioning {

namespace {

inline constexpr const char* REPLY_NOT_WRITTEN_MESSAGE = "The reply could not be written.";

// Writes `text` and flushes; a stream that fails is an error.
void write_line(std::ostream& stream, const std::string& text) {
  stream << text << '\n';
  // Buffered output may fail only when it is flushed, so the stream is tested after the flush.
  stream.flush();
  if (!stream) throw std::runtime_error(REPLY_NOT_WRITTEN_MESSAGE);
}

}  // namespace

ProvisioningActions default_provisioning_actions() {
  return ProvisioningActions{
      .read_device_identifier = [] { return customization::read_device_identifier(0); },
      .source_provenance =
          [] {
            customization::source_provenance(customization::SOURCE_RECORD_LABEL, true,
                                             customization::module_directory());
          },
      .isolated = [](const std::string& action, const std::optional<std::string>& identifier,
                     const plist::Dictionary& libraries) { return isolated(action, identifier, libraries); },
  };
}

int main(const std::vector<std::string>& args, const ProvisioningEnvironment& environment) {
  common::argparse::ArgumentParser parser = detail::parser(environment.prog);
  // Has to come before the parse, which may already write usage or help text.
  common::use_run_streams(parser, environment.standard_output, environment.standard_error);
  const CommandLine line = detail::parse_command_line(parser, args);

  try {
    // The parser's empty list ("--action=--") names no action: it runs as the empty text,
    // which, not being "discover", inspects.
    const std::string* parsed_action = common::argparse::as_text(line.action);
    const std::string action = parsed_action ? *parsed_action : std::string();
    std::optional<std::string> identifier;
    // The empty action skips this block. With the default actions it reaches the child without an
    // identifier, device_call refuses it, and the run ends with a failure receipt and status 1.
    if (action == INSPECT_ACTION) {
      if (line.device_identifier_stdin) identifier = environment.actions.read_device_identifier();
      if (!identifier || identifier->empty() || !common::matches_udid(*identifier))
        throw customization::ProbeError(customization::EXPLICIT_DEVICE_REQUIRED_MESSAGE);
    }
    // Throws if the record does not hold, and then no child is started.
    environment.actions.source_provenance();
    plist::Value result = environment.actions.isolated(action, identifier, line.libraries);
    const std::string reply = common::json_dumps(
        plist::Value(plist::Dictionary{{"result", std::move(result)}, {"schemaVersion", plist::Value::integer(1)}}));
    // Still inside the try, so a reply that cannot be written also ends in a receipt and status 1.
    write_line(*environment.standard_output, reply);
    return 0;
  } catch (const std::exception& error) {
    write_line(*environment.standard_error, customization::failure_receipt(error));
  } catch (const common::Interruption&) {
    // Stands before the catch-all, which would otherwise turn the interruption into a receipt and
    // status 1.
    throw;
  } catch (...) {
    write_line(*environment.standard_error, customization::failure_receipt_of_unknown());
  }
  return 1;
}

}  // namespace tessaloom::provisioning
