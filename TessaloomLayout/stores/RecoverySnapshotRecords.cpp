/*
 * Turns recovery snapshots and write receipts into JSON and back, and supplies the texts for
 * snapshot purposes and store errors. Decoding checks that the record is an object, then reads its
 * members through small helpers that test presence and type. A failure is thrown as a
 * RecoveryRecordDecodeError carrying the key at fault, so a half-filled record is never returned.
 * The key names and purpose texts are the stored format, so writer and reader must change
 * together.
 */
#include "TessaloomLayout/stores/RecoverySnapshotRecords.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "platform/crypto/Base64.h"

namespace tessaloom::stores {

using namespace model;

namespace {

// Treats a member that is absent and one that is null alike. The pointer leads into object and is
// valid only while that stays alive and unchanged.
const nlohmann::json* optionalMember(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

// Only absence fails here. A null member is passed on, and the type check that follows has to
// reject it.
const nlohmann::json& requiredMember(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end()) throw RecoveryRecordDecodeError(key);
  return *found;
}

// Returns a reference into value instead of a copy, so the JSON must outlive its use.
const std::string& textOf(const nlohmann::json& value, const char* key) {
  if (!value.is_string()) throw RecoveryRecordDecodeError(key);
  return value.get_ref<const std::string&>();
}

crypto::Uuid uuidOf(const nlohmann::json& value, const char* key) {
  auto uuid = crypto::Uuid::parse(textOf(value, key));
  if (!uuid) throw RecoveryRecordDecodeError(key);
  return *uuid;
}

}  // namespace

// These texts are written into records, so changing one makes records that already hold it
// unreadable.
std::string_view rawValue(LayoutRecoverySnapshotPurpose purpose) noexcept {
  switch (purpose) {
    case LayoutRecoverySnapshotPurpose::beforeApply: return "beforeApply";
    case LayoutRecoverySnapshotPurpose::beforeRestore: return "beforeRestore";
    case LayoutRecoverySnapshotPurpose::initialRead: return "initialRead";
  }
  return "";
}

// Searches through rawValue so that each text is spelled in one place. The match is exact, and a
// new purpose must be added to this list as well as to the switch, or it could be written but not
// read back.
std::optional<LayoutRecoverySnapshotPurpose> layoutRecoverySnapshotPurpose(std::string_view text) noexcept {
  for (auto purpose : {LayoutRecoverySnapshotPurpose::beforeApply, LayoutRecoverySnapshotPurpose::beforeRestore,
                       LayoutRecoverySnapshotPurpose::initialRead}) {
    if (rawValue(purpose) == text) return purpose;
  }
  return std::nullopt;
}

// Members are initialised in the order of their declaration, so description_ has to be declared
// before key_; the other way round, the message would be built from a key already moved away.
RecoveryRecordDecodeError::RecoveryRecordDecodeError(std::string key)
    : description_("The recovery record could not be read at \"" + key + "\"."), key_(std::move(key)) {}

nlohmann::json toJson(const LayoutRecoverySnapshot& snapshot) {
  nlohmann::json json = nlohmann::json::object();
  json["id"] = snapshot.id.text();
  json["createdAt"] = snapshot.createdAt;
  json["original"] = toJson(snapshot.original);
  // Optional members are left out when unset, not written as null; the reader accepts both forms.
  if (snapshot.purpose) json["purpose"] = std::string(rawValue(*snapshot.purpose));
  if (snapshot.captureID) json["captureID"] = *snapshot.captureID;
  if (snapshot.installedAppInventory)
    json["installedAppInventory"] = base64::encode(snapshot.installedAppInventory->span());
  return json;
}

nlohmann::json toJson(const LayoutWriteOperationReceipt& receipt) {
  nlohmann::json json = nlohmann::json::object();
  json["snapshotID"] = receipt.snapshotID.text();
  json["deviceNamespace"] = receipt.deviceNamespace;
  return json;
}

LayoutRecoverySnapshot layoutRecoverySnapshotFromJson(const nlohmann::json& json) {
  // The empty key stands for the record itself, as no member can be named yet.
  if (!json.is_object()) throw RecoveryRecordDecodeError("");
  LayoutRecoverySnapshot snapshot;
  snapshot.id = uuidOf(requiredMember(json, "id"), "id");
  const auto& createdAt = requiredMember(json, "createdAt");
  // Whole and fractional numbers both pass and become a double; a number written as text, such as
  // "12", is refused.
  if (!createdAt.is_number()) throw RecoveryRecordDecodeError("createdAt");
  snapshot.createdAt = createdAt.get<double>();
  try {
    snapshot.original = deviceLayoutStateFromJson(requiredMember(json, "original"));
  } catch (const DeviceLayoutStateDecodeError& error) {
    // Prefixes the inner key so that the error gives the full path: a failure at "grid" inside the
    // state is reported as "original.grid", and one without a key as "original".
    throw RecoveryRecordDecodeError(error.key().empty() ? "original" : "original." + error.key());
  }
  if (const auto* purpose = optionalMember(json, "purpose")) {
    snapshot.purpose = layoutRecoverySnapshotPurpose(textOf(*purpose, "purpose"));
    // An unknown purpose is an error, not an unset one, so a record is not silently read with its
    // purpose lost.
    if (!snapshot.purpose) throw RecoveryRecordDecodeError("purpose");
  }
  if (const auto* captureID = optionalMember(json, "captureID")) snapshot.captureID = textOf(*captureID, "captureID");
  if (const auto* inventory = optionalMember(json, "installedAppInventory")) {
    auto bytes = base64::decodeStrict(textOf(*inventory, "installedAppInventory"));
    // Text that does not decode fails the whole record, although the member itself is optional.
    if (!bytes) throw RecoveryRecordDecodeError("installedAppInventory");
    snapshot.installedAppInventory = model::Bytes(std::move(*bytes));
  }
  return snapshot;
}

// Both members are required, and a null fails the text check just as another wrong type does.
LayoutWriteOperationReceipt layoutWriteOperationReceiptFromJson(const nlohmann::json& json) {
  if (!json.is_object()) throw RecoveryRecordDecodeError("");
  LayoutWriteOperationReceipt receipt;
  receipt.snapshotID = uuidOf(requiredMember(json, "snapshotID"), "snapshotID");
  receipt.deviceNamespace = textOf(requiredMember(json, "deviceNamespace"), "deviceNamespace");
  return receipt;
}

// Returns string literals, so the pointer stays valid for the life of the program. A value outside
// the enumeration gets the same text as ioFailure.
const char* RecoverySnapshotStoreError::description(Case errorCase) noexcept {
  switch (errorCase) {
    case Case::invalidIdentity: return "The device identity is invalid.";
    case Case::invalidSnapshot: return "The recovery snapshot is invalid.";
    case Case::invalidRoot: return "The recovery store location is invalid.";
    case Case::symlinkDetected: return "The recovery store path contains a symbolic link.";
    case Case::privateDirectoryRequired: return "The recovery store requires a private directory owned by this user.";
    case Case::privateFileRequired: return "The recovery snapshot file is not private or is not a regular file.";
    case Case::nonLocalStorage: return "Recovery snapshots can only be stored on local storage.";
    case Case::invalidCaptureID: return "The initial read capture ID is invalid.";
    case Case::snapshotTooLarge: return "The recovery snapshot exceeds the supported size limit.";
    case Case::snapshotAlreadyExists: return "A recovery snapshot with this ID already exists.";
    case Case::snapshotNotFound: return "The recovery snapshot was not found.";
    case Case::initialReadUnavailableForAugmentation:
      return "The retained initial Read is unavailable for inventory augmentation.";
    case Case::corruptSnapshot: return "The recovery snapshot is malformed or incomplete.";
    case Case::wrongDevice: return "The recovery snapshot belongs to a different device identity.";
    case Case::ioFailure: return "The recovery snapshot could not be read or saved safely.";
  }
  return "The recovery snapshot could not be read or saved safely.";
}

}  // namespace tessaloom::stores
