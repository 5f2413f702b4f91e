// The packaged runtime's records: where its parts lie in the application folder, the three
// JSON records that pin them (the runtime receipt, the worker directory's source record and
// the read toolchain record), their strict decoders and writers, and the writer of all
// three from the files a resources folder holds, which the build and the test folders use.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tessaloom::reading {

// The layout, relative to the resources folder R; the device libraries lie in R's parent,
// the application's contents folder.
inline constexpr const char* kRuntimeReceiptFileName = "CustomerRuntime.json";
inline constexpr const char* kReadToolchainRecordFileName = "CustomerReadToolchain.json";
inline constexpr const char* kPythonFolderName = "Python";
// The interpreter, relative to the Python folder.
inline constexpr const char* kPythonInterpreterPath = "bin/python3.11";
inline constexpr const char* kWorkerFolderName = "DeviceBridge";
// Inside the worker folder.
inline constexpr const char* kSourceRecordFileName = "source-record.json";
// Relative to the contents folder.
inline constexpr const char* kDeviceLibrariesFolderPath = "Frameworks/DeviceLibraries";

// The one mode a read toolchain record may name.
inline constexpr const char* kReadPreviewOnlyMode = "readPreviewOnly";

// The device libraries: the file in the library folder and the key workers know it by.
struct DeviceLibraryFile {
  const char* fileName;
  const char* key;
};
inline constexpr std::array<DeviceLibraryFile, 3> kDeviceLibraryFiles = {{
    {"libimobiledevice-1.0.so.6", "imobiledevice"},
    {"libusbmuxd-2.0.so.6", "usbmuxd"},
    {"libplist-2.0.so.3", "plist"},
}};

// Relative path or file name → lower-case hexadecimal SHA-256.
using DigestMap = std::map<std::string, std::string>;

// "CustomerRuntime.json": {"schemaVersion": integer, "nativeSHA256": {library file name:
// digest}, "pythonSHA256": {path relative to the Python folder: digest}}.
struct CustomerRuntimeReceipt {
  int64_t schemaVersion = 1;
  DigestMap nativeSHA256;
  DigestMap pythonSHA256;

  bool operator==(const CustomerRuntimeReceipt&) const = default;
};

// "source-record.json": {"schemaVersion": integer, "sourceSHA256": {file name: digest}}.
struct WorkerSourceRecord {
  int64_t schemaVersion = 1;
  DigestMap sourceSHA256;

  bool operator==(const WorkerSourceRecord&) const = default;
};

// "CustomerReadToolchain.json": {"schemaVersion": integer, "mode": string,
// "runtimeReceiptSHA256": the digest of "CustomerRuntime.json" as stored}.
struct ReadToolchainRecord {
  int64_t schemaVersion = 1;
  std::string mode = kReadPreviewOnlyMode;
  std::string runtimeReceiptSHA256;

  bool operator==(const ReadToolchainRecord&) const = default;
};

// Strict decoders. The bytes must be one JSON object (UTF-8, nothing after it but white
// space) holding every key of its record with exactly its JSON kind: "schemaVersion" an
// integer that fits 64 bits (never a boolean, a real or a string), the maps objects whose
// every value is a string, "mode" and "runtimeReceiptSHA256" strings. Other keys are
// ignored; a repeated key keeps its last value. None for anything else. The values are not
// judged here: the version, the mode, the digests' form and the map keys are the loader's
// checks.
std::optional<CustomerRuntimeReceipt> decodeRuntimeReceipt(std::string_view bytes);
std::optional<WorkerSourceRecord> decodeWorkerSourceRecord(std::string_view bytes);
std::optional<ReadToolchainRecord> decodeReadToolchainRecord(std::string_view bytes);

// Writers: the record as a JSON object with sorted keys, two-space indentation and a final
// newline. A text that is not UTF-8 throws nlohmann::json's type_error.
std::string encodeRuntimeReceipt(const CustomerRuntimeReceipt& receipt);
std::string encodeWorkerSourceRecord(const WorkerSourceRecord& record);
std::string encodeReadToolchainRecord(const ReadToolchainRecord& record);

// Writes the three records of the resources folder `resources` from the files it holds:
//   <resources>/DeviceBridge/source-record.json   every regular file of the worker folder
//                                                 but the record itself;
//   <resources>/CustomerRuntime.json              every regular file under
//                                                 <resources>/Python and under
//                                                 <contents>/Frameworks/DeviceLibraries;
//   <resources>/CustomerReadToolchain.json        the digest of the receipt just written.
// Paths are relative to their folder, "/"-separated; each file is read once and hashed as
// it is read. The three folders must exist and hold only folders and regular files: a
// symbolic link or any other kind of entry is refused, since the loader refuses it too.
// Each record is replaced atomically, mode 0644. Failures throw std::runtime_error (or the
// platform's FileError).
void writeRuntimeRecords(const std::filesystem::path& resources);

}  // namespace tessaloom::reading
