// Snapshot validation and the snapshot files: save, load and listing.
#include "TessaloomLayout/stores/FileRecoverySnapshotStore.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The envelope as save writes it: its checksum, then its payload, both base64.
constexpr std::string_view kOpen = "{\"checksum\":\"";
constexpr std::string_view kPayload = "\",\"payload\":\"";
constexpr std::string_view kClose = "\",\"schemaVersion\":1}";
static_assert(kSnapshotSchemaVersion == 1);

// The checksum and payload texts of an envelope in exactly the form save writes, without
// a JSON parse: a 1 MiB snapshot's payload is a text of 1.4 million characters, which a
// general parser copies a character at a time. None for any other form.
std::optional<std::pair<std::string_view, std::string_view>> savedEnvelopeTexts(std::string_view file) {
  if (!file.starts_with(kOpen) || !file.ends_with(kClose)) return std::nullopt;
  const std::string_view inner = file.substr(kOpen.size(), file.size() - kOpen.size() - kClose.size());
  const size_t split = inner.find(kPayload);
  if (split == std::string_view::npos) return std::nullopt;
  const std::string_view checksum = inner.substr(0, split);
  const std::string_view payload = inner.substr(split + kPayload.size());
  // Base64 only: no quote, backslash or other character a JSON text would have to escape.
  const auto plain = [](std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
             c == '=';
    });
  };
  if (!plain(checksum) || !plain(payload)) return std::nullopt;
  return std::pair{checksum, payload};
}

// The payload parsed as JSON, its long texts (the base64 of the icon state, the metrics and
// the inventory) set aside first and put back into the parsed value whole: the parser then
// reads a few kilobytes rather than copying megabytes a character at a time. A payload
// that holds the stand-in's escape itself is parsed as it is.
nlohmann::json parsePayload(std::string_view text) {
  constexpr size_t kLongText = 4096;
  constexpr std::string_view kStandInEscape = "\\u0001";
  if (text.find(kStandInEscape) != std::string_view::npos) return nlohmann::json::parse(text);
  std::vector<std::string_view> longTexts;
  std::string shortened;
  size_t copied = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '"') continue;
    size_t end = i + 1;
    bool escaped = false;
    while (end < text.size() && text[end] != '"') {
      if (text[end] == '\\') {
        escaped = true;
        ++end;
      }
      ++end;
    }
    if (end >= text.size()) break;  // unterminated: the parse below says so
    if (!escaped && end - i - 1 >= kLongText) {
      if (shortened.empty()) shortened.reserve(text.size() / 8);
      shortened.append(text.substr(copied, i + 1 - copied));
      shortened.append(kStandInEscape);
      shortened.append(std::to_string(longTexts.size()));
      longTexts.push_back(text.substr(i + 1, end - i - 1));
      copied = end;
    }
    i = end;
  }
  if (longTexts.empty()) return nlohmann::json::parse(text);
  shortened.append(text.substr(copied));
  nlohmann::json parsed = nlohmann::json::parse(shortened);
  // Every stand-in goes back where it was; one that is not found leaves the value unusable.
  size_t restored = 0;
  const auto restore = [&](auto& self, nlohmann::json& value) -> void {
    if (value.is_string()) {
      std::string& held = value.get_ref<std::string&>();
      if (!held.empty() && held[0] == '\x01') {
        const size_t index = std::stoul(held.substr(1));
        if (index >= longTexts.size()) fail(Code::corruptSnapshot);
        held.assign(longTexts[index]);
        ++restored;
      }
    } else if (value.is_structured()) {
      for (nlohmann::json& item : value) self(self, item);
    }
  };
  restore(restore, parsed);
  if (restored != longTexts.size()) fail(Code::corruptSnapshot);
  return parsed;
}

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

// A large member of the payload, written in as Base64 text at the place of its stand-in.
struct SplicedMember {
  std::span<const uint8_t> bytes;
  std::string standIn;  // the bytes the dump is made with
  size_t at = 0;        // where the stand-in's Base64 text starts in the dump
};

// Stand-in bytes no property list starts with, one for each large member.
std::string standInFor(int member) {
  return std::string("\xFF\xFEtessaloom-recovery-stand-in-") + static_cast<char>('0' + member) + "\xFD";
}

// Finds each member's stand-in text, which must occur exactly once in the dump, and sorts
// the members by place; false when one does not.
bool placeStandIns(std::string_view dump, std::vector<SplicedMember>& members) {
  for (SplicedMember& member : members) {
    const std::string quoted = '"' + base64::encode(member.standIn) + '"';
    const size_t found = dump.find(quoted);
    if (found == std::string_view::npos || dump.find(quoted, found + 1) != std::string_view::npos) return false;
    member.at = found + 1;
  }
  std::sort(members.begin(), members.end(), [](const SplicedMember& a, const SplicedMember& b) { return a.at < b.at; });
  return true;
}

// The payload on its way into the envelope: digested, and written as Base64 three bytes at a
// time, the last one or two of a piece waiting for the next.
class PayloadStream {
 public:
  explicit PayloadStream(char* out) : out_(out) {}

  void write(std::string_view text) {
    write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }

  void write(std::span<const uint8_t> bytes) {
    digest_.update(bytes);
    while (waiting_ > 0 && waiting_ < 3 && !bytes.empty()) {
      group_[waiting_++] = bytes.front();
      bytes = bytes.subspan(1);
    }
    if (waiting_ == 3) {
      out_ = base64::encodeTo(group_, out_);
      waiting_ = 0;
    }
    const size_t whole = bytes.size() / 3 * 3;
    out_ = base64::encodeTo(bytes.first(whole), out_);
    for (const uint8_t byte : bytes.subspan(whole)) group_[waiting_++] = byte;
  }

