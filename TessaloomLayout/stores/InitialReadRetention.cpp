// The initial Read of each capture: a snapshot under an ID derived from the phone and
// the capture, and a checksummed reference file per capture that points to it and lists
// the writes still unresolved when it was retained.
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>
#include <utility>

#include "TessaloomLayout/stores/FileRecoverySnapshotStore.h"
#include "platform/crypto/Base64.h"
#include "platform/crypto/Sha256.h"
#include "platform/time/Iso8601.h"

namespace tessaloom::stores {

using namespace model;

using files::UniqueFd;
using Code = RecoverySnapshotStoreError::Case;
using Reference = FileRecoverySnapshotStore::InitialReadReferencePayload;

namespace {

// Part of every derived ID: changing it would orphan every stored initial Read.
constexpr std::string_view kInitialReadDomainLabel = "tessaloom.recovery.initial-read.v1";
// A label of another length stops the build here. An edit that keeps 34 characters still compiles,
// so this does not catch every change.
static_assert(kInitialReadDomainLabel.size() == 34);

// Version 2 requires a superseded list, so new references carry one even when it is empty.
constexpr uint8_t kReferenceSchemaVersion = 2;

[[noreturn]] void failInitialRead(Code code) { throw RecoverySnapshotStoreError(code); }

// dump() throws on a string that is not valid UTF-8; the caller then sees the store's own error
// type instead of the library's.
std::string encodeReferenceJson(const nlohmann::json& json) {
  try {
    return json.dump();
  } catch (const nlohmann::json::exception&) {
    failInitialRead(Code::corruptSnapshot);
  }
}

// The raw 32 bytes that go inside the reference. The file name carries the same digest in
// hexadecimal, so content and name can be checked against each other.
std::vector<uint8_t> captureDigest(const std::string& captureID) {
  const crypto::Sha256Digest digest = crypto::sha256(captureID);
  return std::vector<uint8_t>(digest.begin(), digest.end());
}

// Fractional seconds counted from the start of 2001 instead of the Unix epoch; a clock set before
// 2001 gives a negative value.
double now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count() - iso8601::kSecondsFrom1970To2001;
}

nlohmann::json referencePayloadJson(const Reference& reference) {
  nlohmann::json json = nlohmann::json::object();
  json["schemaVersion"] = reference.schemaVersion;
  json["captureIDDigest"] = base64::encode(reference.captureIDDigest);
  json["snapshotID"] = reference.snapshotID.text();
  // Without a list the key is left out, while an empty list is written as []. That keeps "nothing
  // was unresolved" distinct from "not recorded".
  if (reference.supersededOperationIDs) {
    nlohmann::json ids = nlohmann::json::array();
    for (const crypto::Uuid& id : *reference.supersededOperationIDs) ids.push_back(id.text());
    json["supersededOperationIDs"] = std::move(ids);
  }
  return json;
}

// Throws for a value that is not a string as well as for text that is not a UUID; decodeReference
// turns both into none.
crypto::Uuid uuidOf(const nlohmann::json& value) {
  auto uuid = crypto::Uuid::parse(value.get_ref<const std::string&>());
  if (!uuid) throw std::invalid_argument("uuid");
  return *uuid;
}

// The payload of a reference file whose envelope and checksum hold; none otherwise.
std::optional<Reference> decodeReference(const std::vector<uint8_t>& file) {
  try {
    const nlohmann::json envelope = nlohmann::json::parse(file);
    auto payload = base64::decodeStrict(envelope.at("payload").get_ref<const std::string&>());
    auto checksum = base64::decodeStrict(envelope.at("checksum").get_ref<const std::string&>());
    if (!payload || !checksum || payload->empty() || payload->size() > FileRecoverySnapshotStore::kMaxReferenceBytes) {
      return std::nullopt;
    }
    // The checksum covers the decoded payload bytes and is compared before they are parsed. The
    // four-iterator std::equal also rejects a checksum of the wrong length.
    const crypto::Sha256Digest digest = crypto::sha256(*payload);
    if (!std::equal(digest.begin(), digest.end(), checksum->begin(), checksum->end())) return std::nullopt;

    const nlohmann::json json = nlohmann::json::parse(*payload);
    Reference reference;
    const auto& version = json.at("schemaVersion");
    // The range check must precede the cast: 258 would otherwise wrap to 2 and pass for a known
    // version. Negative and fractional numbers are not unsigned and are refused as well.
    if (!version.is_number_unsigned() || version.get<uint64_t>() > 255) return std::nullopt;
    reference.schemaVersion = static_cast<uint8_t>(version.get<uint64_t>());
    auto digestBytes = base64::decodeStrict(json.at("captureIDDigest").get_ref<const std::string&>());
    if (!digestBytes) return std::nullopt;
    reference.captureIDDigest = std::move(*digestBytes);
    reference.snapshotID = uuidOf(json.at("snapshotID"));
    auto superseded = json.find("supersededOperationIDs");
    // A null list counts as absent, so readInitialReadReference accepts it with version 1 but not
    // with version 2.
    if (superseded != json.end() && !superseded->is_null()) {
      if (!superseded->is_array()) return std::nullopt;
      std::vector<crypto::Uuid> ids;
      for (const auto& id : *superseded) ids.push_back(uuidOf(id));
      reference.supersededOperationIDs = std::move(ids);
    }
    return reference;
  } catch (const std::bad_alloc&) {
    // Running out of memory says nothing about the file, so it must not be reported as a damaged
    // reference.
    throw;
  } catch (const std::exception&) {
    // Malformed JSON, a missing key, a wrong type and a bad UUID all arrive here as exceptions.
    return std::nullopt;
  }
}

// Free of duplicates and in ascending order of the canonical strings.
bool isStrictlyAscending(const std::vector<crypto::Uuid>& ids) {
  // Starting at 1 keeps i - 1 in range, and an empty or one-entry list passes. Equal neighbours
  // fail the comparison, which is how duplicates are caught.
  for (size_t i = 1; i < ids.size(); ++i) {
    if (!(ids[i - 1].text() < ids[i].text())) return false;
  }
  return true;
}

// Receipts of all phones lie together in the root, so they are told apart by the namespace
// recorded in them. The list is taken by value and filtered in place, keeping its order.
std::vector<LayoutWriteOperationReceipt> receiptsOfNamespace(std::vector<LayoutWriteOperationReceipt> receipts,
                                                             const std::string& deviceNamespace) {
  std::erase_if(receipts, [&](const LayoutWriteOperationReceipt& r) { return r.deviceNamespace != deviceNamespace; });
  return receipts;
}

}  // namespace

