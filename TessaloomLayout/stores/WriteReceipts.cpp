// Write receipts: "<snapshot ID>.operation" in the root marks a write that started from
// that snapshot, "<snapshot ID>.resolved" marks it settled. Nothing here deletes either.
#include <algorithm>
#include <exception>
#include <new>
#include <nlohmann/json.hpp>

#include "TessaloomLayout/stores/FileRecoverySnapshotStore.h"

namespace tessaloom::stores {

using files::UniqueFd;
using Code = RecoverySnapshotStoreError::Case;

namespace {

constexpr std::string_view kReceiptSuffix = ".operation";
constexpr std::string_view kMarkerSuffix = ".resolved";

[[noreturn]] void failReceipt(Code code) { throw RecoverySnapshotStoreError(code); }

// A string that is not valid UTF-8 makes dump() throw, and that is reported as corruptSnapshot.
// Encoding finishes before createPrivateFile is called, so such a failure creates no file.
std::vector<uint8_t> encodeReceipt(const LayoutWriteOperationReceipt& receipt) {
  std::string text;
  try {
    text = toJson(receipt).dump();
  } catch (const nlohmann::json::exception&) {
    failReceipt(Code::corruptSnapshot);
  }
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Gives none for bytes that do not parse or do not fit a receipt. Running out of memory is passed
// on instead, so that it is not mistaken for a damaged file.
std::optional<LayoutWriteOperationReceipt> decodeReceipt(const std::vector<uint8_t>& bytes) {
  try {
    return layoutWriteOperationReceiptFromJson(nlohmann::json::parse(bytes));
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Exactly 64 lower-case hexadecimal digits: 63 digits or a single "A" are refused.
bool isDeviceNamespace(const std::string& text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

// The ID inside the file must equal the one in its name, so a receipt copied or renamed to another
// snapshot's name counts as corrupt.
LayoutWriteOperationReceipt FileRecoverySnapshotStore::readWriteReceipt(const crypto::Uuid& snapshotID, int root) {
  const std::vector<uint8_t> file =
      readPrivateFile(snapshotID.text() + std::string(kReceiptSuffix), root, kMaxReceiptBytes);
  std::optional<LayoutWriteOperationReceipt> receipt = decodeReceipt(file);
  if (!receipt || receipt->snapshotID != snapshotID || !isDeviceNamespace(receipt->deviceNamespace)) {
    failReceipt(Code::corruptSnapshot);
  }
  return std::move(*receipt);
}

void FileRecoverySnapshotStore::recordWriteReceipt(const LayoutRecoverySnapshot& snapshot) {
  // The snapshot must already be stored and load back equal before a receipt may name it.
  if (load(snapshot.original.identity, snapshot.id) != snapshot) failReceipt(Code::corruptSnapshot);
  UniqueFd root = requireRoot(Code::invalidRoot);
  const LayoutWriteOperationReceipt receipt{snapshot.id, deviceNamespace(snapshot.original.identity)};
  const std::string name = snapshot.id.text() + std::string(kReceiptSuffix);
  removeStaleTemporaryFiles(root.get());
  // A snapshot gets one receipt; a second record for the same ID stops here and leaves the first
  // untouched.
  requireNameAbsent(name, root.get());
  createPrivateFile(encodeReceipt(receipt), name, root.get());
  // Reads the new file back through the same checks later callers use, so a bad receipt is noticed
  // now.
  if (readWriteReceipt(snapshot.id, root.get()) != receipt) failReceipt(Code::corruptSnapshot);
}

void FileRecoverySnapshotStore::resolveWriteReceipt(const LayoutRecoverySnapshot& snapshot) {
  UniqueFd root = requireRoot(Code::invalidRoot);
  const LayoutWriteOperationReceipt receipt = readWriteReceipt(snapshot.id, root.get());
  if (receipt.deviceNamespace != deviceNamespace(snapshot.original.identity)) failReceipt(Code::wrongDevice);
  // A write is resolved at most once.
  const std::string name = snapshot.id.text() + std::string(kMarkerSuffix);
  removeStaleTemporaryFiles(root.get());
  requireNameAbsent(name, root.get());
  // The marker holds the same content as the receipt, which unresolvedWriteReceipts relies on when
  // it compares the two.
  createPrivateFile(encodeReceipt(receipt), name, root.get());
}

// Walks the receipts, not the markers, so a marker without a receipt is ignored. One bad receipt
// or marker fails the whole call instead of being skipped.
std::vector<LayoutWriteOperationReceipt> FileRecoverySnapshotStore::unresolvedWriteReceipts() {
  std::optional<UniqueFd> root = openRoot(false);
  if (!root) return {};

  std::vector<LayoutWriteOperationReceipt> unresolved;
  for (const std::string& name : listDirectory(root->get())) {
    if (!name.ends_with(kReceiptSuffix)) continue;
    const std::string_view stem = std::string_view(name).substr(0, name.size() - kReceiptSuffix.size());
    auto id = crypto::Uuid::parse(stem);
    // The name must be the exact text form of the ID, because readWriteReceipt rebuilds the file
    // name from the ID.
    if (!id || id->text() != stem) failReceipt(Code::corruptSnapshot);
    LayoutWriteOperationReceipt receipt = readWriteReceipt(*id, root->get());

    std::vector<uint8_t> marker;
    try {
      marker = readPrivateFile(id->text() + std::string(kMarkerSuffix), root->get(), kMaxReceiptBytes);
    } catch (const RecoverySnapshotStoreError& error) {
      // Only an absent marker means unresolved. Any other failure to read it is passed on, since
      // the write's state is then unknown.
      if (error.errorCase() != Code::snapshotNotFound) throw;
      unresolved.push_back(std::move(receipt));
      continue;
    }
    // A marker that cannot be decoded gives none, which never equals a receipt, so it fails here
    // too.
    if (decodeReceipt(marker) != receipt) failReceipt(Code::corruptSnapshot);
  }
  return unresolved;
}

}  // namespace tessaloom::stores
