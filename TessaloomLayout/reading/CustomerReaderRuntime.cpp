#include "TessaloomLayout/reading/CustomerReaderRuntime.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "TessaloomLayout/reading/LiveCustomizationReadError.h"
#include "platform/crypto/Sha256.h"
#include "platform/files/InstalledFileTrust.h"
#include "platform/files/PrivateFiles.h"
#include "platform/files/UniqueFd.h"

namespace tessaloom::reading {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void refuse() {
  throw LiveCustomizationReadError::withoutPayload(LiveCustomizationReadError::Case::invalidConfiguration);
}

// A refusal that names the file or folder and the part of the installed-file rule it broke.
[[noreturn]] void refuseUntrusted(std::string problem) {
  throw LiveCustomizationReadError::invalidConfiguration(std::move(problem));
}

// The path with every link resolved; none when it cannot be resolved.
std::optional<std::string> resolvedPath(const fs::path& path) {
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

std::string_view text(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::set<std::string> keysOf(const DigestMap& digests) {
  std::set<std::string> keys;
  for (const auto& entry : digests) keys.insert(entry.first);
  return keys;
}

std::set<std::string> libraryFileNames() {
  std::set<std::string> names;
  for (const DeviceLibraryFile& library : kDeviceLibraryFiles) names.insert(library.fileName);
  return names;
}

// The six worker modules, each with `suffix`.
std::set<std::string> moduleFileNames(const char* suffix) {
  std::set<std::string> names;
  for (WorkerModule module : allWorkerModules) names.insert(std::string(moduleName(module)) + suffix);
  return names;
}

// Refuses the file or folder `name` of the open folder `folder` when anyone but the
// effective user or root owns it, or its group or others may write it
// (platform/files/InstalledFileTrust.h).
void requireTrusted(const struct stat& status, int folder, const std::string& name) {
  if (std::optional<std::string> problem = files::installedEntryProblem(status, ::geteuid())) {
    refuseUntrusted(files::descriptorPath(folder) + "/" + name + " " + *problem);
  }
}

// Refuses unless the open folder and every folder above it are trusted.
void requireTrustedChain(int folder) {
  if (std::optional<std::string> problem = files::installedFolderChainProblem(folder, ::geteuid())) {
    refuseUntrusted(std::move(*problem));
  }
}

// Adds every regular file under the open folder `folder` to `found` as prefix + name;
// anything but a folder or a regular file refuses, and so does an untrusted entry.
void collectFiles(int folder, const std::string& prefix, std::set<std::string>& found) {
  for (const files::DirectoryEntry& entry : files::listDirectoryAt(folder)) {
    struct stat status {};
    if (::fstatat(folder, entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) refuse();
    if (!S_ISLNK(status.st_mode)) requireTrusted(status, folder, entry.name);
    if (S_ISREG(status.st_mode)) {
      found.insert(prefix + entry.name);
    } else if (S_ISDIR(status.st_mode)) {
      files::UniqueFd inner = files::openDirectoryAt(folder, entry.name);
      collectFiles(inner.get(), prefix + entry.name + "/", found);
    } else {
      refuse();  // a link, a device, a socket or a pipe
    }
  }
}

}  // namespace

std::string hexDigest(std::span<const uint8_t> bytes) { return crypto::sha256Hex(bytes); }

namespace {

// `folder` opened as a directory, after checking that no link lies anywhere on its path
// and that it and every folder above it are trusted.
files::UniqueFd openFolderWithoutLinks(const fs::path& folder) {
  const std::string standardized = standardizedPath(folder).string();
  if (resolvedPath(folder) != standardized) refuse();
  files::UniqueFd fd(::open(standardized.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) refuse();
  requireTrustedChain(fd.get());
  return fd;
}

// The regular file at `relative` ("/"-separated, no "." or ".." and no empty component)
// inside the open folder `folder`, reached one component at a time without following a
// link, opened without blocking, and no larger than kContainedFileMaxBytes; it and each
// folder passed through trusted.
files::UniqueFd openFileBelow(int folder, std::string_view relative) {
  files::UniqueFd current;
  int parent = folder;
  while (true) {
    const size_t slash = relative.find('/');
    const std::string component(relative.substr(0, slash));
    if (component.empty() || component == "." || component == "..") refuse();
    if (slash == std::string_view::npos) {
      files::UniqueFd fd(::openat(parent, component.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
      if (!fd.valid()) refuse();
      struct stat status {};
      if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) refuse();
      requireTrusted(status, parent, component);
      if (static_cast<uintmax_t>(status.st_size) > kContainedFileMaxBytes) refuse();
      return fd;
    }
    files::UniqueFd next(::openat(parent, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) refuse();
    struct stat folderStatus {};
    if (::fstat(next.get(), &folderStatus) != 0) refuse();
    requireTrusted(folderStatus, parent, component);
    current = std::move(next);
    parent = current.get();
    relative.remove_prefix(slash + 1);
  }
}

// Each digest of `digests` checked against the file of that relative path inside `folder`.
// The files are hashed as they are read, through one buffer, and still read whole once.
void verifyFolderDigests(const fs::path& folder, const DigestMap& digests) {
  const files::UniqueFd fd = openFolderWithoutLinks(folder);
  std::vector<uint8_t> buffer(256 * 1024);
  crypto::Sha256 digest;
  for (const auto& [relative, expected] : digests) {
    const files::UniqueFd file = openFileBelow(fd.get(), relative);
    uintmax_t total = 0;
    while (true) {
      const ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) refuse();
      if (n == 0) break;
      total += static_cast<uintmax_t>(n);
      if (total > kContainedFileMaxBytes) refuse();  // grown since it was checked
      digest.update(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)));
    }
    if (crypto::hexDigest(digest.finish()) != expected) refuse();
  }
}

}  // namespace

std::vector<uint8_t> CustomerReaderRuntime::readContainedFile(const fs::path& file, const fs::path& root) {
  try {
    const std::string standardized = standardizedPath(file).string();
    const std::string inside = standardizedPath(root).string() + "/";
    if (standardized.compare(0, inside.size(), inside) != 0) refuse();
    const files::UniqueFd folder = openFolderWithoutLinks(root);
    const files::UniqueFd fd = openFileBelow(folder.get(), std::string_view(standardized).substr(inside.size()));
    return files::readToEnd(fd.get(), kContainedFileMaxBytes, standardized);
  } catch (const files::FileError&) {
    refuse();
  }
}

void CustomerReaderRuntime::verifyFolderInventory(const fs::path& folder, const std::set<std::string>& expected) {
  std::set<std::string> found;
  try {
    files::UniqueFd top = files::openDirectory(folder.string());
    requireTrustedChain(top.get());
    collectFiles(top.get(), "", found);
  } catch (const files::FileError&) {
    refuse();
  }
  if (found != expected) refuse();
}

void CustomerReaderRuntime::verifyFileDigest(const fs::path& file, const fs::path& root, std::string_view expected) {
  if (hexDigest(readContainedFile(file, root)) != expected) refuse();
}

CustomerReaderRuntime CustomerReaderRuntime::load(const fs::path& resources) {
  std::optional<std::string> resolved = resolvedPath(resources);
  if (!resolved) refuse();
  const fs::path root = standardizedPath(*resolved);

  const std::vector<uint8_t> receiptBytes = readContainedFile(root / kRuntimeReceiptFileName, root);
  std::optional<CustomerRuntimeReceipt> receipt = decodeRuntimeReceipt(text(receiptBytes));
  if (!receipt || receipt->schemaVersion != 1 || receipt->pythonSHA256.empty()) refuse();
  if (keysOf(receipt->nativeSHA256) != libraryFileNames()) refuse();

  const fs::path pythonFolder = root / kPythonFolderName;
  const fs::path libraryFolder = root.parent_path() / kDeviceLibrariesFolderPath;
  verifyFolderInventory(pythonFolder, keysOf(receipt->pythonSHA256));
  verifyFolderInventory(libraryFolder, keysOf(receipt->nativeSHA256));
  verifyFolderDigests(pythonFolder, receipt->pythonSHA256);
  // The libraries run inside every worker, so their bytes are checked like the interpreter's.
  verifyFolderDigests(libraryFolder, receipt->nativeSHA256);

  const fs::path workers = root / kWorkerFolderName;
  std::optional<WorkerSourceRecord> sources =
      decodeWorkerSourceRecord(text(readContainedFile(workers / kSourceRecordFileName, workers)));
  if (!sources || sources->schemaVersion != 1) refuse();
  std::set<std::string> moduleFiles = keysOf(sources->sourceSHA256);
  if (moduleFiles != moduleFileNames(".py") && moduleFiles != moduleFileNames(".so")) refuse();
  moduleFiles.insert(kSourceRecordFileName);
  verifyFolderInventory(workers, moduleFiles);
  verifyFolderDigests(workers, sources->sourceSHA256);

  std::optional<ReadToolchainRecord> toolchain =
      decodeReadToolchainRecord(text(readContainedFile(root / kReadToolchainRecordFileName, root)));
  if (!toolchain || toolchain->schemaVersion != 1 || toolchain->mode != kReadPreviewOnlyMode) refuse();
  // The pin covers the very bytes decoded above, so the receipt is read only once.
  if (hexDigest(receiptBytes) != toolchain->runtimeReceiptSHA256) refuse();

  const fs::path interpreter = pythonFolder / kPythonInterpreterPath;
  if (!receipt->pythonSHA256.contains(kPythonInterpreterPath)) refuse();
  if (::faccessat(AT_FDCWD, interpreter.c_str(), X_OK, AT_EACCESS) != 0) refuse();

  CustomerReaderRuntime runtime;
  runtime.resources_ = root;
  runtime.python_ = interpreter;
  for (const DeviceLibraryFile& library : kDeviceLibraryFiles)
    runtime.libraries_.emplace(library.key, libraryFolder / library.fileName);
  runtime.helpers_ = workers;
  runtime.helperSHA256_ = std::move(sources->sourceSHA256);
  runtime.receipt_ = root / kRuntimeReceiptFileName;
  runtime.toolchain_ = root / kReadToolchainRecordFileName;
  return runtime;
}

LiveCustomizationReaderConfiguration CustomerReaderRuntime::liveReaderConfiguration(
    const model::DeviceLayoutIdentity& identity, const fs::path& readerFolder) const {
  LiveCustomizationReaderConfiguration::Fields fields;
  fields.readerRoot = readerFolder;
  fields.deviceIdentifier = identity.identifier;
  fields.toolchainRecord = toolchain_;
  fields.libraries = libraries_;
  fields.python = python_;
  fields.helperDirectory = helpers_;
  fields.expectedDeviceModel = identity.model;
  fields.expectedOSVersion = identity.osVersion;
  fields.expectedOSBuild = identity.osBuild;
  fields.isCustomerRuntime = true;
  return LiveCustomizationReaderConfiguration::validating(fields);
}

fs::path CustomerReaderRuntime::applyHelperURL() const { return helperModuleURL(WorkerModule::gridcommit, helpers_); }

}  // namespace tessaloom::reading