// Hashes label, device namespace and capture ID with a zero byte between them. Without the
// separators "ab" + "c" and "a" + "bc" would give the same input and so the same ID.
crypto::Uuid FileRecoverySnapshotStore::initialReadSnapshotID(const DeviceLayoutIdentity& identity,
                                                              const std::string& captureID) {
  crypto::Sha256 hash;
  const char zero = '\0';
  hash.update(kInitialReadDomainLabel);
  hash.update(std::string_view(&zero, 1));
  hash.update(deviceNamespace(identity));
  hash.update(std::string_view(&zero, 1));
  hash.update(captureID);
  const crypto::Sha256Digest digest = hash.finish();
  crypto::Uuid::Bytes bytes;
  // Only the first 16 of the 32 digest bytes fit into a UUID.
  std::copy_n(digest.begin(), bytes.size(), bytes.begin());
  // The high four bits are overwritten and the low four kept: 0xA7 becomes 0x57.
  bytes[6] = static_cast<uint8_t>(0x50 | (bytes[6] & 0x0F));  // version 5
  // The top two bits become 10 and the other six are kept: 0xE3 becomes 0xA3.
  bytes[8] = static_cast<uint8_t>(0x80 | (bytes[8] & 0x3F));  // RFC 4122 variant
  return crypto::Uuid(bytes);
}

std::string FileRecoverySnapshotStore::initialReadReferenceName(const std::string& captureID) {
  return crypto::sha256Hex(captureID) + ".initial";
}

// Throws corruptSnapshot for a reference that does not decode or contradicts itself. The snapshot
// ID is not compared with the derived one here; initialReadSnapshot does that.
FileRecoverySnapshotStore::InitialReadReferencePayload FileRecoverySnapshotStore::readInitialReadReference(
    const std::string& captureID, int directory) {
  const std::vector<uint8_t> file = readPrivateFile(initialReadReferenceName(captureID), directory, kMaxReferenceBytes);
  std::optional<Reference> reference = decodeReference(file);
  if (!reference) failInitialRead(Code::corruptSnapshot);
  // List and version have to agree: 2 with a list, 1 without. The order is verified too, since
  // writers sort the list before storing it.
  if (reference->supersededOperationIDs) {
    if (reference->schemaVersion != 2 || !isStrictlyAscending(*reference->supersededOperationIDs)) {
      failInitialRead(Code::corruptSnapshot);
    }
  } else if (reference->schemaVersion != 1) {
    failInitialRead(Code::corruptSnapshot);
  }
  // Catches a reference file that was copied or renamed to the name of another capture.
  if (reference->captureIDDigest != captureDigest(captureID)) failInitialRead(Code::corruptSnapshot);
  return std::move(*reference);
}

