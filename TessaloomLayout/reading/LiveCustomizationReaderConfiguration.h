// What a read of the phone needs: the private reader folder, the interpreter, worker
// directory and device libraries to run, the phone to read with the model and software it
// must report, and the toolchain record handed to the worker. The application builds one
// from the packaged runtime and the selected phone; developers can build one from
// TESSALOOM_* environment variables or a private JSON file.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "TessaloomLayout/reading/BridgeHelper.h"

namespace tessaloom::reading {

// The environment keys of the developer forms, in the order they are read.
inline constexpr const char* kPythonKey = "TESSALOOM_PYTHON";
inline constexpr const char* kToolchainRecordSHA256Key = "TESSALOOM_TOOLCHAIN_RECORD_SHA256";
inline constexpr const char* kReaderRootKey = "TESSALOOM_READER_ROOT";
inline constexpr const char* kDeviceIdentifierKey = "TESSALOOM_DEVICE_ID";
inline constexpr const char* kToolchainRecordKey = "TESSALOOM_TOOLCHAIN_RECORD";
inline constexpr const char* kImobiledeviceLibraryKey = "TESSALOOM_IMOBILEDEVICE_LIBRARY";
inline constexpr const char* kUsbmuxdLibraryKey = "TESSALOOM_USBMUXD_LIBRARY";
inline constexpr const char* kPlistLibraryKey = "TESSALOOM_PLIST_LIBRARY";
inline constexpr const char* kExpectedDeviceModelKey = "TESSALOOM_EXPECTED_DEVICE_MODEL";
inline constexpr const char* kExpectedOSVersionKey = "TESSALOOM_EXPECTED_OS_VERSION";

// A configuration file's record value naming the toolchain record beside the file.
inline constexpr const char* kBundledToolchainRecordValue = "@bundle:TessaloomReadToolchain.txt";
inline constexpr const char* kBundledToolchainRecordName = "TessaloomReadToolchain.txt";
// Where the worker modules are looked for when no helper directory is given.
inline constexpr const char* kDefaultHelperSubdirectory = "Tools/device_probe";

inline constexpr size_t kDeveloperConfigurationMaxBytes = 16384;
inline constexpr size_t kToolchainRecordMaxBytes = 65536;

using EnvironmentVariables = std::map<std::string, std::string>;

class LiveCustomizationReaderConfiguration {
 public:
  // What the validating constructor is given.
  struct Fields {
    std::filesystem::path readerRoot;
    std::string deviceIdentifier;
    std::filesystem::path toolchainRecord;
    std::optional<std::string> toolchainRecordSHA256;
    DeviceLibraryPaths libraries;
    std::optional<std::filesystem::path> python;
    std::optional<std::filesystem::path> helperDirectory;
    std::string expectedDeviceModel;
    std::string expectedOSVersion;
    std::optional<std::string> expectedOSBuild;
    bool isCustomerRuntime = false;
  };

  // Throws LiveCustomizationReadError invalidConfiguration unless: every path is absolute
  // (and holds no NUL); the libraries are keyed exactly "imobiledevice", "usbmuxd" and
  // "plist"; a digest, when given, is 64 lowercase hexadecimal characters; the identifier
  // is valid; model and OS version are non-empty. Paths are kept standardized; without a
  // helper directory it is <readerRoot>/Tools/device_probe and no source record is required.
  static LiveCustomizationReaderConfiguration validating(const Fields& fields);

  // The developer form read from the ten TESSALOOM_* keys (see the k...Key constants):
  // TESSALOOM_PYTHON empty or absent means no interpreter; a digest key that is present
  // must hold a valid digest even when empty; the other eight are required and non-empty.
  // No source record is required, no OS build is expected, and it is not the packaged
  // runtime. Throws invalidConfiguration.
  static LiveCustomizationReaderConfiguration fromEnvironment(const EnvironmentVariables& environment);

