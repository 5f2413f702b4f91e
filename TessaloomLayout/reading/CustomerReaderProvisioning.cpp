/*
 * Keeps one chosen phone on record in a private file and tells whether the connected phone still
 * matches that record. The coroutines take the busy claim first, then send provider calls and file
 * work to the pool one after another, judging the answers between the steps. selectDevice ends in
 * saveSelection and resolveSelectedDevice begins with loadSelection, so the file is what links a
 * choice to its later confirmation. Saving and loading both reopen the storage folder, check it,
 * and reach the file through that descriptor. Neither creates the folder: the constructor does so.
 */
#include "TessaloomLayout/reading/CustomerReaderProvisioning.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "TessaloomLayout/reading/LiveCustomizationReaderConfiguration.h"
#include "platform/crypto/Uuid.h"
#include "platform/files/PrivateFiles.h"
#include "platform/files/UniqueFd.h"

namespace tessaloom::reading {

namespace {

namespace fs = std::filesystem;
using files::UniqueFd;
using model::DeviceLayoutIdentity;
using ProvisioningCase = CustomerProvisioningError::Case;

// All of these are ASCII, so a field's size in bytes is also its length in characters.
// "iPhone14,2" passes; a space or a slash fails the field.
constexpr std::string_view kIdentityFieldCharacters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,_-";
constexpr const char* kSelectionTemporaryPrefix = ".selection-";
constexpr std::string_view kConnectedDeviceLabelPrefix = "Connected device \u2022 ";

CustomerProvisioningError failure(ProvisioningCase errorCase) { return CustomerProvisioningError(errorCase); }

bool isValidIdentityField(std::string_view field) {
  return !field.empty() && field.size() <= kIdentityFieldMaxBytes &&
         field.find_first_not_of(kIdentityFieldCharacters) == std::string_view::npos;
}

// Whether `path` is absolute and normal (no ".", "..", repeated or trailing separator) and
// no part of it that exists is a symbolic link: its path with links resolved is itself.
bool hasNoLinkOnPath(const fs::path& path) {
  // has_filename() is needed beside the normal-form test because a normal path may still end in a
  // separator: "/a/b/" is its own normal form but has no file name.
  if (!path.is_absolute() || path.lexically_normal() != path || !path.has_filename()) return false;
  fs::path prefix;
  for (const fs::path& component : path) {
    prefix /= component;
    struct stat status {};
    // Once a component is missing nothing below it can exist, so the rest of the path holds no
    // link and the answer is yes. Any other failure, such as a folder that may not be searched,
    // answers no because the path could not be examined.
    if (::lstat(prefix.c_str(), &status) != 0) return errno == ENOENT;
    if (S_ISLNK(status.st_mode)) return false;
  }
  return true;
}

// The private folder at `path`: no link on the path, opened without following one, a
// directory owned by the effective user with permission bits exactly 0700.
UniqueFd openPrivateDirectory(const fs::path& path) {
  if (!hasNoLinkOnPath(path)) throw failure(ProvisioningCase::unsafeStorage);
  // O_NOFOLLOW guards the last component only; the components above it are covered by the walk in
  // hasNoLinkOnPath.
  UniqueFd folder(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) throw failure(ProvisioningCase::unsafeStorage);
  struct stat status {};
  // The checks use the open descriptor, so they describe the folder that is returned even if the
  // path is renamed meanwhile. The mask 07777 takes in the set-ID and sticky bits, so 02700 is
  // refused as well as 0750.
  if (::fstat(folder.get(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() ||
      (status.st_mode & 07777) != 0700) {
    throw failure(ProvisioningCase::unsafeStorage);
  }
  return folder;
}

// Creates the folder with mode 0700 when it is missing (an existing one is left as it is,
// for the check that follows to judge). A folder this call made gets exactly 0700 whatever
// the umask or an inherited set-group-ID bit.
void createPrivateFolder(const fs::path& path) {
  if (::mkdir(path.c_str(), 0700) != 0) {
    // EEXIST also covers a file or a link at this path; openPrivateDirectory refuses those
    // afterwards.
    if (errno == EEXIST) return;
    throw failure(ProvisioningCase::unsafeStorage);
  }
  UniqueFd made(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
  // mkdir alone may not give 0700: a umask of 0277 would leave 0500, and a set-group-ID parent can
  // leave 02700. Either would fail the exact comparison in openPrivateDirectory.
  if (!made.valid() || ::fchmod(made.get(), 0700) != 0) throw failure(ProvisioningCase::unsafeStorage);
}

void prepareStorage(const fs::path& storage) {
  if (!hasNoLinkOnPath(storage)) throw failure(ProvisioningCase::unsafeStorage);
  // This follows the link check so that no folder is created through a link, and precedes the loop
  // because mkdir makes a single level. The loop lists the storage folder first since the other
  // two lie inside it.
  fs::create_directories(storage.parent_path());
  for (const fs::path& folder : {storage, storage / kLocalEvidenceFolderName, storage / kRecoveryFolderName}) {
    createPrivateFolder(folder);
    openPrivateDirectory(folder);
  }
}

// Answers invalidResponse unless the discovered list is one the service can offer.
void checkDiscovered(const std::vector<CustomerUSBDevice>& devices) {
  if (devices.size() > kMaximumDiscoveredDevices) throw failure(ProvisioningCase::invalidResponse);
  std::set<std::string_view> seen;
  for (const CustomerUSBDevice& device : devices) {
    // The set holds views into `devices`, which outlives it, so no identifier is copied.
    if (!seen.insert(device.identifier).second || !isValidDeviceIdentifier(device.identifier)) {
      throw failure(ProvisioningCase::invalidResponse);
    }
  }
}

bool isConnected(const std::vector<CustomerUSBDevice>& devices, const std::string& identifier) {
  for (const CustomerUSBDevice& device : devices) {
    if (device.identifier == identifier) return true;
  }
  return false;
}

std::string_view asText(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

bool satisfiesIdentityFieldRules(const DeviceLayoutIdentity& identity) {
  return isValidDeviceIdentifier(identity.identifier) && isValidIdentityField(identity.model) &&
         isValidIdentityField(identity.osVersion) && isValidIdentityField(identity.osBuild);
}

std::string connectedDeviceLabel(std::string_view identifier) {
  // Back over four characters, a character being a lead byte and its continuation bytes.
  size_t start = identifier.size();
  // Each round moves back one whole character, so the label never starts inside one. For "ab€de"
  // (7 bytes) start goes 7, 6, 5, then over the three bytes of "€" to 2, then 1, giving "b€de". A
  // shorter identifier stops at 0 and is shown whole.
  for (int characters = 0; characters < 4 && start > 0; ++characters) {
    do {
      --start;
    } while (start > 0 && (static_cast<unsigned char>(identifier[start]) & 0xC0) == 0x80);
  }
  return std::string(kConnectedDeviceLabelPrefix) + std::string(identifier.substr(start));
}

std::string encodeSelectionBinding(const CustomerReaderProvisioning::Binding& binding) {
  // The library's default object keeps its keys sorted, so "identity" is written before
  // "schemaVersion" whatever the order of these assignments.
  nlohmann::json object = nlohmann::json::object();
  object["schemaVersion"] = binding.schemaVersion;
  object["identity"] = model::toJson(binding.identity);
  return object.dump();
}

std::optional<CustomerReaderProvisioning::Binding> decodeSelectionBinding(std::string_view bytes) {
  // With exceptions off, bad JSON gives a discarded value, which is not an object and so is
  // refused by the next line.
  const nlohmann::json object = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (!object.is_object()) return std::nullopt;
  const auto version = object.find("schemaVersion");
  if (version == object.end() || !version->is_number_integer()) return std::nullopt;
  // The parser stores non-negative integers as unsigned 64-bit. Without this test
  // 9223372036854775808 would turn negative in the conversion to int64_t below.
  if (version->is_number_unsigned() &&
      version->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return std::nullopt;
  const auto identity = object.find("identity");
  if (identity == object.end() || !identity->is_object()) return std::nullopt;
  try {
    return CustomerReaderProvisioning::Binding{.schemaVersion = version->get<int64_t>(),
                                               .identity = model::deviceLayoutIdentityFromJson(*identity)};
  } catch (const model::DeviceLayoutStateDecodeError&) {
    return std::nullopt;
  }
}

// The source is left without an owner, so its destructor does nothing and the service is released
// once, by the claim that took over.
CustomerReaderProvisioning::BusyClaim::BusyClaim(BusyClaim&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)) {}

CustomerReaderProvisioning::BusyClaim::~BusyClaim() {
  if (owner_ == nullptr) return;
  const std::lock_guard<std::mutex> guard(owner_->busyLock_);
  owner_->busy_ = false;
}

CustomerReaderProvisioning::BusyClaim CustomerReaderProvisioning::claim(bool valid) {
  const std::lock_guard<std::mutex> guard(busyLock_);
  // Testing and setting busy_ under one lock lets just one of two simultaneous callers through. A
  // throw here leaves busy_ as it was, so a refused call cannot release the claim of the running
  // one. The lock is held only for this moment, not for the operation.
  if (busy_ || !valid) throw failure(ProvisioningCase::invalidResponse);
  busy_ = true;
  return BusyClaim(*this);
}

CustomerReaderProvisioning::CustomerReaderProvisioning(std::shared_ptr<CustomerUSBDeviceProviding> provider,
                                                       const fs::path& applicationSupportFolder, exec::ThreadPool& pool)
    : provider_(std::move(provider)), storage_(applicationSupportFolder / kProvisioningStorageFolderName), pool_(pool) {
  prepareStorage(storage_);
}

// The pool work of each step is a named function of the task (see exec::onPool).

exec::Task<std::vector<CustomerUSBDevice>> CustomerReaderProvisioning::discoverDevices() {
  const BusyClaim held = claim();
  // The work holds its own shared pointer, which keeps the provider alive for as long as the call
  // needs it.
  auto discover = [provider = provider_](std::stop_token) { return provider->discover(); };
  std::vector<CustomerUSBDevice> devices = co_await exec::onPool(pool_, discover);
  checkDiscovered(devices);
  co_return devices;
}

// `identifier` is taken by value so that the coroutine owns it across its suspensions; a reference
// could outlive the caller's string.
exec::Task<DeviceLayoutIdentity> CustomerReaderProvisioning::selectDevice(std::string identifier) {
  const BusyClaim held = claim(isValidDeviceIdentifier(identifier));
  auto discover = [provider = provider_](std::stop_token) { return provider->discover(); };
  const std::vector<CustomerUSBDevice> devices = co_await exec::onPool(pool_, discover);
  if (!isConnected(devices, identifier)) throw failure(ProvisioningCase::selectedDeviceUnavailable);
  auto inspect = [provider = provider_, identifier](std::stop_token) { return provider->inspect(identifier); };
  const DeviceLayoutIdentity identity = co_await exec::onPool(pool_, inspect);
  // Checked before saving, so an answer that names another phone never becomes the recorded
  // choice.
  if (!satisfiesIdentityFieldRules(identity) || identity.identifier != identifier) {
    throw failure(ProvisioningCase::invalidResponse);
  }
  auto save = [this, identity](std::stop_token) { saveSelection(identity); };
  co_await exec::onPool(pool_, save);
  co_return identity;
}

exec::Task<DeviceLayoutIdentity> CustomerReaderProvisioning::resolveSelectedDevice() {
  const BusyClaim held = claim();
  auto load = [this](std::stop_token) { return loadSelection(); };
  const std::optional<DeviceLayoutIdentity> saved = co_await exec::onPool(pool_, load);
  if (!saved) throw failure(ProvisioningCase::selectionRequired);
  auto discover = [provider = provider_](std::stop_token) { return provider->discover(); };
  const std::vector<CustomerUSBDevice> devices = co_await exec::onPool(pool_, discover);
  if (!isConnected(devices, saved->identifier)) throw failure(ProvisioningCase::selectedDeviceUnavailable);
  auto inspect = [provider = provider_, identifier = saved->identifier](std::stop_token) {
    return provider->inspect(identifier);
  };
  const DeviceLayoutIdentity live = co_await exec::onPool(pool_, inspect);
  // `saved` already passed the field rules in loadSelection, so an equal live identity needs no
  // check of its own. A phone updated from "18.1" to "18.2" fails here until the owner selects it
  // again.
  if (live != *saved) throw failure(ProvisioningCase::identityChanged);
  co_return *saved;
}

std::optional<DeviceLayoutIdentity> CustomerReaderProvisioning::loadSelection() const {
  const UniqueFd folder = openPrivateDirectory(storage_);
  // O_NONBLOCK keeps the open from waiting for a writer if the name is a pipe; the S_ISREG test
  // then refuses it. A symbolic link makes the open fail with an error other than ENOENT, so it is
  // not mistaken for a missing choice.
  const UniqueFd file(::openat(folder.get(), kSelectedDeviceFileName, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!file.valid()) {
    if (errno == ENOENT) return std::nullopt;
    throw failure(ProvisioningCase::unsafeStorage);
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid() ||
      (status.st_mode & 07777) != 0600 || status.st_size < 1 ||
      status.st_size > static_cast<off_t>(kSelectedDeviceFileMaxBytes)) {
    throw failure(ProvisioningCase::unsafeStorage);
  }
  std::vector<uint8_t> bytes;
  try {
    // The limit is given again because the file may have grown since fstat reported its size.
    bytes = files::readToEnd(file.get(), kSelectedDeviceFileMaxBytes, kSelectedDeviceFileName);
  } catch (const files::FileError&) {
    throw failure(ProvisioningCase::unsafeStorage);
  }
  const std::optional<Binding> binding = decodeSelectionBinding(asText(bytes));
  if (bytes.empty() || !binding || binding->schemaVersion != 1 || !satisfiesIdentityFieldRules(binding->identity)) {
    throw failure(ProvisioningCase::unsafeStorage);
  }
  return binding->identity;
}

void CustomerReaderProvisioning::saveSelection(const DeviceLayoutIdentity& identity) const {
  if (!satisfiesIdentityFieldRules(identity)) throw failure(ProvisioningCase::invalidResponse);
  const UniqueFd folder = openPrivateDirectory(storage_);
  // Called only for its throw: the saved value is not used, and an absent file lets the save go
  // on.
  loadSelection();

  const std::string bytes = encodeSelectionBinding(Binding{.schemaVersion = 1, .identity = identity});
  std::optional<files::TemporaryFile> temporary;
  try {
    // Creating the file in the destination folder keeps the rename within one file system, which
    // an atomic replacement needs. The mode is set before any content is written, and must be
    // exactly 0600 for loadSelection to accept the file.
    temporary.emplace(folder.get(), kSelectionTemporaryPrefix + crypto::Uuid::random().text());
    temporary->setMode(0600);
  } catch (const files::FileError&) {
    throw failure(ProvisioningCase::unsafeStorage);
  }
  // A write error is passed on as the file system reported it.
  temporary->write({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  try {
    // The content is synced before the rename so that a crash cannot leave the final name on a
    // file whose bytes never reached the disk. The folder is synced afterwards to make the rename
    // itself durable.
    temporary->sync();
    temporary->renameOver(kSelectedDeviceFileName);
    files::fsyncDirectory(folder.get(), files::DirectorySync::required);
  } catch (const files::FileError&) {
    throw failure(ProvisioningCase::unsafeStorage);
  }
  // Dropping the temporary file closes it, and removes its name on any path that did not
  // rename it.
}

}  // namespace tessaloom::reading