// Writing the same reference twice succeeds, while a different one for the same capture is
// refused. The snapshot it points to must already be stored, because the device directory is not
// created here.
void FileRecoverySnapshotStore::writeInitialReadReference(
    const crypto::Uuid& snapshotID, const DeviceLayoutIdentity& identity, const std::string& captureID,
    const std::vector<crypto::Uuid>& supersededOperationIDs) const {
  const Reference reference{kReferenceSchemaVersion, captureDigest(captureID), snapshotID, supersededOperationIDs};
  const std::string payload = encodeReferenceJson(referencePayloadJson(reference));
  nlohmann::json envelope = nlohmann::json::object();
  envelope["checksum"] = base64::encode(std::span<const uint8_t>(crypto::sha256(payload)));
  envelope["payload"] = base64::encode(payload);
  const std::string encoded = encodeReferenceJson(envelope);
  // Checked before anything is written, since the reader applies the same limit to the file.
  // Base64 adds a third: a payload of 3 MiB encodes to 4 MiB and, with the envelope around it, is
  // already too large.
  if (encoded.size() > kMaxReferenceBytes) failInitialRead(Code::snapshotTooLarge);

  UniqueFd root = requireRoot(Code::invalidRoot);
  std::optional<UniqueFd> directory = openDeviceDirectory(root.get(), identity, false);
  if (!directory) failInitialRead(Code::snapshotNotFound);

  try {
    createPrivateFile(std::span(reinterpret_cast<const uint8_t*>(encoded.data()), encoded.size()),
                      initialReadReferenceName(captureID), directory->get());
  } catch (const RecoverySnapshotStoreError& error) {
    if (error.errorCase() != Code::snapshotAlreadyExists) throw;
    // The name is taken, perhaps by a concurrent writer. An identical reference is as good as our
    // own; a different one must stay untouched.
    if (readInitialReadReference(captureID, directory->get()) != reference) failInitialRead(Code::invalidSnapshot);
  }
  // Reads the file back through the full set of checks, so success means that the stored reference
  // decodes to what was meant.
  if (readInitialReadReference(captureID, directory->get()) != reference) failInitialRead(Code::corruptSnapshot);
}

// None means that nothing was retained: no root, no device directory or no reference. Once a
// reference exists, each mismatch between it, the snapshot and the arguments throws instead.
std::optional<LayoutRecoverySnapshot> FileRecoverySnapshotStore::initialReadSnapshot(
    const DeviceLayoutIdentity& identity, const std::string& captureID) {
  validateIdentity(identity);
  validateCaptureID(captureID);
  std::optional<UniqueFd> root = openRoot(false);
  if (!root) return std::nullopt;
  std::optional<UniqueFd> directory = openDeviceDirectory(root->get(), identity, false);
  if (!directory) return std::nullopt;

  Reference reference;
  try {
    reference = readInitialReadReference(captureID, directory->get());
  } catch (const RecoverySnapshotStoreError& error) {
    if (error.errorCase() == Code::snapshotNotFound) return std::nullopt;
    throw;
  }
  // The ID can be computed from the phone and the capture, so a reference pointing to another
  // snapshot is recognised before that snapshot is read.
  if (reference.snapshotID != initialReadSnapshotID(identity, captureID)) failInitialRead(Code::corruptSnapshot);

  LayoutRecoverySnapshot snapshot;
  try {
    snapshot = readSnapshotFile(reference.snapshotID, directory->get());
  } catch (const RecoverySnapshotStoreError& error) {
    // A reference must never dangle.
    if (error.errorCase() == Code::snapshotNotFound) failInitialRead(Code::corruptSnapshot);
    throw;
  }
  if (snapshot.original.identity != identity) failInitialRead(Code::wrongDevice);
  if (snapshot.purpose != LayoutRecoverySnapshotPurpose::initialRead || snapshot.captureID != captureID) {
    failInitialRead(Code::corruptSnapshot);
  }
  return snapshot;
}

