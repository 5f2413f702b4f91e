/*
 * Runs one read of a phone from command line to stored capture, and turns the outcome into an exit
 * status. Options are parsed first; the run then checks everything it can locally, reads the phone
 * through the injected `ReadActions`, confirms that it is the expected device, and only then
 * builds and stores the envelope. Steps report trouble by throwing, and `main` alone turns
 * exceptions into a receipt line and status 1. Success prints one line naming the capture's folder
 * and gives 0.
 */
#include "DeviceBridge/customization/read_run.h"

#include <time.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <utility>

#include "DeviceBridge/common/argparse.h"
#include "DeviceBridge/common/device_identifier.h"
#include "DeviceBridge/common/worker_command_line.h"
#include "DeviceBridge/customization/capture_storage.h"
#include "DeviceBridge/customization/identifier_input.h"
#include "DeviceBridge/customization/read_failure.h"
#include "DeviceBridge/customization/source_provenance.h"
#include "DeviceBridge/customization/toolchain_record.h"
#include "DeviceBridge/transport/bounded_decode.h"
#include "DeviceBridge/transport/customization_read.h"
#include "platform/crypto/RandomBytes.h"
#include "platform/plist/PlistCodec.h"

namespace tessaloom::customization {

namespace argparse = common::argparse;

namespace {

constexpr const char* IDENTITY_STAGE = "device identity";
constexpr const char* CAPTURE_LINE_START = "Customization capture ";
constexpr const char* CAPTURE_LINE_END = " complete; order-only, not restorable.";

// The options as given: text, a flag's truth, or the empty list of "--option=--".
struct ReadOptions : common::LibraryOptions {
  bool include_installed_apps = false;
  bool identifier_from_stdin = false;
  bool require_source_record = false;
  // These stay as parsed values because the refusal of a value that is no text differs by option;
  // it is chosen where each one is used.
  argparse::Value reader_root;
  argparse::Value toolchain_record;
  argparse::Value expected_model;
  argparse::Value expected_os_version;
  argparse::Value expected_os_build;
};

argparse::ArgumentParser read_parser(const std::string& prog) {
  argparse::ArgumentParser parser(prog, "");
  // Never read back after parsing: being required, its presence is the whole check.
  parser.add_option({.name = "--authorize-read-only", .flag = true, .required = true});
  parser.add_option({.name = "--include-installed-apps", .flag = true});
  parser.add_option({.name = "--reader-root", .required = true});
  // Not required by the parser, yet a run without it is refused in `device_identifier`, with the
  // same sentence as an unusable identifier.
  parser.add_option(
      {.name = "--device-identifier-stdin", .flag = true, .help = "read the device identifier from stdin, never argv"});
  common::add_library_options(parser);
  parser.add_option({.name = "--toolchain-record", .required = true});
  parser.add_option({.name = "--expected-model", .required = true});
  parser.add_option({.name = "--expected-os-version", .required = true});
  // When this is not given the value is `std::monostate`, and `check_expected_device` then accepts
  // any build.
  parser.add_option({.name = "--expected-os-build"});
  parser.add_option({.name = "--require-source-record", .flag = true});
  return parser;
}

ReadOptions read_options(const argparse::Namespace& parsed) {
  ReadOptions options;
  common::read_library_options(parsed, options);
  // Looks options up by their name with underscores for dashes. `std::get` throws if the value is
  // no bool, so this serves only options added with `.flag = true`.
  auto flag = [&](const char* dest) { return std::get<bool>(parsed.get(dest)); };
  options.include_installed_apps = flag("include_installed_apps");
  options.identifier_from_stdin = flag("device_identifier_stdin");
  options.require_source_record = flag("require_source_record");
  options.reader_root = parsed.get("reader_root");
  options.toolchain_record = parsed.get("toolchain_record");
  options.expected_model = parsed.get("expected_model");
  options.expected_os_version = parsed.get("expected_os_version");
  options.expected_os_build = parsed.get("expected_os_build");
  return options;
}

// An option's text; anything else (the empty list of "--option=--") is refused with
// `refusal`.
const std::string& text(const argparse::Value& value, const ReadFailure& refusal) {
  // The reference points into `value`, so the options must outlive its use.
  if (const std::string* s = argparse::as_text(value)) return *s;
  throw refusal;
}

std::string device_identifier(const ReadOptions& options, int fd) {
  std::string identifier;
  if (options.identifier_from_stdin) identifier = read_device_identifier(fd);
  // An empty identifier covers both a missing stdin flag and an empty input.
  if (identifier.empty() || !common::matches_udid(identifier)) throw ProbeError(EXPLICIT_DEVICE_REQUIRED_MESSAGE);
  return identifier;
}

common::LibraryPaths library_paths(const ReadOptions& options) {
  return common::library_paths(options, [](const argparse::Value& value) {
    return text(value, ReadFailure(common::ARGUMENTS_INVALID_MESSAGE, CATEGORY_CONFIGURATION));
  });
}

// The metadata's text `key` equals the option `expected` exactly.
bool reported(const plist::Dictionary& metadata, const char* key, const argparse::Value& expected) {
  // A missing key, a value that is no text and an option that is no text all count as a mismatch,
  // not as an error of their own.
  const plist::Value* value = metadata.find(key);
  const std::string* reported_text = value ? value->asString() : nullptr;
  const std::string* expected_text = argparse::as_text(expected);
  return reported_text && expected_text && *reported_text == *expected_text;
}

void check_expected_device(const plist::Dictionary& envelope, const ReadOptions& options) {
  const plist::Value* value = envelope.find("metadata");
  const plist::Dictionary* metadata = value ? value->asDictionary() : nullptr;
  // Only an absent build option skips the build comparison. One given as "--expected-os-build=--"
  // holds an empty list, which is no text, so it can never match.
  bool matches = metadata && reported(*metadata, "ProductType", options.expected_model) &&
                 reported(*metadata, "ProductVersion", options.expected_os_version) &&
                 (std::holds_alternative<std::monostate>(options.expected_os_build) ||
                  reported(*metadata, "BuildVersion", options.expected_os_build));
  if (!matches) throw ReadFailure(DEVICE_IDENTITY_MISMATCH_MESSAGE, CATEGORY_TRANSPORT, IDENTITY_STAGE);
}

// One serialised payload of the read's envelope, decoded.
plist::Value decoded_payload(const plist::Dictionary& envelope, const char* key) {
  const plist::Value* value = envelope.find(key);
  const plist::Data* bytes = value ? value->asData() : nullptr;
  // A payload that is missing or is no data gives the same failure as bytes that do not decode.
  if (bytes == nullptr) throw ReadFailure(READ_PAYLOAD_INVALID_MESSAGE, CATEGORY_MALFORMED_RESPONSE);
  try {
    return transport::detail::decode_bounded_plist(*bytes);
  } catch (const std::exception&) {
    throw ReadFailure(READ_PAYLOAD_INVALID_MESSAGE, CATEGORY_MALFORMED_RESPONSE);
  }
}

// The Home Screen apps the installed-app inventory lacks, in Home Screen order; none
// when the inventory was not read.
plist::Array apps_missing_from_inventory(const plist::Dictionary& envelope, bool include_installed_apps) {
  // Collects the inventory's identifiers in a set, then keeps each Home Screen app not in it. With
  // a, b, c on the Home Screen and a, c installed, the result is b. Without an inventory the
  // result is empty, as there is nothing to compare against.
  plist::Array missing;
  if (!include_installed_apps) return missing;
  std::set<std::string> installed;
  // Kept in a named value because `records` and the pointers taken from it point inside it.
  const plist::Value inventory = decoded_payload(envelope, "installedApps");
  if (const plist::Array* records = inventory.asArray()) {
    for (const plist::Value& record : *records) {
      const plist::Dictionary* fields = record.asDictionary();
      const plist::Value* identifier = fields ? fields->find("CFBundleIdentifier") : nullptr;
      // Records without a text identifier are skipped, so they cannot hide a Home Screen app from
      // the result.
      if (identifier != nullptr && identifier->isString()) installed.insert(*identifier->asString());
    }
  }
  for (std::string& app : transport::home_screen_bundle_identifiers(decoded_payload(envelope, "iconState"))) {
    if (!installed.contains(app)) missing.emplace_back(std::move(app));
  }
  return missing;
}

// The envelope as stored: the metadata gains the capture's identifier and time; the
// unavailable apps are the Home Screen apps the inventory lacks; without the inventory
// asked for, the envelope carries none.
plist::Dictionary capture_envelope(const plist::Dictionary& envelope, const std::string& capture_id,
                                   const std::string& captured_at, bool include_installed_apps) {
  plist::Dictionary capture;
  for (const auto& [key, value] : envelope) {
    if (key == "installedApps" && !include_installed_apps) continue;
    if (key == "unavailableBundleIdentifiers") {
      // Worked out afresh, so the list that came with the read is discarded. The key is not added
      // when the envelope lacks it.
      capture.set(key, plist::Value(apps_missing_from_inventory(envelope, include_installed_apps)));
    } else if (key == "metadata") {
      // Relies on `check_expected_device` having run first: it throws unless the metadata is a
      // dictionary, so the pointer is not null here.
      plist::Dictionary metadata = *value.asDictionary();
      metadata.set("captureID", plist::Value(capture_id));
      metadata.set("capturedAtUTC", plist::Value(captured_at));
      capture.set(key, plist::Value(std::move(metadata)));
    } else {
      capture.set(key, value);
    }
  }
  return capture;
}

// The capture line for `capture_id`, after a read of the phone and the capture stored.
std::string read_and_store(const ReadOptions& options, const ReadActions& actions) {
  // The identifier, reader root, toolchain record, source record and library paths are all checked
  // before the phone is read, so a refusal of any of them needs no device.
  const std::string identifier = device_identifier(options, actions.identifier_fd);
  // The descriptor stays open through the read, so the capture goes into the very directory
  // checked here even if the path is changed meanwhile.
  files::UniqueFd reader_root = open_reader_root(
      text(options.reader_root, ReadFailure(READER_ROOT_UNAVAILABLE_MESSAGE, CATEGORY_STORAGE_NOT_PRIVATE)));
  check_toolchain_record(
      text(options.toolchain_record, ReadFailure(TOOLCHAIN_RECORD_UNAVAILABLE_MESSAGE, CATEGORY_CONFIGURATION)));
  // The result is dropped, so this call can affect the run only by throwing.
  if (options.require_source_record) source_provenance(SOURCE_RECORD_LABEL, true, actions.worker_directory());
  const common::LibraryPaths libraries = library_paths(options);

  const plist::Dictionary envelope =
      actions.read(identifier, libraries, READ_ICON_LIMIT, options.include_installed_apps);
  // Comes before anything is built or written, so a read of the wrong device leaves nothing on
  // disk.
  check_expected_device(envelope, options);

  // One identifier serves both the folder name and the metadata's "captureID", which ties a stored
  // file to its folder.
  const std::string capture_id = detail::new_capture_id();
  const std::string folder = CAPTURE_FOLDER_PREFIX + capture_id;
  const plist::Dictionary capture =
      capture_envelope(envelope, capture_id, detail::utc_timestamp_now(), options.include_installed_apps);
  std::vector<uint8_t> bytes;
  // Serialised in full before `store_capture` is called, so an envelope that cannot be written as
  // a property list creates no folder.
  try {
    bytes = plist::writeBinary(plist::Value(capture));
  } catch (const plist::PlistError&) {
    throw ReadFailure(CAPTURE_STORAGE_FAILED_MESSAGE, CATEGORY_CAPTURE_STORAGE);
  }
  store_capture(reader_root.get(), folder, bytes);
  return CAPTURE_LINE_START + folder + CAPTURE_LINE_END;
}

void write_receipt(std::ostream* standard_error, const std::string& receipt) noexcept {
  // Receipts come without a line feed, so it is added here.
  common::write_stopped_line(standard_error, (receipt + "\n").c_str());
}

}  // namespace

namespace detail {

std::string new_capture_id() {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string id;
  // Sixteen random bytes give 32 lower-case hex digits, high half first: 0xa7 becomes "a7".
  for (uint8_t byte : crypto::randomBytes(16)) {
    id.push_back(HEX[byte >> 4]);
    id.push_back(HEX[byte & 0x0f]);
  }
  return id;
}

std::string utc_timestamp_now() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct tm parts {};
  ::gmtime_r(&now.tv_sec, &parts);
  char text[128];
  // `tm_year` counts from 1900 and `tm_mon` from 0, so 124 and 0 give "2024-01". Milliseconds are
  // cut off, not rounded: 7'999'999 ns gives ".007".
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(now.tv_nsec / 1'000'000));
  return text;
}

}  // namespace detail

