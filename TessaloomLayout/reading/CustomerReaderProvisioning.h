// The phone the owner chose to read: discovering the connected phones, recording the
// owner's explicit choice in the private file "SelectedDevice.json", and confirming before
// each read that the connected phone is still that phone with the same software. The
// service also creates and checks the application's private folder tree.
//
// Private folders and the selection file are checked, never repaired: each folder must be
// owned by the effective user with permission bits exactly 0700, the file owned by the
// effective user with exactly 0600, with no symbolic link on the way; anything else is
// refused with unsafeStorage.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "TessaloomLayout/reading/CustomerProvisioningError.h"
#include "TessaloomLayout/reading/CustomerUSBDeviceProviding.h"
#include "TessaloomLayout/reading/ReadWorkerAnswer.h"
#include "platform/exec/Task.h"
#include "platform/exec/ThreadPool.h"

namespace tessaloom::reading {

// The application's folder inside the Application Support folder, and what lies in it
// (with kLocalEvidenceFolderName, the read worker's capture folder).
inline constexpr const char* kProvisioningStorageFolderName = "Tessaloom";
inline constexpr const char* kRecoveryFolderName = "Recovery";
inline constexpr const char* kSelectedDeviceFileName = "SelectedDevice.json";
// The selection file's size limit, in bytes.
inline constexpr size_t kSelectedDeviceFileMaxBytes = 4096;
// The most phones a discovery may report.
inline constexpr size_t kMaximumDiscoveredDevices = 64;
// The longest model, OS version or OS build accepted, in UTF-8 bytes.
inline constexpr size_t kIdentityFieldMaxBytes = 128;

// The rules for an identity read from the selection file or returned by an inspection:
// the identifier valid by isValidDeviceIdentifier; model, OS version and OS build each 1
// to 128 bytes of "a"-"z", "A"-"Z", "0"-"9", ".", ",", "_" and "-".
bool satisfiesIdentityFieldRules(const model::DeviceLayoutIdentity& identity);

// "Connected device • " and the identifier's last four characters (all of it when
// shorter), so a phone is named without showing its whole identifier.
std::string connectedDeviceLabel(std::string_view identifier);

// The three device operations (discoverDevices, selectDevice, resolveSelectedDevice) are
// mutually exclusive: while one runs, another fails at once with invalidResponse instead
// of waiting. Each claims the service when its task starts on the main executor and
// releases it when the task ends, on every path; the provider's calls and the file work
// run on the pool, one thread blocked at a time. A provider call is not cancellable: a
// stopped task still waits for it, and the service stays claimed until it has ended.
// loadSelection and saveSelection block the calling thread and do not claim the service.
//
// The operations throw CustomerProvisioningError for the service's own failures and pass
// the provider's errors (LiveCustomizationReadError from the bundled provider) on
// unchanged. The service must outlive every task it returned.
class CustomerReaderProvisioning {
 public:
  // The content of "SelectedDevice.json".
  struct Binding {
    int64_t schemaVersion = 1;
    model::DeviceLayoutIdentity identity;

    bool operator==(const Binding&) const = default;
  };

  // Sets the storage folder to applicationSupportFolder/"Tessaloom" and prepares it:
  //   - the storage path must be absolute, normal and have no symbolic link on it;
  //   - the Application Support folder is created with any missing parents (the file
  //     system's error is thrown when that fails: std::filesystem::filesystem_error);
  //   - "Tessaloom", "Tessaloom/LocalEvidence" and "Tessaloom/Recovery", in this order, are
  //     created with mode 0700 when missing, then checked as private folders.
  // Throws unsafeStorage for anything else.
  CustomerReaderProvisioning(std::shared_ptr<CustomerUSBDeviceProviding> provider,
                             const std::filesystem::path& applicationSupportFolder, exec::ThreadPool& pool);
  CustomerReaderProvisioning(const CustomerReaderProvisioning&) = delete;
  CustomerReaderProvisioning& operator=(const CustomerReaderProvisioning&) = delete;

  // <Application Support>/"Tessaloom".
  const std::filesystem::path& storageDirectory() const noexcept { return storage_; }

  // The connected phones, in the provider's order (none is a normal answer). More than 64,
  // a repeated identifier or an invalid one: invalidResponse.
  exec::Task<std::vector<CustomerUSBDevice>> discoverDevices();

  // The saved choice; none when there is no selection file. Throws unsafeStorage when the
  // folder or the file is not private, or the file is not 1 to 4,096 bytes of a binding at
  // version 1 whose identity satisfies the field rules.
  std::optional<model::DeviceLayoutIdentity> loadSelection() const;

  // The owner's explicit choice of `identifier`: it must be valid (else invalidResponse)
  // and among the connected phones (else selectedDeviceUnavailable); the identity it
  // reports must satisfy the field rules and name the same identifier exactly (else
  // invalidResponse). The identity is saved and returned.
  exec::Task<model::DeviceLayoutIdentity> selectDevice(std::string identifier);

  // The saved choice, re-confirmed: selectionRequired when there is none (no provider call
  // is made), selectedDeviceUnavailable when it is not connected, identityChanged when the
  // phone now reports anything else. The selection file is left in place either way.
  exec::Task<model::DeviceLayoutIdentity> resolveSelectedDevice();

  // Replaces "SelectedDevice.json" atomically with the binding of `identity`: the compact
  // JSON {"identity":{"identifier":…,"model":…,"osBuild":…,"osVersion":…},
  // "schemaVersion":1}, keys sorted, no line end, mode 0600. The existing file must load
  // (or be absent): a file this service could not have written is never replaced, and its
  // load error is thrown. An identity that fails the field rules is refused with
  // invalidResponse before anything is written, since it could never be loaded again.
  // Temporary file, fsync, rename or folder fsync failures: unsafeStorage; a failed write
  // is thrown as the file system reported it (files::FileError). On failure the previous
  // file is untouched and no temporary file is left.
  void saveSelection(const model::DeviceLayoutIdentity& identity) const;

 private:
  // Holds the service for one device operation; releases it when dropped.
  class BusyClaim {
   public:
    explicit BusyClaim(CustomerReaderProvisioning& owner) noexcept : owner_(&owner) {}
    BusyClaim(BusyClaim&& other) noexcept;
    BusyClaim(const BusyClaim&) = delete;
    BusyClaim& operator=(const BusyClaim&) = delete;
    BusyClaim& operator=(BusyClaim&&) = delete;
    ~BusyClaim();

   private:
    CustomerReaderProvisioning* owner_;
  };

  // Claims the service, or throws invalidResponse when a device operation holds it or
  // `valid` is false.
  BusyClaim claim(bool valid = true);

  std::shared_ptr<CustomerUSBDeviceProviding> provider_;
  std::filesystem::path storage_;
  exec::ThreadPool& pool_;
  std::mutex busyLock_;
  bool busy_ = false;
};

// The selection file's bytes for `binding`, as saveSelection writes them.
std::string encodeSelectionBinding(const CustomerReaderProvisioning::Binding& binding);

// The binding in `bytes`: one JSON object (nothing after it but white space) with
// "schemaVersion" a JSON integer (never a boolean, a real or a string) and "identity" an
// object of the four strings; other keys are ignored. None for anything else. The version
// and the field rules are the caller's checks.
std::optional<CustomerReaderProvisioning::Binding> decodeSelectionBinding(std::string_view bytes);

}  // namespace tessaloom::reading