// Stores the snapshot first and its reference last, reading back after each step. An interruption
// can therefore leave a snapshot without a reference, but not a reference to a snapshot that was
// never written.
LayoutRecoverySnapshot FileRecoverySnapshotStore::saveInitialRead(
    const DeviceLayoutState& state, const std::string& captureID,
    const std::optional<model::Bytes>& installedAppInventory) {
  validateIdentity(state.identity);
  validateCaptureID(captureID);
  const LayoutRecoverySnapshot candidate{
      initialReadSnapshotID(state.identity, captureID), now(),     state,
      LayoutRecoverySnapshotPurpose::initialRead,       captureID, installedAppInventory};
  validateSnapshot(candidate);

  // A capture keeps exactly one initial Read: the same one again is the stored one.
  if (std::optional<LayoutRecoverySnapshot> retained = initialReadSnapshot(state.identity, captureID)) {
    // The creation time is left out of the comparison because the candidate carries the current
    // time. A repeated call returns the stored snapshot with its first time.
    if (retained->purpose == LayoutRecoverySnapshotPurpose::initialRead && retained->captureID == captureID &&
        retained->original == state && retained->installedAppInventory == installedAppInventory) {
      return *retained;
    }
    failInitialRead(Code::invalidSnapshot);
  }

  // Only snapshotNotFound clears the flag; other errors from load pass through. A snapshot found
  // here has no reference, so its list of unresolved writes is unknown and it is refused, not
  // adopted.
  bool storedWithoutReference = true;
  try {
    load(state.identity, candidate.id);
  } catch (const RecoverySnapshotStoreError& error) {
    if (error.errorCase() != Code::snapshotNotFound) throw;
    storedWithoutReference = false;
  }
  if (storedWithoutReference) failInitialRead(Code::corruptSnapshot);

  try {
    save(candidate);
  } catch (const RecoverySnapshotStoreError& error) {
    if (error.errorCase() == Code::snapshotAlreadyExists) failInitialRead(Code::corruptSnapshot);
    throw;
  }
  // The reference must not be written until the snapshot is known to read back unchanged.
  if (load(state.identity, candidate.id) != candidate) failInitialRead(Code::corruptSnapshot);

  std::vector<crypto::Uuid> superseded;
  // Writes to this phone that are unresolved now are recorded as superseded by this Read;
  // unsupersededWriteReceipts later leaves them out.
  for (const auto& receipt : receiptsOfNamespace(unresolvedWriteReceipts(), deviceNamespace(state.identity))) {
    superseded.push_back(receipt.snapshotID);
  }
  // Sorted by text because isStrictlyAscending compares text; another order could make the
  // reference unreadable.
  std::sort(superseded.begin(), superseded.end(),
            [](const crypto::Uuid& a, const crypto::Uuid& b) { return a.text() < b.text(); });
  writeInitialReadReference(candidate.id, state.identity, captureID, superseded);

  std::optional<LayoutRecoverySnapshot> retained = initialReadSnapshot(state.identity, captureID);
  if (!retained || *retained != candidate) failInitialRead(Code::corruptSnapshot);
  return candidate;
}

// Adds the app inventory to a retained initial Read that has none. The state must equal the stored
// one. Repeating the call with the same bytes returns the stored snapshot, and different bytes are
// refused.
LayoutRecoverySnapshot FileRecoverySnapshotStore::augmentInitialRead(const DeviceLayoutState& state,
                                                                     const std::string& captureID,
                                                                     const model::Bytes& installedAppInventory) {
  validateIdentity(state.identity);
  validateCaptureID(captureID);
  if (installedAppInventory.empty() || !isPropertyList(installedAppInventory)) failInitialRead(Code::invalidSnapshot);

  std::optional<LayoutRecoverySnapshot> retained = initialReadSnapshot(state.identity, captureID);
  if (!retained || retained->original != state) failInitialRead(Code::initialReadUnavailableForAugmentation);
  if (retained->installedAppInventory) {
    if (*retained->installedAppInventory == installedAppInventory) return *retained;
    failInitialRead(Code::invalidSnapshot);
  }

  // ID and creation time are carried over. The reference names the snapshot by ID, so it stays
  // valid and its superseded list is not touched.
  const LayoutRecoverySnapshot updated{retained->id, retained->createdAt,
                                       state,        LayoutRecoverySnapshotPurpose::initialRead,
                                       captureID,    installedAppInventory};
  validateSnapshot(updated);
  const std::string envelope = encodeSnapshotEnvelope(updated);

  {
    // The block closes both descriptors before the result is read back through freshly opened
    // ones.
    UniqueFd root = requireRoot(Code::invalidRoot);
    std::optional<UniqueFd> directory = openDeviceDirectory(root.get(), state.identity, false);
    if (!directory) failInitialRead(Code::snapshotNotFound);
    removeStaleTemporaryFiles(directory->get());
    replacePrivateFile(std::span(reinterpret_cast<const uint8_t*>(envelope.data()), envelope.size()),
                       updated.id.text() + ".json", directory->get());
  }

  if (load(state.identity, updated.id) != updated) failInitialRead(Code::corruptSnapshot);
  std::optional<LayoutRecoverySnapshot> again = initialReadSnapshot(state.identity, captureID);
  if (!again || *again != updated) failInitialRead(Code::corruptSnapshot);
  return updated;
}

