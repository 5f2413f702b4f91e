/*
 * Runs one phone read in a supervised worker process and turns what the worker leaves into an
 * imported layout or one thrown error. A read copies the configuration and time limit into a
 * coroutine, which calls runWorker on a pool thread. There the files on disk are checked, the
 * worker runs, its output yields a capture identifier, and that identifier names the folder whose
 * capture is loaded, imported and compared with the expected phone. Each step throws on failure,
 * so the next one can rely on it. Low-level file and import errors are translated here into
 * LiveCustomizationReadError cases.
 */
#include "TessaloomLayout/reading/LiveCustomizationReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <new>
#include <utility>

#include "TessaloomLayout/model/CaptureRetention.h"
#include "TessaloomLayout/model/CapturedDeviceLayoutState.h"
#include "TessaloomLayout/model/SpringBoardImporter.h"
#include "TessaloomLayout/reading/BridgeHelper.h"
#include "TessaloomLayout/reading/CustomerReaderRuntime.h"
#include "TessaloomLayout/reading/LiveCustomizationReadError.h"
#include "TessaloomLayout/reading/ReadWorkerAnswer.h"
#include "platform/files/PrivateFiles.h"

namespace tessaloom::reading {

namespace {

namespace fs = std::filesystem;
using ReadCase = LiveCustomizationReadError::Case;
using Prerequisite = LiveCustomizationReadPrerequisite;

LiveCustomizationReadError failure(ReadCase errorCase) { return LiveCustomizationReadError::withoutPayload(errorCase); }

// lstat: the attributes of the path itself, a final link not followed.
std::optional<struct stat> attributes(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

bool isDirectory(const fs::path& path) {
  const auto st = attributes(path);
  return st && S_ISDIR(st->st_mode);
}

// A regular file (not a link to one) that the effective user may read, and execute when
// asked.
bool isReadableRegularFile(const fs::path& path, bool executable = false) {
  const auto st = attributes(path);
  // The attributes come from lstat, so a link fails S_ISREG even when its target is a readable
  // regular file.
  if (!st || !S_ISREG(st->st_mode)) return false;
  const int mode = R_OK | (executable ? X_OK : 0);
  // AT_EACCESS tests the effective user and group; without it faccessat would answer for the real
  // ones, which differ in a set-user-ID process.
  return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

void require(bool condition, Prerequisite prerequisite) {
  if (!condition) throw LiveCustomizationReadError::missingPrerequisite(prerequisite);
}

// Any key other than the first two counts as plist, so a key added to kDeviceLibraryKeys needs its
// own branch here or its absence is reported as a missing plist library.
Prerequisite libraryPrerequisite(std::string_view key) {
  if (key == "imobiledevice") return Prerequisite::imobiledeviceLibrary;
  if (key == "usbmuxd") return Prerequisite::usbmuxdLibrary;
  return Prerequisite::plistLibrary;
}

// The packaged runtime's own checks, before the general ones.
void checkPackagedRuntime(const LiveCustomizationReaderConfiguration& configuration) {
  // The runtime is loaded again for each check and not remembered, so a configuration built
  // earlier is compared with what is on disk now.
  const CustomerReaderRuntime runtime = CustomerReaderRuntime::load(configuration.helperDirectory().parent_path());
  const bool sameRuntime =
      configuration.python() == runtime.python() && configuration.libraries() == runtime.libraries() &&
      configuration.helperDirectory() == runtime.helpers() && configuration.toolchainRecord() == runtime.toolchain();
  // An expected build that is present but empty counts as none, because validating accepts an
  // empty string there.
  const bool buildExpected = configuration.expectedOSBuild() && !configuration.expectedOSBuild()->empty();
  if (!sameRuntime || !buildExpected) throw failure(ReadCase::invalidConfiguration);

  const auto root = attributes(configuration.readerRoot());
  // The mask 07777 keeps the set-user-ID, set-group-ID and sticky bits as well as the permissions,
  // so a folder with mode 01700 is refused just like one with 0755.
  if (!root || !S_ISDIR(root->st_mode) || root->st_uid != ::geteuid() || (root->st_mode & 07777) != 0700) {
    throw failure(ReadCase::evidenceFolderNotPrivate);
  }
}

std::string upperCased(std::string text) {
  // The lambda takes unsigned char because std::toupper is undefined for negative values, which a
  // plain char can hold for bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// The exit status and the two streams, decided into the capture identifier or an error.
std::string captureIdentifier(const WorkerRunOutput& output) {
  // A worker that was ended by a signal or returned a non-zero code is a failure whatever it
  // printed on standard output. Its receipt on standard error gives the precise error; without a
  // parsable one the general readFailed stands in.
  if (!output.status.exited || output.status.code != 0) {
    if (auto error = parseReadFailureReceipt(output.standardError)) throw *error;
    throw failure(ReadCase::readFailed);
  }
  // After a clean exit, empty output means that no capture was announced, while output without a
  // parsable identifier is a malformed response. Callers see these as two different errors.
  if (auto identifier = parseCaptureIdentifier(output.standardOutput)) return *identifier;
  if (output.standardOutput.empty()) throw failure(ReadCase::missingCapture);
  throw LiveCustomizationReadError::malformedResponse(LiveCustomizationReadStage::readOnlyValidation, std::nullopt);
}

// The capture file, opened without following a link at any step below the reader root,
// checked with fstat (a regular file of the effective user's, 1 byte to 80 MiB) and read
// with read(2). A mapping is never used: a file cut short under it would raise SIGBUS.
std::vector<uint8_t> readCapture(const fs::path& readerRoot, const std::string& identifier) {
  std::vector<uint8_t> bytes;
  try {
    // Each folder is opened relative to the descriptor before it, so renaming a parent meanwhile
    // cannot lead the later steps into another tree. The descriptors close when the block ends,
    // also on an exception.
    const files::UniqueFd root = files::openDirectory(readerRoot.string());
    const files::UniqueFd evidence = files::openDirectoryAt(root.get(), kLocalEvidenceFolderName);
    const files::UniqueFd capture = files::openDirectoryAt(evidence.get(), identifier);
    bytes = files::readFileAt(capture.get(), std::string(model::CustomizationCaptureRetention::kCaptureFileName),
                              kLiveCaptureMaxBytes, {.requireOwner = true, .requireSingleLink = false});
  } catch (const files::FileError& error) {
    // A file that exists but has the wrong type, owner or size is an invalid capture. Any other
    // file error, such as a folder that cannot be opened, is reported as a missing one.
    switch (error.errorCase()) {
      case files::FileErrorCode::NotRegularFile:
      case files::FileErrorCode::WrongOwner:
      case files::FileErrorCode::TooLarge: throw failure(ReadCase::invalidCapture);
      default: throw failure(ReadCase::missingCapture);
    }
  }
  // The size limit handed to readFileAt is only the upper bound; the lower bound of 1 byte is kept
  // here.
  if (bytes.empty()) throw failure(ReadCase::invalidCapture);
  return bytes;
}

// Narrows whatever the importer throws to read errors. The widget packing case keeps its page
// number, since the caller gets nothing else to tell which page was affected; other import errors
// become invalidCapture.
model::ImportedCustomization importCapture(const std::vector<uint8_t>& bytes) {
  try {
    return model::SpringBoardCaptureImporter::importCapture(bytes);
  } catch (const model::SpringBoardImportError& error) {
    if (error.errorCase() == model::SpringBoardImportError::Case::qualifiedWidgetPackingUnavailable) {
      throw LiveCustomizationReadError::qualifiedWidgetPackingUnavailable(error.page());
    }
    throw failure(ReadCase::invalidCapture);
  } catch (const std::bad_alloc&) {
    // std::bad_alloc derives from std::exception, so this handler has to come before the general
    // one. Otherwise running out of memory would be reported as a bad capture.
    throw;
  } catch (const std::exception&) {
    throw failure(ReadCase::invalidCapture);
  }
}

// The imported capture must come from the configured phone, model and software.
void checkIdentity(const LiveCustomizationReaderConfiguration& configuration, const model::Layout& layout) {
  if (configuration.isCustomerRuntime()) {
    const auto state = model::tryCapturedDeviceLayoutState(layout);
    // Identifiers are compared without regard to letter case, as isValidDeviceIdentifier accepts
    // both cases. The build must match exactly.
    if (!state || upperCased(state->identity.identifier) != upperCased(configuration.deviceIdentifier()) ||
        configuration.expectedOSBuild() != state->identity.osBuild) {
      throw failure(ReadCase::unexpectedDevice);
    }
  }
  // This part applies to every configuration. A layout without an acquisition record cannot show
  // which phone it came from and is refused like a mismatch.
  const auto& acquisition = layout.acquisition;
  if (!acquisition || acquisition->deviceModel != configuration.expectedDeviceModel() ||
      acquisition->osVersion != configuration.expectedOSVersion()) {
    throw failure(ReadCase::unexpectedDevice);
  }
}

}  // namespace

void LiveCustomizationReader::checkPrerequisites(const LiveCustomizationReaderConfiguration& configuration,
                                                 const fs::path& moduleFile) {
  // The packaged checks come first so that a configuration that differs from the installed runtime
  // is reported as invalid, not as some missing file it happens to name.
  if (configuration.isCustomerRuntime()) checkPackagedRuntime(configuration);

  require(isDirectory(configuration.readerRoot()), Prerequisite::readerFolder);
  require(isReadableRegularFile(moduleFile), Prerequisite::helper);
  require(isReadableRegularFile(configuration.pythonExecutable(), /*executable=*/true), Prerequisite::pythonRuntime);
  for (const char* key : kDeviceLibraryKeys) {
    const auto library = configuration.libraries().find(key);
    // The lookup result is tested before it is dereferenced, and the loop order decides which
    // library is reported when several are missing.
    require(library != configuration.libraries().end() && isReadableRegularFile(library->second),
            libraryPrerequisite(key));
  }
  require(isReadableRegularFile(configuration.toolchainRecord()), Prerequisite::toolchainRecord);
  if (const auto& digest = configuration.toolchainRecordSHA256()) {
    // The record is hashed again on each call, so a change made after the configuration was built
    // is noticed before a worker starts.
    require(toolchainRecordMatchesDigest(configuration.toolchainRecord(), *digest), Prerequisite::toolchainRecord);
  }
}

process::SpawnOptions LiveCustomizationReader::workerLaunch(const LiveCustomizationReaderConfiguration& configuration) {
  process::SpawnOptions options;
  options.executable = configuration.pythonExecutable().string();
  // The first argument is the program's own name by convention; the interpreter's real arguments
  // start after it.
  options.arguments = {options.executable};
  for (std::string& argument : BridgeHelper::arguments(WorkerModule::customization, configuration.helperDirectory())) {
    options.arguments.push_back(std::move(argument));
  }
  // The last option tells the worker to expect the identifier on standard input. runWorker hands
  // it to runSupervisedWorker separately, which keeps it out of the process's argument list.
  const std::vector<std::string> read = {"--authorize-read-only", "--include-installed-apps", "--reader-root",
                                         configuration.readerRoot().string(), "--device-identifier-stdin"};
  options.arguments.insert(options.arguments.end(), read.begin(), read.end());
  for (std::string& argument : BridgeHelper::libraryArguments(configuration.libraries())) {
    options.arguments.push_back(std::move(argument));
  }
  const std::vector<std::string> expected = {"--toolchain-record",    configuration.toolchainRecord().string(),
                                             "--expected-model",      configuration.expectedDeviceModel(),
                                             "--expected-os-version", configuration.expectedOSVersion()};
  options.arguments.insert(options.arguments.end(), expected.begin(), expected.end());
  // The option is left out altogether when no build is expected, as in both developer forms.
  if (const auto& build = configuration.expectedOSBuild()) {
    options.arguments.push_back("--expected-os-build");
    options.arguments.push_back(*build);
  }
  if (configuration.requiresSourceRecord()) options.arguments.push_back("--require-source-record");
  options.environment = BridgeHelper::environment();
  options.working_directory = configuration.readerRoot().string();
  return options;
}

model::ImportedCustomization LiveCustomizationReader::runWorker(
    const LiveCustomizationReaderConfiguration& configuration, ReadProcessCancellation& cancellation,
    const WorkerSupervisionWaits& waits) {
  const fs::path moduleFile = helperModuleURL(WorkerModule::customization, configuration.helperDirectory());
  checkPrerequisites(configuration, moduleFile);
  // The second argument is what the worker receives on standard input. A cancelled run leaves this
  // function as ReadCancelled, which readOnPool translates.
  const WorkerRunOutput output =
      runSupervisedWorker(workerLaunch(configuration), configuration.deviceIdentifier(), cancellation, waits);
  // This throws for a failed worker before any capture is opened, so a file left by an
  // unsuccessful run is not imported.
  const std::string identifier = captureIdentifier(output);
  model::ImportedCustomization imported = importCapture(readCapture(configuration.readerRoot(), identifier));
  // The identity is known only from the imported layout, so this check comes last; on a mismatch
  // the layout is dropped and the caller gets just the error.
  checkIdentity(configuration, imported.layout);
  return imported;
}

namespace {

// The read's coroutine takes everything it uses by value, so a reader may go while its
// read runs. The pool work is a named function of the task (see exec::onPool).
exec::Task<model::ImportedCustomization> readOnPool(exec::ThreadPool& pool,
                                                    LiveCustomizationReaderConfiguration configuration,
                                                    WorkerSupervisionWaits waits) {
  auto work = [configuration = std::move(configuration), waits](std::stop_token stop) {
    // The work may wait for a free pool thread. If the task was stopped in the meantime, the read
    // ends here without starting a worker.
    if (stop.stop_requested()) throw exec::Cancelled();
    ReadProcessCancellation cancellation;
    // Declared after the cancellation so that it is destroyed first: its destructor waits for a
    // callback running on another thread, which therefore cannot touch a dead object. A stop that
    // arrives between the check above and this line runs the callback at once, in the constructor.
    const std::stop_callback onStop(stop, [&cancellation] { cancellation.cancel(); });
    try {
      return LiveCustomizationReader::runWorker(configuration, cancellation, waits);
    } catch (const ReadCancelled&) {
      // Only cancellation changes its type for the task's caller; read errors pass through as they
      // are.
      throw exec::Cancelled();
    }
  };
  model::ImportedCustomization imported = co_await exec::onPool(pool, work);
  co_return imported;
}

}  // namespace

exec::Task<model::ImportedCustomization> LiveCustomizationReader::read() {
  WorkerSupervisionWaits waits;
  // The limit is taken when read is called, so changing the member later affects only later reads.
  // The other waits keep their defaults.
  waits.timeout = timeout;
  return readOnPool(*pool_, configuration_, waits);
}

exec::Task<model::ImportedCustomization> LiveCustomizationReader::readInstalledAppInventory() { return read(); }

std::vector<std::string> LiveCustomizationReader::retainCaptures(
    const std::string& keptCaptureIdentifier, std::function<std::vector<std::string>()> furtherKeptIdentifiers) {
  if (!configuration_.isCustomerRuntime()) return {};
  // This must stay the folder in which readCapture looks for captures, which is why both use
  // kLocalEvidenceFolderName.
  return model::CustomizationCaptureRetention::pruneOlderCaptures(
      (configuration_.readerRoot() / kLocalEvidenceFolderName).string(), keptCaptureIdentifier, furtherKeptIdentifiers);
}

}  // namespace tessaloom::reading
