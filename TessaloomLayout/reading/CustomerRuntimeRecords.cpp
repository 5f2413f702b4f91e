/*
 * Turns three kinds of runtime record into JSON text and back, and builds all three from the files
 * on disk. Decoding goes from bytes to a JSON object, then through typed member lookups, and gives
 * a record only when every required member has the right kind. Writing hashes the folders into
 * digest maps, encodes them and replaces the stored records through the folder's descriptor. The
 * functions share no state; the one binding order is that the receipt's text must be final before
 * the toolchain record can hold its digest.
 */
#include "TessaloomLayout/reading/CustomerRuntimeRecords.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "platform/crypto/Sha256.h"
#include "platform/files/PrivateFiles.h"
#include "platform/files/UniqueFd.h"

namespace tessaloom::reading {

namespace {

using nlohmann::json;

// With exceptions turned off, the parser marks bad input as discarded instead of throwing, so
// malformed text and a valid non-object such as "[1]" both come back as none.
std::optional<json> parsedObject(std::string_view bytes) {
  json value = json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

// A JSON integer that fits 64 bits; a boolean, a real or a string is none.
std::optional<int64_t> integerMember(const json& object, const char* key) {
  auto member = object.find(key);
  if (member == object.end()) return std::nullopt;
  // The parser stores a non-negative integer as unsigned and only a negative one as signed, so the
  // unsigned case is tested first; is_number_integer below is true for both and would skip the
  // range check.
  if (member->is_number_unsigned()) {
    uint64_t value = member->get<uint64_t>();
    // 9223372036854775807 still passes, while 9223372036854775808 is refused here; the cast would
    // otherwise turn it into a negative number.
    if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(value);
  }
  if (member->is_number_integer()) return member->get<int64_t>();
  return std::nullopt;
}

std::optional<std::string> stringMember(const json& object, const char* key) {
  auto member = object.find(key);
  if (member == object.end() || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

// One value that is not a string rejects the whole map, so a caller never sees a partial one. An
// empty object is accepted and gives an empty map.
std::optional<DigestMap> digestMapMember(const json& object, const char* key) {
  auto member = object.find(key);
  if (member == object.end() || !member->is_object()) return std::nullopt;
  DigestMap map;
  for (const auto& [name, value] : member->items()) {
    if (!value.is_string()) return std::nullopt;
    map.emplace(name, value.get<std::string>());
  }
  return map;
}

// The JSON object type keeps its keys sorted, so equal records give identical bytes. That matters
// for the receipt, whose digest is taken over this exact text, final newline included.
std::string encoded(const json& object) { return object.dump(2) + "\n"; }

[[noreturn]] void refuse(const std::filesystem::path& path, const char* what) {
  throw std::runtime_error("cannot record \"" + path.string() + "\": " + what);
}

// The SHA-256 of the regular file at `path`, read once without following a final link.
std::string fileDigest(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open from hanging on a pipe without a writer, so the type check below
  // gets its chance to refuse it.
  files::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) throw std::system_error(errno, std::generic_category(), "open " + path.string());
  // The status comes from the open descriptor, not the path, so the file judged here is the very
  // one read below even if the name is replaced meanwhile.
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0)
    throw std::system_error(errno, std::generic_category(), "fstat " + path.string());
  if (!S_ISREG(status.st_mode)) refuse(path, "not a regular file");
  crypto::Sha256 digest;
  // Reading in pieces of 1 MiB (1 << 20 bytes) keeps memory use constant however large the file
  // is.
  std::vector<uint8_t> buffer(1 << 20);
  for (;;) {
    ssize_t count = ::read(fd.get(), buffer.data(), buffer.size());
    // A read interrupted by a signal has delivered nothing, so it is repeated rather than treated
    // as a failure.
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) throw std::system_error(errno, std::generic_category(), "read " + path.string());
    if (count == 0) break;
    digest.update(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(count)));
  }
  return crypto::hexDigest(digest.finish());
}

// Every regular file under `folder`, by "/"-separated relative path, except `skipped`.
DigestMap folderDigests(const std::filesystem::path& folder, const std::string& skipped = {}) {
  namespace fs = std::filesystem;
  // symlink_status does not follow a link, so a folder that is itself a link is refused, as is a
  // missing one.
  fs::file_status status = fs::symlink_status(folder);
  if (!fs::is_directory(status)) refuse(folder, "not a folder");
  DigestMap digests;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    fs::file_status entryStatus = entry.symlink_status();
    // Folders are passed over as entries because the iterator descends into them itself; an empty
    // folder therefore leaves no trace in the map.
    if (fs::is_directory(entryStatus)) continue;
    // The iterator does not descend through links to folders by default, so such a link arrives
    // here as an entry and is refused like a link to a file.
    if (fs::is_symlink(entryStatus)) refuse(entry.path(), "a symbolic link");
    if (!fs::is_regular_file(entryStatus)) refuse(entry.path(), "not a regular file or folder");
    std::string relative = entry.path().lexically_relative(folder).generic_string();
    // The whole relative path is compared, so only a file directly in the folder can match a plain
    // name; "sub/source-record.json" would still be listed. The kind checks come first, so a link
    // under the skipped name is refused too.
    if (relative == skipped) continue;
    digests.emplace(std::move(relative), fileDigest(entry.path()));
  }
  return digests;
}