  // The environment form when the environment holds any of the ten keys (the file and the
  // helper directory are then ignored). Otherwise the private JSON file: an absolute path
  // whose final component is not a link, a regular file owned by the effective user with
  // mode exactly 0600, 1 to 16,384 bytes, one JSON object of string values read with the
  // same keys; it must carry a valid digest, and the record value
  // "@bundle:TessaloomReadToolchain.txt" names that file beside it, which must match the
  // digest. A helper directory, when given, must be absolute and makes the source record
  // required. Throws invalidConfiguration, also when neither the keys nor a file are there.
  static LiveCustomizationReaderConfiguration developerConfiguration(
      const EnvironmentVariables& environment, const std::optional<std::filesystem::path>& configurationFile,
      const std::optional<std::filesystem::path>& helperDirectory);

  // True when a configuration file is given or the environment holds any of the ten keys.
  static bool isDeveloperConfigurationRequested(const EnvironmentVariables& environment,
                                                const std::optional<std::filesystem::path>& configurationFile);

  // Exact comparison of identifier, model and OS version, and of the OS build when one is
  // expected.
  bool matches(const model::DeviceLayoutIdentity& identity) const;

  const std::filesystem::path& readerRoot() const noexcept { return readerRoot_; }
  const std::filesystem::path& helperDirectory() const noexcept { return helperDirectory_; }
  bool requiresSourceRecord() const noexcept { return requiresSourceRecord_; }
  const std::string& deviceIdentifier() const noexcept { return deviceIdentifier_; }
  const std::filesystem::path& toolchainRecord() const noexcept { return toolchainRecord_; }
  const std::optional<std::string>& toolchainRecordSHA256() const noexcept { return toolchainRecordSHA256_; }
  const DeviceLibraryPaths& libraries() const noexcept { return libraries_; }
  const std::optional<std::filesystem::path>& python() const noexcept { return python_; }
  const std::string& expectedDeviceModel() const noexcept { return expectedDeviceModel_; }
  const std::optional<std::string>& expectedOSBuild() const noexcept { return expectedOSBuild_; }
  bool isCustomerRuntime() const noexcept { return isCustomerRuntime_; }
  const std::string& expectedOSVersion() const noexcept { return expectedOSVersion_; }

  // The interpreter to start: `python`, or kDefaultPythonExecutable when none is set.
  std::filesystem::path pythonExecutable() const;

  bool operator==(const LiveCustomizationReaderConfiguration&) const = default;

 private:
  LiveCustomizationReaderConfiguration() = default;

  std::filesystem::path readerRoot_;
  std::filesystem::path helperDirectory_;
  bool requiresSourceRecord_ = false;
  std::string deviceIdentifier_;
  std::filesystem::path toolchainRecord_;
  std::optional<std::string> toolchainRecordSHA256_;
  DeviceLibraryPaths libraries_;
  std::optional<std::filesystem::path> python_;
  std::string expectedDeviceModel_;
  std::optional<std::string> expectedOSBuild_;
  bool isCustomerRuntime_ = false;
  std::string expectedOSVersion_;
};

// 8 hexadecimal digits, "-", 16 hexadecimal digits; or exactly 40 hexadecimal digits.
// Either letter case.
bool isValidDeviceIdentifier(std::string_view identifier);

// Exactly 64 characters of "0"-"9" and "a"-"f".
bool isLowercaseSHA256Hex(std::string_view digest);

// Whether the record's SHA-256, as lowercase hexadecimal, is exactly `digest`. False for
// an invalid digest, a relative path, a link at the final component, anything but a
// regular file of 1 to 65,536 bytes, a zero byte or invalid UTF-8 in it. Never throws for
// file problems.
bool toolchainRecordMatchesDigest(const std::filesystem::path& record, std::string_view digest);

// A path as configurations keep it: "." and ".." components resolved lexically, no
// trailing slash (except for "/" itself).
std::filesystem::path standardizedPath(const std::filesystem::path& path);

}  // namespace tessaloom::reading
