/*
 * Builds and checks the settings of a phone read, from given fields, environment variables or a
 * private JSON file. The two developer forms become the same key and value map, which is turned
 * into Fields and passed to validating, the one place where a configuration is filled in. Every
 * refusal throws the same invalidConfiguration error, with no hint of the field at fault.
 * Validation looks at the form of the values, not at whether the paths exist; only the JSON file
 * and a toolchain record bundled beside it are opened here.
 */
#include "TessaloomLayout/reading/LiveCustomizationReaderConfiguration.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

#include "TessaloomLayout/reading/LiveCustomizationReadError.h"
#include "platform/crypto/Sha256.h"
#include "platform/files/PrivateFiles.h"
#include "platform/text/Utf16.h"

namespace tessaloom::reading {

namespace fs = std::filesystem;

namespace {

// Used only to detect that the environment form is wanted. A key added to developerFields belongs
// here too, or an environment holding just that key would go unnoticed.
constexpr std::array<const char*, 10> kDeveloperKeys = {
    kPythonKey,
    kToolchainRecordSHA256Key,
    kReaderRootKey,
    kDeviceIdentifierKey,
    kToolchainRecordKey,
    kImobiledeviceLibraryKey,
    kUsbmuxdLibraryKey,
    kPlistLibraryKey,
    kExpectedDeviceModelKey,
    kExpectedOSVersionKey,
};

// Being noreturn, it lets callers use a value right after the check, as required does when it
// dereferences its optional.
[[noreturn]] void invalid() {
  throw LiveCustomizationReadError::withoutPayload(LiveCustomizationReadErrorCase::invalidConfiguration);
}

// An absolute path the system calls would read as written: a NUL would cut it short.
bool isAbsoluteFilePath(const fs::path& path) {
  const std::string& text = path.native();
  return !text.empty() && text.front() == '/' && text.find('\0') == std::string::npos;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// True for an empty text, so callers must check the length themselves.
bool allHex(std::string_view text) { return std::all_of(text.begin(), text.end(), isHexDigit); }

// Opens an absolute path read-only without following a link at its final component and
// without blocking on a FIFO; an invalid descriptor when that fails.
files::UniqueFd openWithoutFollowing(const fs::path& path) {
  if (!isAbsoluteFilePath(path)) return files::UniqueFd();
  // Nothing is said yet about the kind of file. Callers run checkRegularFile on the descriptor, so
  // the file they check is the very one they read.
  return files::UniqueFd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
}

// Keeps an absent key apart from one with an empty value; the Python and digest settings depend on
// the difference, while required refuses both.
std::optional<std::string> valueOf(const EnvironmentVariables& environment, const char* key) {
  auto found = environment.find(key);
  if (found == environment.end()) return std::nullopt;
  return found->second;
}

std::string required(const EnvironmentVariables& environment, const char* key) {
  std::optional<std::string> value = valueOf(environment, key);
  if (!value || value->empty()) invalid();
  return *value;
}

// The fields of the developer forms; the toolchain record is the value as given.
LiveCustomizationReaderConfiguration::Fields developerFields(const EnvironmentVariables& values) {
  LiveCustomizationReaderConfiguration::Fields fields;
  std::optional<std::string> python = valueOf(values, kPythonKey);
  // An empty interpreter is dropped and the default used later. The digest gets no such leniency:
  // an empty one is passed on and refused by validating.
  if (python && !python->empty()) fields.python = fs::path(*python);
  fields.toolchainRecordSHA256 = valueOf(values, kToolchainRecordSHA256Key);
  fields.readerRoot = required(values, kReaderRootKey);
  fields.deviceIdentifier = required(values, kDeviceIdentifierKey);
  fields.toolchainRecord = required(values, kToolchainRecordKey);
  // These names must equal the entries of kDeviceLibraryKeys, by which validating looks the paths
  // up.
  fields.libraries = {
      {"imobiledevice", required(values, kImobiledeviceLibraryKey)},
      {"usbmuxd", required(values, kUsbmuxdLibraryKey)},
      {"plist", required(values, kPlistLibraryKey)},
  };
  fields.expectedDeviceModel = required(values, kExpectedDeviceModelKey);
  fields.expectedOSVersion = required(values, kExpectedOSVersionKey);
  return fields;
}

// The private JSON file of a developer configuration, as a map of its string values.
EnvironmentVariables readConfigurationFile(const fs::path& file) {
  files::UniqueFd fd = openWithoutFollowing(file);
  if (!fd.valid()) invalid();
  std::vector<uint8_t> bytes;
  try {
    // Type, owner and mode are read from the open descriptor, so replacing the path afterwards
    // does not change what was checked. A mode of 0644 or even 0400 is refused.
    files::checkRegularFile(fd.get(), {.requireOwner = true, .requireSingleLink = false, .exactMode = mode_t{0600}});
    bytes = files::readToEnd(fd.get(), kDeveloperConfigurationMaxBytes, file.string());
  } catch (const files::FileError&) {
    invalid();
  }
  if (bytes.empty()) invalid();
  // The last argument turns parse exceptions off. Malformed text then yields a discarded value,
  // which is not an object and fails the next check.
  nlohmann::json json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (!json.is_object()) invalid();
  EnvironmentVariables values;
  for (const auto& [key, value] : json.items()) {
    // One value of another type refuses the whole file, even under a key nobody reads. Unknown
    // keys with string values are kept in the map and ignored.
    if (!value.is_string()) invalid();
    values[key] = value.get<std::string>();
  }
  return values;
}

}  // namespace

fs::path standardizedPath(const fs::path& path) {
  // Works on the text alone and never asks the file system, so "/a/link/.." becomes "/a" wherever
  // the link points.
  fs::path normal = path.lexically_normal();
  // A trailing slash leaves an empty file name: "/a/b/../c/" is normalized to "/a/c/" and its
  // parent path is "/a/c". A bare root has no relative part and is left alone.
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  // The library keeps a root of several slashes as written.
  if (!normal.empty() && normal.native().find_first_not_of('/') == std::string::npos) return "/";
  return normal;
}

bool isValidDeviceIdentifier(std::string_view identifier) {
  if (identifier.size() == 40) return allHex(identifier);
  // The length test comes first, which makes index 8 and both substrings valid: 8 digits, the
  // hyphen and 16 digits add up to 25.
  return identifier.size() == 25 && identifier[8] == '-' && allHex(identifier.substr(0, 8)) &&
         allHex(identifier.substr(9));
}

bool isLowercaseSHA256Hex(std::string_view digest) {
  // Capitals are refused because the digest is later compared as text with a lowercase one.
  return digest.size() == 64 && std::all_of(digest.begin(), digest.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool toolchainRecordMatchesDigest(const fs::path& record, std::string_view digest) {
  // A malformed digest could never match, so the file is not even opened for it.
  if (!isLowercaseSHA256Hex(digest)) return false;
  files::UniqueFd fd = openWithoutFollowing(record);
  if (!fd.valid()) return false;
  std::vector<uint8_t> bytes;
  try {
    // Unlike the private configuration file, the record may belong to another user and have any
    // mode; its content is vouched for by the digest.
    files::checkRegularFile(fd.get(), {.requireOwner = false, .requireSingleLink = false});
    bytes = files::readToEnd(fd.get(), kToolchainRecordMaxBytes, record.string());
  } catch (const files::FileError&) {
    return false;
  }
  // A zero byte is valid UTF-8, so the encoding check below would let it through.
  if (bytes.empty() || std::find(bytes.begin(), bytes.end(), uint8_t{0}) != bytes.end()) return false;
  if (!text::isValidUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) return false;
  // The hash covers the same bytes that were just checked, not a second reading of the file.
  return crypto::sha256Hex(bytes) == digest;
}

// All checks run before the first member is set, so a refused input never yields a partly filled
// configuration.
LiveCustomizationReaderConfiguration LiveCustomizationReaderConfiguration::validating(const Fields& fields) {
  if (!isAbsoluteFilePath(fields.readerRoot) || !isAbsoluteFilePath(fields.toolchainRecord)) invalid();
  // An equal count together with every expected key found below rules out extra keys as well as
  // missing ones.
  if (fields.libraries.size() != kDeviceLibraryKeys.size()) invalid();
  for (const char* key : kDeviceLibraryKeys) {
    auto found = fields.libraries.find(key);
    if (found == fields.libraries.end() || !isAbsoluteFilePath(found->second)) invalid();
  }
  if (fields.python && !isAbsoluteFilePath(*fields.python)) invalid();
  if (fields.helperDirectory && !isAbsoluteFilePath(*fields.helperDirectory)) invalid();
  if (fields.toolchainRecordSHA256 && !isLowercaseSHA256Hex(*fields.toolchainRecordSHA256)) invalid();
  if (!isValidDeviceIdentifier(fields.deviceIdentifier)) invalid();
  if (fields.expectedDeviceModel.empty() || fields.expectedOSVersion.empty()) invalid();

  LiveCustomizationReaderConfiguration configuration;
  configuration.readerRoot_ = standardizedPath(fields.readerRoot);
  // Relies on readerRoot_ being set just before. A root of "/r/" gives "/r/Tools/device_probe".
  configuration.helperDirectory_ = fields.helperDirectory
                                       ? standardizedPath(*fields.helperDirectory)
                                       : standardizedPath(configuration.readerRoot_ / kDefaultHelperSubdirectory);
  // What counts is that a directory was given, not which one: naming the default location
  // explicitly still makes the source record required.
  configuration.requiresSourceRecord_ = fields.helperDirectory.has_value();
  configuration.deviceIdentifier_ = fields.deviceIdentifier;
  configuration.toolchainRecord_ = standardizedPath(fields.toolchainRecord);
  configuration.toolchainRecordSHA256_ = fields.toolchainRecordSHA256;
  for (const auto& [key, path] : fields.libraries) configuration.libraries_[key] = standardizedPath(path);
  if (fields.python) configuration.python_ = standardizedPath(*fields.python);
  configuration.expectedDeviceModel_ = fields.expectedDeviceModel;
  // Taken over without a check, even when empty; checkPackagedRuntime in the reader is what
  // insists on a build.
  configuration.expectedOSBuild_ = fields.expectedOSBuild;
  configuration.isCustomerRuntime_ = fields.isCustomerRuntime;
  configuration.expectedOSVersion_ = fields.expectedOSVersion;
  return configuration;
}

LiveCustomizationReaderConfiguration LiveCustomizationReaderConfiguration::fromEnvironment(
    const EnvironmentVariables& environment) {
  return validating(developerFields(environment));
}

LiveCustomizationReaderConfiguration LiveCustomizationReaderConfiguration::developerConfiguration(
    const EnvironmentVariables& environment, const std::optional<fs::path>& configurationFile,
    const std::optional<fs::path>& helperDirectory) {
  // Passing no file makes only the keys count. A single key, even with an empty value, commits to
  // the environment form, and the absence of the others is then an error, not a reason to turn to
  // the file.
  if (isDeveloperConfigurationRequested(environment, std::nullopt)) return fromEnvironment(environment);
  if (!configurationFile) invalid();
  EnvironmentVariables values = readConfigurationFile(*configurationFile);

  std::optional<std::string> digest = valueOf(values, kToolchainRecordSHA256Key);
  // The digest is optional in the environment form but mandatory in a file.
  if (!digest || !isLowercaseSHA256Hex(*digest)) invalid();
  // The marker is replaced by a real path before validation. It is not an absolute path, so left
  // in place, as in the environment form, it would be refused.
  if (valueOf(values, kToolchainRecordKey) == kBundledToolchainRecordValue) {
    fs::path bundled = configurationFile->parent_path() / kBundledToolchainRecordName;
    // Only the bundled record is compared with its digest this early; a record named by path is
    // compared when the reader checks its prerequisites.
    if (!toolchainRecordMatchesDigest(bundled, *digest)) invalid();
    values[kToolchainRecordKey] = bundled.string();
  }

  Fields fields = developerFields(values);
  // Comes from the caller alone; no key in the file can set it.
  fields.helperDirectory = helperDirectory;
  return validating(fields);
}

bool LiveCustomizationReaderConfiguration::isDeveloperConfigurationRequested(
    const EnvironmentVariables& environment, const std::optional<fs::path>& configurationFile) {
  if (configurationFile) return true;
  return std::any_of(kDeveloperKeys.begin(), kDeveloperKeys.end(),
                     [&](const char* key) { return environment.count(key) != 0; });
}

bool LiveCustomizationReaderConfiguration::matches(const model::DeviceLayoutIdentity& identity) const {
  // Letter case in the identifier counts here, unlike in the reader's own identity check.
  return identity.identifier == deviceIdentifier_ && identity.model == expectedDeviceModel_ &&
         identity.osVersion == expectedOSVersion_ && (!expectedOSBuild_ || identity.osBuild == *expectedOSBuild_);
}

fs::path LiveCustomizationReaderConfiguration::pythonExecutable() const {
  // The default is filled in only on request and python_ stays unset, so equality still tells a
  // chosen interpreter from the default one.
  return python_ ? *python_ : fs::path(kDefaultPythonExecutable);
}

}  // namespace tessaloom::reading