// Removes the initial Reads of one phone whose captures are not in the kept set; an empty set
// keeps none. A missing root or device directory means there is nothing to prune.
void FileRecoverySnapshotStore::pruneInitialReads(const DeviceLayoutIdentity& identity,
                                                  const std::set<std::string>& keptCaptureIDs) {
  validateIdentity(identity);
  std::optional<UniqueFd> root = openRoot(false);
  if (!root) return;
  std::optional<UniqueFd> directory = openDeviceDirectory(root->get(), identity, false);
  if (!directory) return;

  std::set<std::string> keptNames;
  // A reference holds a digest, not the capture ID, so kept captures are matched by deriving their
  // file names.
  for (const std::string& captureID : keptCaptureIDs) keptNames.insert(initialReadReferenceName(captureID));

  // The names are collected up front, so removing files inside the loop does not disturb the
  // iteration.
  for (const std::string& name : listDirectory(directory->get())) {
    if (!name.ends_with(".initial") || keptNames.contains(name)) continue;
    const std::vector<uint8_t> file = readPrivateFile(name, directory->get(), kMaxReferenceBytes);
    // A reference that cannot be read is left for someone to look at.
    std::optional<Reference> reference = decodeReference(file);
    if (!reference) continue;

    // Read before the reference is removed, to learn the snapshot's purpose. If this fails, the
    // value stays empty and only the reference is removed.
    std::optional<LayoutRecoverySnapshot> snapshot;
    try {
      snapshot = readSnapshotFile(reference->snapshotID, directory->get());
    } catch (const RecoverySnapshotStoreError&) {
    }
    // The reference goes before its snapshot. In the opposite order an interruption would leave a
    // dangling reference, which initialReadSnapshot reports as corrupt.
    if (::unlinkat(directory->get(), name.c_str(), 0) != 0) failInitialRead(Code::ioFailure);
    // A snapshot kept for another purpose is not deleted, even if a reference points to it.
    if (snapshot && snapshot->purpose == LayoutRecoverySnapshotPurpose::initialRead) {
      ::unlinkat(directory->get(), (snapshot->id.text() + ".json").c_str(), 0);
    }
  }
}

// Returns this phone's unresolved writes minus those listed when the Read was retained. With A and
// B listed and B and C unresolved now, the result is C.
std::vector<LayoutWriteOperationReceipt> FileRecoverySnapshotStore::unsupersededWriteReceipts(
    const LayoutRecoverySnapshot& initialRead) {
  if (initialRead.purpose != LayoutRecoverySnapshotPurpose::initialRead || !initialRead.captureID) {
    failInitialRead(Code::snapshotNotFound);
  }
  const DeviceLayoutIdentity& identity = initialRead.original.identity;
  const std::string& captureID = *initialRead.captureID;
  std::optional<LayoutRecoverySnapshot> retained = initialReadSnapshot(identity, captureID);
  // The argument must equal the stored snapshot, because the list read below belongs to that one.
  if (!retained || *retained != initialRead) failInitialRead(Code::snapshotNotFound);

  std::optional<UniqueFd> root = openRoot(false);
  if (!root) return {};
  std::optional<UniqueFd> directory = openDeviceDirectory(root->get(), identity, false);
  if (!directory) failInitialRead(Code::corruptSnapshot);
  const Reference reference = readInitialReadReference(captureID, directory->get());
  directory.reset();
  root.reset();

  std::vector<LayoutWriteOperationReceipt> receipts =
      receiptsOfNamespace(unresolvedWriteReceipts(), deviceNamespace(identity));
  // A version 1 reference has no list, so nothing is filtered out and all unresolved receipts of
  // the phone are returned.
  if (reference.supersededOperationIDs) {
    const auto& superseded = *reference.supersededOperationIDs;
    std::erase_if(receipts, [&](const LayoutWriteOperationReceipt& receipt) {
      return std::find(superseded.begin(), superseded.end(), receipt.snapshotID) != superseded.end();
    });
  }
  return receipts;
}

}  // namespace tessaloom::stores