// Mode 0644 lets only the owner write, which fits the loader's demand that neither group nor
// others can change an installed file.
void writeRecord(const std::filesystem::path& folder, const char* name, const std::string& text) {
  files::UniqueFd directory = files::openDirectory(folder.string());
  files::writeFileAtomicallyAt(directory.get(), name,
                               std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                               0644);
}

}  // namespace

std::optional<CustomerRuntimeReceipt> decodeRuntimeReceipt(std::string_view bytes) {
  std::optional<json> object = parsedObject(bytes);
  if (!object) return std::nullopt;
  std::optional<int64_t> version = integerMember(*object, "schemaVersion");
  std::optional<DigestMap> native = digestMapMember(*object, "nativeSHA256");
  std::optional<DigestMap> python = digestMapMember(*object, "pythonSHA256");
  if (!version || !native || !python) return std::nullopt;
  return CustomerRuntimeReceipt{*version, std::move(*native), std::move(*python)};
}

std::optional<WorkerSourceRecord> decodeWorkerSourceRecord(std::string_view bytes) {
  std::optional<json> object = parsedObject(bytes);
  if (!object) return std::nullopt;
  std::optional<int64_t> version = integerMember(*object, "schemaVersion");
  std::optional<DigestMap> sources = digestMapMember(*object, "sourceSHA256");
  if (!version || !sources) return std::nullopt;
  return WorkerSourceRecord{*version, std::move(*sources)};
}

std::optional<ReadToolchainRecord> decodeReadToolchainRecord(std::string_view bytes) {
  std::optional<json> object = parsedObject(bytes);
  if (!object) return std::nullopt;
  std::optional<int64_t> version = integerMember(*object, "schemaVersion");
  std::optional<std::string> mode = stringMember(*object, "mode");
  std::optional<std::string> receiptDigest = stringMember(*object, "runtimeReceiptSHA256");
  if (!version || !mode || !receiptDigest) return std::nullopt;
  return ReadToolchainRecord{*version, std::move(*mode), std::move(*receiptDigest)};
}

std::string encodeRuntimeReceipt(const CustomerRuntimeReceipt& receipt) {
  return encoded(json{{"schemaVersion", receipt.schemaVersion},
                      {"nativeSHA256", receipt.nativeSHA256},
                      {"pythonSHA256", receipt.pythonSHA256}});
}

std::string encodeWorkerSourceRecord(const WorkerSourceRecord& record) {
  return encoded(json{{"schemaVersion", record.schemaVersion}, {"sourceSHA256", record.sourceSHA256}});
}

std::string encodeReadToolchainRecord(const ReadToolchainRecord& record) {
  return encoded(json{{"schemaVersion", record.schemaVersion},
                      {"mode", record.mode},
                      {"runtimeReceiptSHA256", record.runtimeReceiptSHA256}});
}

void writeRuntimeRecords(const std::filesystem::path& resources) {
  // Links must be resolved before parent_path is taken below; otherwise a linked resources folder
  // would lead to the parent of the link instead of the real contents folder.
  const std::filesystem::path root = std::filesystem::canonical(resources);
  const std::filesystem::path workers = root / kWorkerFolderName;

  // The source record leaves itself out because it cannot contain its own digest; this also lets a
  // second run over unchanged workers produce the same record.
  WorkerSourceRecord sources{1, folderDigests(workers, kSourceRecordFileName)};
  CustomerRuntimeReceipt receipt{1, folderDigests(root.parent_path() / kDeviceLibrariesFolderPath),
                                 folderDigests(root / kPythonFolderName)};
  // The same string is hashed and later written, so the pinned digest matches the stored bytes
  // exactly.
  const std::string receiptText = encodeRuntimeReceipt(receipt);
  ReadToolchainRecord toolchain{1, kReadPreviewOnlyMode, crypto::sha256Hex(receiptText)};

  // Nothing is written until every file has been hashed, so a refused entry or a failed read
  // leaves the existing records untouched. The replacements are atomic one by one, not together: a
  // stop after a changed receipt leaves a toolchain record that pins the earlier one.
  writeRecord(workers, kSourceRecordFileName, encodeWorkerSourceRecord(sources));
  writeRecord(root, kRuntimeReceiptFileName, receiptText);
  writeRecord(root, kReadToolchainRecordFileName, encodeReadToolchainRecord(toolchain));
}

}  // namespace tessaloom::reading
