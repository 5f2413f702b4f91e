// Snapshot validation and the snapshot files: save, load and listing.
#include "TessaloomLayout/stores/FileRecoverySnapshotStore.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/crypto/Base64.h"
#include "platform/crypto/Sha256.h"
#include "platform/plist/PlistCodec.h"
#include "platform/time/Iso8601.h"

namespace tessaloom::stores {

using namespace model;

using files::UniqueFd;
using Code = RecoverySnapshotStoreError::Case;

namespace {

// Up to the last second of the year 9999 after 1970, and as far before it.
constexpr double kMaxSecondsFrom1970 = 253'402'300'799.0;
using iso8601::kSecondsFrom1970To2001;
constexpr uint8_t kSnapshotSchemaVersion = 1;

// Bounds of the parse that checks a property list is one: far above any icon state,
// metrics or inventory a phone reports, low enough that a hostile file stays small.
constexpr size_t kPropertyListMaxValues = 1'000'000;
constexpr size_t kPropertyListMaxDepth = 128;

[[noreturn]] void fail(Code code) { throw RecoverySnapshotStoreError(code); }

std::span<const uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

bool isSupportedTime(double secondsSince2001) {
  return std::isfinite(secondsSince2001) && std::fabs(secondsSince2001 + kSecondsFrom1970To2001) <= kMaxSecondsFrom1970;
}

bool isValidCaptureID(const std::string& captureID) {
  return !captureID.empty() && captureID.size() <= FileRecoverySnapshotStore::kMaxCaptureIDBytes;
}

// Sorted keys and no other formatting: nlohmann's objects keep their keys in order.
// Text that is not UTF-8 cannot be encoded.
std::string encodeJson(const nlohmann::json& json) {
  try {
    return json.dump();
  } catch (const nlohmann::json::exception&) {
    fail(Code::corruptSnapshot);
  }
}

bool sameDigest(const std::vector<uint8_t>& checksum, std::span<const uint8_t> payload) {
  const crypto::Sha256Digest digest = crypto::sha256(payload);
  return checksum.size() == digest.size() && std::equal(digest.begin(), digest.end(), checksum.begin());
}

}  // namespace

bool FileRecoverySnapshotStore::isPropertyList(const model::Bytes& bytes) {
  try {
    plist::read(bytes.span(), plist::ReadLimits::forInput(bytes.size(), kPropertyListMaxValues, kPropertyListMaxDepth));
    return true;
  } catch (const plist::PlistError&) {
    return false;
  }
}

void FileRecoverySnapshotStore::validateIdentity(const DeviceLayoutIdentity& identity) {
  if (!isValidIdentity(identity)) fail(Code::invalidIdentity);
}

void FileRecoverySnapshotStore::validateCaptureID(const std::string& captureID) {
  if (!isValidCaptureID(captureID)) fail(Code::invalidCaptureID);
}

std::string FileRecoverySnapshotStore::deviceNamespace(const DeviceLayoutIdentity& identity) {
  return model::deviceNamespace(identity);
}

void FileRecoverySnapshotStore::validateSnapshot(const LayoutRecoverySnapshot& snapshot) {
  const DeviceLayoutState& state = snapshot.original;
  validateIdentity(state.identity);
  if (state.iconState.size() > kMaxStatePropertyListBytes || state.metrics.size() > kMaxStatePropertyListBytes) {
    fail(Code::snapshotTooLarge);
  }
  if (state.iconState.size() + state.metrics.size() > kMaxStateTotalBytes) fail(Code::snapshotTooLarge);
  if (!isSupportedTime(snapshot.createdAt) || !isSupportedTime(state.observedAt)) fail(Code::snapshotTooLarge);
  if (state.iconState.empty() || state.metrics.empty()) fail(Code::invalidSnapshot);

  if (snapshot.captureID && !isValidCaptureID(*snapshot.captureID)) fail(Code::invalidCaptureID);
  if (const auto& inventory = snapshot.installedAppInventory) {
    if (inventory->size() > kMaxInventoryBytes) fail(Code::snapshotTooLarge);
    if (inventory->empty() || !isPropertyList(*inventory)) fail(Code::invalidSnapshot);
  }
  if (snapshot.purpose == LayoutRecoverySnapshotPurpose::initialRead) {
    if (!snapshot.captureID || !isPropertyList(state.iconState) || !isPropertyList(state.metrics)) {
      fail(Code::invalidSnapshot);
    }
  } else if (snapshot.captureID || snapshot.installedAppInventory) {
    fail(Code::invalidSnapshot);
  }
}

std::string FileRecoverySnapshotStore::encodeSnapshotEnvelope(const LayoutRecoverySnapshot& snapshot) {
  const std::string payload = encodeJson(toJson(snapshot));
  if (payload.size() > kMaxSnapshotBytes) fail(Code::snapshotTooLarge);
  // The envelope has a fixed shape and holds only Base64 text, which needs no escaping:
  // written directly, keys in sorted order, without a second pass of the JSON writer
  // over the largest string.
  const std::string checksum = base64::encode(std::span<const uint8_t>(crypto::sha256(payload)));
  const std::string encodedPayload = base64::encode(payload);
  static constexpr std::string_view kOpen = "{\"checksum\":\"";
  static constexpr std::string_view kPayload = "\",\"payload\":\"";
  static constexpr std::string_view kClose = "\",\"schemaVersion\":1}";
  static_assert(kSnapshotSchemaVersion == 1);
  std::string envelope;
  envelope.reserve(kOpen.size() + checksum.size() + kPayload.size() + encodedPayload.size() + kClose.size());
  envelope.append(kOpen).append(checksum).append(kPayload).append(encodedPayload).append(kClose);
  if (envelope.size() > kMaxSnapshotBytes) fail(Code::snapshotTooLarge);
  return envelope;
}

LayoutRecoverySnapshot FileRecoverySnapshotStore::readSnapshotFile(const crypto::Uuid& id, int directory) {
  const std::vector<uint8_t> file = readPrivateFile(id.text() + ".json", directory, kMaxSnapshotBytes);

  LayoutRecoverySnapshot snapshot;
  try {
    const nlohmann::json envelope = nlohmann::json::parse(file);
    if (!envelope.is_object()) fail(Code::corruptSnapshot);
    const auto& version = envelope.at("schemaVersion");
    if (!version.is_number_unsigned() || version.get<uint64_t>() != kSnapshotSchemaVersion) {
      fail(Code::corruptSnapshot);
    }
    auto payload = base64::decodeStrict(envelope.at("payload").get_ref<const std::string&>());
    auto checksum = base64::decodeStrict(envelope.at("checksum").get_ref<const std::string&>());
    if (!payload || !checksum || payload->size() > kMaxSnapshotBytes || !sameDigest(*checksum, *payload)) {
      fail(Code::corruptSnapshot);
    }
    snapshot = layoutRecoverySnapshotFromJson(nlohmann::json::parse(*payload));
  } catch (const RecoverySnapshotStoreError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    fail(Code::corruptSnapshot);
  }
  if (snapshot.id != id) fail(Code::corruptSnapshot);
  try {
    validateSnapshot(snapshot);
  } catch (const RecoverySnapshotStoreError&) {
    fail(Code::corruptSnapshot);
  }
  return snapshot;
}

UniqueFd FileRecoverySnapshotStore::requireRoot(Code missing) const {
  std::optional<UniqueFd> root = openRoot(false);
  if (!root) fail(missing);
  return std::move(*root);
}

void FileRecoverySnapshotStore::save(const LayoutRecoverySnapshot& snapshot) {
  validateSnapshot(snapshot);
  const std::string envelope = encodeSnapshotEnvelope(snapshot);
  std::optional<UniqueFd> root = openRoot(true);
  if (!root) fail(Code::invalidRoot);
  std::optional<UniqueFd> directory = openDeviceDirectory(root->get(), snapshot.original.identity, true);
  if (!directory) fail(Code::ioFailure);
  // The root too: an Apply saves its snapshot before it reads the receipts there.
  removeStaleTemporaryFiles(root->get());
  removeStaleTemporaryFiles(directory->get());
  const std::string name = snapshot.id.text() + ".json";
  requireNameAbsent(name, directory->get());
  createPrivateFile(bytesOf(envelope), name, directory->get());
}

LayoutRecoverySnapshot FileRecoverySnapshotStore::load(const DeviceLayoutIdentity& identity,
                                                       const crypto::Uuid& snapshotID) {
  validateIdentity(identity);
  UniqueFd root = requireRoot(Code::snapshotNotFound);
  std::optional<UniqueFd> directory = openDeviceDirectory(root.get(), identity, false);
  if (!directory) fail(Code::snapshotNotFound);
  LayoutRecoverySnapshot snapshot = readSnapshotFile(snapshotID, directory->get());
  if (snapshot.original.identity != identity) fail(Code::wrongDevice);
  return snapshot;
}

std::vector<LayoutRecoverySnapshot> FileRecoverySnapshotStore::snapshots(const DeviceLayoutIdentity& identity) {
  validateIdentity(identity);
  std::optional<UniqueFd> root = openRoot(false);
  if (!root) return {};
  std::optional<UniqueFd> directory = openDeviceDirectory(root->get(), identity, false);
  if (!directory) return {};

  std::vector<LayoutRecoverySnapshot> result;
  for (const std::string& name : listDirectory(directory->get())) {
    if (!name.ends_with(".json")) continue;
    const std::string_view stem = std::string_view(name).substr(0, name.size() - 5);
    auto id = crypto::Uuid::parse(stem);
    if (!id || id->text() != stem) fail(Code::corruptSnapshot);
    LayoutRecoverySnapshot snapshot = readSnapshotFile(*id, directory->get());
    const DeviceLayoutIdentity& stored = snapshot.original.identity;
    if (stored.identifier != identity.identifier) fail(Code::wrongDevice);
    // Snapshots taken before a system update of the phone stay on disk unlisted.
    if (stored != identity) continue;
    result.push_back(std::move(snapshot));
  }
  std::sort(result.begin(), result.end(), [](const LayoutRecoverySnapshot& a, const LayoutRecoverySnapshot& b) {
    if (a.createdAt != b.createdAt) return a.createdAt < b.createdAt;
    return a.id.text() < b.id.text();
  });
  return result;
}

}  // namespace tessaloom::stores