ReadActions default_read_actions() {
  ReadActions actions;
  actions.read = [](const std::string& udid, const common::LibraryPaths& libraries, int64_t icon_limit,
                    bool include_installed_apps) {
    return transport::read_customization(udid, libraries, icon_limit, include_installed_apps);
  };
  actions.worker_directory = module_directory;
  // Descriptor 0 is standard input, where the identifier is expected.
  actions.identifier_fd = 0;
  return actions;
}

// Parsing has its own try block because only there does an `Interruption`, such as the one the
// help option raises, decide the exit status. Any other standard exception gives a receipt and 1.
int main(const std::vector<std::string>& args, const ReadEnvironment& environment) {
  ReadOptions options;
  try {
    argparse::ArgumentParser parser = read_parser(environment.prog);
    common::use_run_streams(parser, environment.standard_output, environment.standard_error);
    options = read_options(parser.parse_args(args));
  } catch (const common::Interruption& interruption) {
    return interruption.status();
  } catch (const std::exception& error) {
    write_receipt(environment.standard_error, failure_receipt(error));
    return 1;
  }

  try {
    const std::string line = read_and_store(options, environment.actions);
    if (environment.standard_output != nullptr) {
      *environment.standard_output << line << '\n' << std::flush;
      // The flush makes a failed write show up here. The capture is already stored by then and
      // stays in place, but the run returns 1 with an "unknown" receipt, as `std::runtime_error`
      // is none of the types the receipt recognises.
      if (!*environment.standard_output) throw std::runtime_error("standard output failed");
    }
    return 0;
  } catch (const std::exception& error) {
    write_receipt(environment.standard_error, failure_receipt(error));
  } catch (...) {
    // Catches what is not derived from `std::exception`, so that such a failure also leaves a
    // receipt.
    write_receipt(environment.standard_error, failure_receipt_of_unknown());
  }
  return 1;
}

// Being inside the namespace, this is an ordinary function and not the program's entry point. It
// binds the run to the process's own streams and the real device read.
int main(const std::vector<std::string>& args) {
  ReadEnvironment environment;
  environment.standard_output = &std::cout;
  environment.standard_error = &std::cerr;
  environment.actions = default_read_actions();
  return main(args, environment);
}

}  // namespace tessaloom::customization
