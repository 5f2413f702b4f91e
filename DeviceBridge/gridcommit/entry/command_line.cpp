/*
 * Builds the worker's option parser, copies the parsed values into a CommandLine, and holds the
 * checks a caller runs on them afterwards. Parsing settles only which options are present: a value
 * may still be an empty list or empty text. So library_paths and validate_cli_identity each test
 * that a value is text before they look into it. Both report a failure as ApplyBridgeError with
 * one fixed sentence per check.
 */
#include "DeviceBridge/gridcommit/entry/command_line.h"

#include "DeviceBridge/common/lexical_path.h"

namespace tessaloom::gridcommit::detail {

namespace {

constexpr const char* kLibraryPathsRequired = "Explicit preinstalled library paths are required.";
constexpr const char* kInvalidIdentity = "The command-line device identity is invalid.";

}  // namespace

CommandLine ArgumentParser::parse_command_line(const std::vector<std::string>& args) const {
  const common::argparse::Namespace ns = parse_args(args);
  CommandLine line;
  // Lookup names are the option names without the leading dashes and with inner dashes as
  // underscores, so an option renamed in parser() must be renamed here too.
  line.request = ns.get("request");
  line.response = ns.get("response");
  line.device_identifier_file = ns.get("device_identifier_file");
  line.expected_model = ns.get("expected_model");
  line.expected_os_version = ns.get("expected_os_version");
  common::read_library_options(ns, line);
  // std::get<bool> depends on the option being declared with .flag = true; another kind of value
  // would throw std::bad_variant_access.
  line.authored_target_apply_profile = std::get<bool>(ns.get("authored_target_apply_profile"));
  return line;
}

ArgumentParser parser(std::string prog, std::optional<int> columns) {
  ArgumentParser p(std::move(prog), std::string(PARSER_DESCRIPTION), columns);
  p.add_option({.name = "--request", .required = true});
  p.add_option({.name = "--response", .required = true});
  p.add_option({.name = "--device-identifier-file",
                .required = true,
                .help = "Private file beside the request; keeps the identifier off argv"});
  p.add_option({.name = "--expected-model", .required = true});
  p.add_option({.name = "--expected-os-version", .required = true});
  common::add_library_options(p);
  p.add_option({.name = "--authored-target-apply-profile",
                .flag = true,
                .help = "Enable the reviewed ordinary authored-target operation profile"});
  return p;
}

LibraryPaths library_paths(const CommandLine& args) {
  return common::library_paths(args, [](const common::argparse::Value& value) {
    const std::string* text = common::argparse::as_text(value);
    if (text == nullptr) throw ApplyBridgeError(kLibraryPathsRequired);
    const common::LexicalPath path(*text);
    // "/opt/x/libfoo.so.1" passes; "libfoo.so.1" fails as relative and "/opt/x/foo.so" for lacking
    // "lib".
    if (!path.is_absolute() || !common::is_shared_object_name(path.name())) {
      throw ApplyBridgeError(kLibraryPathsRequired);
    }
    return path.str();
  });
}

void validate_cli_identity(const common::argparse::Value& udid, const common::argparse::Value& model,
                           const common::argparse::Value& os_version) {
  const std::string* id = common::argparse::as_text(udid);
  // All three values share one sentence, so the error does not tell which of them failed.
  if (id == nullptr || !matches_udid(*id)) throw ApplyBridgeError(kInvalidIdentity);
  const std::string* m = common::argparse::as_text(model);
  if (m == nullptr || m->empty()) throw ApplyBridgeError(kInvalidIdentity);
  const std::string* v = common::argparse::as_text(os_version);
  if (v == nullptr || v->empty()) throw ApplyBridgeError(kInvalidIdentity);
}

}  // namespace tessaloom::gridcommit::detail
