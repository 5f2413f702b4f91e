// The packaged worker runtime as verified: the interpreter tree, the device libraries and
// the worker directory, each file checked against the SHA-256 receipts the build wrote, and
// the receipt itself pinned by the read toolchain record. A value exists only after every
// check has passed; it carries the paths the worker launches use. Nothing is cached: every
// consumer about to start a worker loads a fresh value from the same resources folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "TessaloomLayout/reading/BridgeHelper.h"
#include "TessaloomLayout/reading/CustomerRuntimeRecords.h"
#include "TessaloomLayout/reading/LiveCustomizationReaderConfiguration.h"

namespace tessaloom::reading {

// The largest file the runtime checks read (80 MiB).
inline constexpr size_t kContainedFileMaxBytes = 83886080;

class CustomerReaderRuntime {
 public:
  // Loads and verifies the runtime of the resources folder R (the application folder's
  // Contents/Resources; the device libraries lie in Contents/Frameworks/DeviceLibraries):
  //   - R with its links resolved; the receipt decoded, at version 1, with a non-empty
  //     interpreter map and exactly the three device libraries;
  //   - the Python folder and the library folder holding exactly the receipt's files (no
  //     link, no other kind of entry, a hidden file counts; empty folders are passed
  //     over), each file's digest equal to the receipt's;
  //   - the worker directory's source record at version 1 naming the six modules, all
  //     ".py" or all ".so"; the directory holding exactly those and the record, each
  //     module's digest equal to the record's;
  //   - the toolchain record at version 1, mode "readPreviewOnly", pinning the digest of
  //     the receipt bytes decoded above;
  //   - the interpreter listed and executable for the effective user;
  //   - every file and folder checked, and every folder above them up to the root, owned
  //     by the effective user or by root and writable by neither group nor others
  //     (platform/files/InstalledFileTrust.h), so that no one else can have changed what
  //     the workers run.
  // Each file is read once, whole. Every failure throws LiveCustomizationReadError
  // invalidConfiguration, whatever its cause; nothing is written.
  static CustomerReaderRuntime load(const std::filesystem::path& resources);

  // The configuration of a customer read of `identity` with `readerFolder` as the reader
  // root: this runtime's interpreter, libraries, worker directory (so the source record is
  // required) and toolchain record (its digest not pinned), the identity's identifier,
  // model, OS version and OS build expected. Throws invalidConfiguration when the
  // configuration's own checks refuse it (an invalid identifier, an empty model or OS
  // version, a relative reader folder).
  LiveCustomizationReaderConfiguration liveReaderConfiguration(const model::DeviceLayoutIdentity& identity,
                                                               const std::filesystem::path& readerFolder) const;

  // The apply worker's module file in the worker directory (helperModuleURL).
  std::filesystem::path applyHelperURL() const;

  const std::filesystem::path& resources() const noexcept { return resources_; }
  const std::filesystem::path& python() const noexcept { return python_; }
  // Keyed exactly "imobiledevice", "usbmuxd", "plist".
  const DeviceLibraryPaths& libraries() const noexcept { return libraries_; }
  const std::filesystem::path& helpers() const noexcept { return helpers_; }
  // Worker file name → lower-case hexadecimal SHA-256, as verified.
  const DigestMap& helperSHA256() const noexcept { return helperSHA256_; }
  const std::filesystem::path& receipt() const noexcept { return receipt_; }
  const std::filesystem::path& toolchain() const noexcept { return toolchain_; }

  // The checks load is made of; each failure throws invalidConfiguration.

  // The bytes of `file`, which must lie inside `root` (its standardized path begins with
  // the root's followed by "/"), have no link anywhere on its path, and be a regular file
  // of at most kContainedFileMaxBytes, opened without following a link or blocking; the
  // file and every folder above it trusted as installed files.
  static std::vector<uint8_t> readContainedFile(const std::filesystem::path& file, const std::filesystem::path& root);

  // `folder` (not itself a link) holds, at any depth, exactly the regular files `expected`
  // names by "/"-separated relative path. A link, a device, a socket or a pipe anywhere
  // inside fails, and so does an untrusted file or folder inside or above it; hidden
  // entries count; folders themselves are not listed.
  static void verifyFolderInventory(const std::filesystem::path& folder, const std::set<std::string>& expected);

  // readContainedFile, then its hexDigest must equal `expected` exactly.
  static void verifyFileDigest(const std::filesystem::path& file, const std::filesystem::path& root,
                               std::string_view expected);

 private:
  CustomerReaderRuntime() = default;

  std::filesystem::path resources_;
  std::filesystem::path python_;
  DeviceLibraryPaths libraries_;
  std::filesystem::path helpers_;
  DigestMap helperSHA256_;
  std::filesystem::path receipt_;
  std::filesystem::path toolchain_;
};

// SHA-256 over the whole content as lower-case hexadecimal, two digits a byte.
std::string hexDigest(std::span<const uint8_t> bytes);

}  // namespace tessaloom::reading