  // Writes `bytes` as Base64 text, a slice at a time through a small buffer.
  void writeBase64Of(std::span<const uint8_t> bytes) {
    static constexpr size_t kSliceBytes = 3 * 16 * 1024;
    std::vector<char> text(base64::encodedLength(std::min(bytes.size(), kSliceBytes)));
    while (!bytes.empty()) {
      const std::span<const uint8_t> slice = bytes.first(std::min(bytes.size(), kSliceBytes));
      const char* end = base64::encodeTo(slice, text.data());
      write(std::string_view(text.data(), static_cast<size_t>(end - text.data())));
      bytes = bytes.subspan(slice.size());
    }
  }

  // Writes the last bytes with their padding; the end of the Base64 text.
  char* finish() {
    out_ = base64::encodeTo(std::span<const uint8_t>(group_.data(), waiting_), out_);
    waiting_ = 0;
    return out_;
  }

  crypto::Sha256Digest digest() { return digest_.finish(); }

 private:
  char* out_;
  crypto::Sha256 digest_;
  std::array<uint8_t, 3> group_{};
  size_t waiting_ = 0;
};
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
  // The payload's large members are Base64 text, which needs no escaping. The payload is
  // dumped once with a short stand-in for each of them; the members' text takes the
  // stand-ins' places as the payload streams into the envelope, digested and Base64-encoded
  // on the way. So the envelope is the one large buffer written, and it is written once.
  LayoutRecoverySnapshot skeleton = snapshot;
  std::vector<SplicedMember> members;
  members.push_back({snapshot.original.iconState.span(), standInFor(0)});
  skeleton.original.iconState = model::Bytes::fromString(members.back().standIn);
  members.push_back({snapshot.original.metrics.span(), standInFor(1)});
  skeleton.original.metrics = model::Bytes::fromString(members.back().standIn);
  if (snapshot.installedAppInventory) {
    members.push_back({snapshot.installedAppInventory->span(), standInFor(2)});
    skeleton.installedAppInventory = model::Bytes::fromString(members.back().standIn);
  }
  std::string text = encodeJson(toJson(skeleton));
  if (!placeStandIns(text, members)) {
    // A stand-in's text also occurs elsewhere (in a name of the phone, say): the payload
    // is dumped whole.
    text = encodeJson(toJson(snapshot));
    members.clear();
  }

  size_t payloadBytes = text.size();
  for (const SplicedMember& member : members)
    payloadBytes =
        payloadBytes - base64::encodedLength(member.standIn.size()) + base64::encodedLength(member.bytes.size());
  if (payloadBytes > kMaxSnapshotBytes) fail(Code::snapshotTooLarge);

  constexpr size_t kChecksumLength = base64::encodedLength(crypto::Sha256Digest().size());
  const size_t envelopeBytes =
      kOpen.size() + kChecksumLength + kPayload.size() + base64::encodedLength(payloadBytes) + kClose.size();
  if (envelopeBytes > kMaxSnapshotBytes) fail(Code::snapshotTooLarge);

  std::string envelope(envelopeBytes, '\0');
  char* out = envelope.data();
  out = std::copy(kOpen.begin(), kOpen.end(), out);
  char* const checksum = out;
  out = std::copy(kPayload.begin(), kPayload.end(), out + kChecksumLength);
  PayloadStream payload(out);
  size_t written = 0;  // of `text`
  for (const SplicedMember& member : members) {
    payload.write(std::string_view(text).substr(written, member.at - written));
    payload.writeBase64Of(member.bytes);
    written = member.at + base64::encodedLength(member.standIn.size());
  }
  payload.write(std::string_view(text).substr(written));
  out = payload.finish();
  out = std::copy(kClose.begin(), kClose.end(), out);
  const crypto::Sha256Digest digest = payload.digest();
  base64::encodeTo(digest, checksum);
  if (out != envelope.data() + envelope.size()) fail(Code::corruptSnapshot);  // not reached
  return envelope;
}

LayoutRecoverySnapshot FileRecoverySnapshotStore::readSnapshotFile(const crypto::Uuid& id, int directory) {
  const std::vector<uint8_t> file = readPrivateFile(id.text() + ".json", directory, kMaxSnapshotBytes);

  LayoutRecoverySnapshot snapshot;
  try {
    const std::string_view fileText(reinterpret_cast<const char*>(file.data()), file.size());
    std::optional<std::vector<uint8_t>> payload;
    std::optional<std::vector<uint8_t>> checksum;
    if (const auto saved = savedEnvelopeTexts(fileText)) {
      checksum = base64::decodeStrict(saved->first);
      payload = base64::decodeStrict(saved->second);
    } else {
      const nlohmann::json envelope = nlohmann::json::parse(file);
      if (!envelope.is_object()) fail(Code::corruptSnapshot);
      const auto& version = envelope.at("schemaVersion");
      if (!version.is_number_unsigned() || version.get<uint64_t>() != kSnapshotSchemaVersion) {
        fail(Code::corruptSnapshot);
      }
      payload = base64::decodeStrict(envelope.at("payload").get_ref<const std::string&>());
      checksum = base64::decodeStrict(envelope.at("checksum").get_ref<const std::string&>());
    }
    if (!payload || !checksum || payload->size() > kMaxSnapshotBytes || !sameDigest(*checksum, *payload)) {
      fail(Code::corruptSnapshot);
    }
    snapshot = layoutRecoverySnapshotFromJson(
        parsePayload(std::string_view(reinterpret_cast<const char*>(payload->data()), payload->size())));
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
