// The live read end to end on this machine: a stand-in `customization` module in Python,
// run by the real interpreter under the real supervisor, answers through its exit status,
// its two output streams and a capture file the test lays out beforehand.
#include "TessaloomLayout/reading/LiveCustomizationReader.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "TessaloomLayout/reading/CustomerReaderRuntime.h"
#include "TessaloomLayout/reading/LiveCustomizationReadError.h"
#include "platform/exec/ManualExecutor.h"
#include "platform/exec/Task.h"
#include "platform/exec/ThreadPool.h"
#include "platform/plist/PlistValue.h"
#include "test-support/CaptureFixtures.h"
#include "test-support/PrivateFileFixtures.h"
#include "test-support/RuntimeFolderFixtures.h"
#include "test-support/TempDir.h"
#include "test-support/ThrownError.h"

namespace {

namespace fs = std::filesystem;
using tessaloom::exec::isCancellation;
using tessaloom::exec::ManualExecutor;
using tessaloom::exec::Result;
using tessaloom::exec::ThreadPool;
using tessaloom::model::DeviceLayoutIdentity;
using tessaloom::model::ImportedCustomization;
using tessaloom::plist::Value;
using tessaloom::reading::CustomerReaderRuntime;
using tessaloom::reading::kLiveCaptureMaxBytes;
using tessaloom::reading::LiveCustomizationReader;
using tessaloom::reading::LiveCustomizationReaderConfiguration;
using tessaloom::reading::LiveCustomizationReadError;
using tessaloom::reading::LiveCustomizationReadPrerequisite;
using tessaloom::reading::ReadCancelled;
using tessaloom::reading::ReadProcessCancellation;
using tessaloom::reading::WorkerModule;
using tessaloom::testing::CaptureEnvelopeParts;
using tessaloom::testing::EnvelopeFormat;
using tessaloom::testing::readFile;
using tessaloom::testing::RuntimeFolder;
using tessaloom::testing::TempDir;
using tessaloom::testing::writeFile;
using tessaloom::testing::writeSparseFile;
using Case = LiveCustomizationReadError::Case;
using Prerequisite = LiveCustomizationReadPrerequisite;
using Stage = tessaloom::reading::LiveCustomizationReadStage;
using namespace std::chrono_literals;

// This same spelling goes into the configuration and into the default capture metadata, so by
// default the two agree. The packaged identity test writes it in lower case to show that letter
// case does not matter.
const std::string kIdentifier = "00008110-001A2B3C4D5E801E";
// The prefix and 32 lower-case hexadecimal digits. The same text names the folder under
// LocalEvidence and stands in the capture line, which is how the reader gets from the worker's
// answer to the file a test laid out.
const std::string kCaptureID = "customization-0123456789abcdef0123456789abcdef";
const std::string kOlderCaptureID = "customization-fedcba9876543210fedcba9876543210";
// The answer on standard output that announces a capture. The newline has to stay the last
// character, because the CR LF row cuts off exactly one character to put its own line ending
// there.
const std::string kCaptureLine = "Customization capture " + kCaptureID + " complete; order-only, not restorable.\n";
// A failure receipt as written to standard error. When the worker fails, the tests expect it to
// become deviceLocked with the lockdown connection stage and the native code -17.
const std::string kLockedReceipt =
    "TESSALOOM_READ_FAILURE {\"schemaVersion\": 1, \"category\": \"transport\", \"stage\": \"lockdown connection\", "
    "\"nativeCode\": -17}\n";

// What the stand-in worker does: it reads its whole standard input, may note its
// arguments, environment, folder and input in files of its working folder, may wait there
// (its process id in "worker.pid") until it is ended, writes both streams and ends with
// the status, or by SIGKILL.
struct WorkerScript {
  std::string standardOutput;
  std::string standardError;
  int exitCode = 0;
  // The signal is sent after both streams are flushed, so the reader still gets the complete
  // output of a worker that then dies without an exit status.
  bool killsItself = false;
  // The files appear in the reader root, the worker's working folder. That makes "worker-input" a
  // sign that the worker ran at all, and two tests check that it is absent.
  bool records = false;
  // The wait comes before any output, so a worker stopped there has answered nothing.
  bool waitsToBeEnded = false;
};

// Two digits a byte, high half first, so a newline becomes "0a". This lets a script's output hold
// quotes, line breaks or receipts without escaping them for Python. The loop variable is unsigned
// because a negative char would give a negative index into the digits.
std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Builds the Python text step by step, in the order the worker acts: read input to its end, note,
// wait, write, die or return. The module defines main() but does not call it, so the program that
// loads it has to call it and pass the returned number on as the exit status.
std::string moduleSource(const WorkerScript& script) {
  std::ostringstream s;
  s << "import os, sys, time\n"
       "def note(name, data):\n"
       "    with open(name, 'wb') as f:\n"
       "        f.write(data)\n"
       "def main():\n"
       "    data = sys.stdin.buffer.read()\n";
  // Arguments and environment entries cannot contain a zero byte, so joining with it keeps their
  // borders exact. The environment is sorted so that the test can compare the whole file with one
  // fixed string.
  if (script.records) {
    s << "    note('worker-arguments', b'\\0'.join(a.encode() for a in sys.argv))\n"
         "    note('worker-environment', b'\\0'.join(('%s=%s' % kv).encode() for kv in sorted(os.environ.items())))\n"
         "    note('worker-folder', os.getcwd().encode())\n"
         "    note('worker-input', data)\n";
  }
  // The process id is written under another name and then renamed, so "worker.pid" never exists
  // half written: a test may read it as soon as it sees it. The 600 seconds far exceed the 60 a
  // test waits, so the worker does not end by itself in time to pass for a stopped one.
  if (script.waitsToBeEnded) {
    s << "    note('worker.pid.tmp', str(os.getpid()).encode())\n"
         "    os.rename('worker.pid.tmp', 'worker.pid')\n"
         "    time.sleep(600)\n";
  }
  // Each stream is flushed explicitly because SIGKILL ends the process without emptying Python's
  // buffers; without this the output of the killed worker could be lost.
  s << "    sys.stdout.buffer.write(bytes.fromhex('" << hex(script.standardOutput) << "'))\n"
    << "    sys.stdout.flush()\n"
    << "    sys.stderr.buffer.write(bytes.fromhex('" << hex(script.standardError) << "'))\n"
    << "    sys.stderr.flush()\n";
  if (script.killsItself) s << "    os.kill(os.getpid(), 9)\n";
  s << "    return " << script.exitCode << "\n";
  return s.str();
}

// Folders are created with a mode that depends on the process's umask, so the mode is then set to
// exactly 0700. Only the last folder of the path gets it; parents created on the way keep the
// default mode.
void makePrivateFolder(const fs::path& path) {
  fs::create_directories(path);
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
}

// The capture folder <root>/LocalEvidence/<identifier>, private, and its file's path.
fs::path capturePath(const fs::path& readerRoot, const std::string& identifier = kCaptureID) {
  // The folder is created on every call, even when a caller only wants the path. Do not use this
  // function to ask whether a capture folder is gone, or before putting a link in that folder's
  // place.
  makePrivateFolder(readerRoot / "LocalEvidence" / identifier);
  return readerRoot / "LocalEvidence" / identifier / "customization.plist";
}

// The string is built from a range and not from a pointer, so the zero bytes of a binary property
// list are kept.
void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  writeFile(path, std::string(bytes.begin(), bytes.end()));
}

// A capture of the small Home Screen whose metadata names the phone `facts` describe.
std::vector<uint8_t> captureOf(const std::string& identifier, const std::string& model, const std::string& version,
                               const std::string& build, EnvelopeFormat format = EnvelopeFormat::binary) {
  // Only these four metadata entries are set here; the rest of the envelope is whatever the
  // fixture provides by default.
  CaptureEnvelopeParts parts;
  parts.metadata.set("UniqueDeviceID", Value(identifier));
  parts.metadata.set("ProductType", Value(model));
  parts.metadata.set("ProductVersion", Value(version));
  parts.metadata.set("BuildVersion", Value(build));
  return tessaloom::testing::makeCaptureEnvelopeBytes(parts, format);
}

// The values match what DeveloperReader::fields() and PackagedReader::configuration() expect. If
// one of them changes, the others have to change too, or the good reads end in unexpectedDevice.
std::vector<uint8_t> expectedCapture() { return captureOf(kIdentifier, "iPhone14,5", "17.5", "21F79"); }

// How a read ended.
struct Outcome {
  // Exactly one of the two is set after runWorker(): the capture on success, the error otherwise.
  std::optional<ImportedCustomization> imported;
  std::optional<LiveCustomizationReadError> error;
};

// Runs the worker directly on the test's thread, without pool, executor or task, and with a
// cancellation that nobody triggers. Only the reader's own error type becomes an outcome; another
// exception leaves the function and fails the test.
Outcome runWorker(const LiveCustomizationReaderConfiguration& configuration) {
  ReadProcessCancellation cancellation;
  try {
    return {LiveCustomizationReader::runWorker(configuration, cancellation, {}), std::nullopt};
  } catch (const LiveCustomizationReadError& error) {
    return {std::nullopt, error};
  }
}

// Text for failure messages only. It looks at the error alone, so an outcome without one is
// described as imported.
std::string describe(const Outcome& outcome) {
  return outcome.error ? outcome.error->diagnosticSummary() : "an imported capture";
}

// A developer configuration: the system's interpreter, a worker folder holding only
// `customization.py`, three library files and a toolchain record, in a temporary folder.
class DeveloperReader {
 public:
  DeveloperReader() {
    makePrivateFolder(root());
    fs::create_directories(helpers());
    writeWorker({});
    fs::create_directories(temp_ / "lib");
    for (const char* name : {"libimobiledevice-1.0.so.6", "libusbmuxd-2.0.so.6", "libplist-2.0.so.3"}) {
      writeFile(temp_ / "lib" / name, name);
    }
    writeFile(toolchain(), "toolchain record\n");
  }

  fs::path root() const { return temp_ / "reader"; }
  fs::path helpers() const { return temp_ / "helpers"; }
  fs::path module() const { return helpers() / "customization.py"; }
  fs::path toolchain() const { return temp_ / "toolchain.txt"; }
  // A key other than the first two gives the plist library, so a misspelt key is not noticed here.
  fs::path library(const std::string& key) const {
    if (key == "imobiledevice") return temp_ / "lib/libimobiledevice-1.0.so.6";
    if (key == "usbmuxd") return temp_ / "lib/libusbmuxd-2.0.so.6";
    return temp_ / "lib/libplist-2.0.so.3";
  }

  // Returns a new set on each call, which a test may alter before validating it. With no
  // interpreter named, the launch uses /usr/bin/python3.11, as the launch test checks. With no
  // digest and no OS build given, the defaults leave both open for the tests that need them.
  LiveCustomizationReaderConfiguration::Fields fields() const {
    return {.readerRoot = root(),
            .deviceIdentifier = kIdentifier,
            .toolchainRecord = toolchain(),
            .toolchainRecordSHA256 = std::nullopt,
            .libraries = {{"imobiledevice", library("imobiledevice")},
                          {"usbmuxd", library("usbmuxd")},
                          {"plist", library("plist")}},
            .python = std::nullopt,
            .helperDirectory = helpers(),
            .expectedDeviceModel = "iPhone14,5",
            .expectedOSVersion = "17.5",
            .expectedOSBuild = std::nullopt,
            .isCustomerRuntime = false};
  }
  LiveCustomizationReaderConfiguration configuration() const {
    return LiveCustomizationReaderConfiguration::validating(fields());
  }

  // Replaces the whole module, so the last script written before the launch is the one that runs.
  void writeWorker(const WorkerScript& script) const { writeFile(module(), moduleSource(script)); }

 private:
  // All the paths handed out above lie in this folder, so the reader object has to stay alive for
  // as long as a configuration made from it is in use.
  TempDir temp_;
};

// The packaged runtime, made runnable, and a private reader root for the phone the
// default capture metadata names.
class PackagedReader {
 public:
  // The source form is chosen because writeWorker() replaces the customization module with Python
  // source. The reader root lies in a second temporary folder, apart from the runtime's own files.
  PackagedReader() : runtime_(RuntimeFolder::ModuleForm::source) {
    runtime_.makeRunnable();
    writeWorker({});
    makePrivateFolder(root());
  }

  fs::path root() const { return data_ / "Tessaloom"; }
  const RuntimeFolder& runtime() const { return runtime_; }

  // Loads the runtime again from its resources on each call. Write the worker first and call this
  // afterwards: a runtime file that changes once the configuration exists can turn the read into
  // invalidConfiguration, as one of the rows below shows for a library.
  LiveCustomizationReaderConfiguration configuration() const {
    const DeviceLayoutIdentity identity{kIdentifier, "iPhone14,5", "17.5", "21F79"};
    return CustomerReaderRuntime::load(runtime_.resources()).liveReaderConfiguration(identity, root());
  }

  void writeWorker(const WorkerScript& script) const {
    runtime_.writeSourceModule(WorkerModule::customization, moduleSource(script));
  }

 private:
  RuntimeFolder runtime_;
  TempDir data_;
};

// ---------------------------------------------------------------------------------------
// Prerequisites

struct PrerequisiteCase {
  const char* label;
  // May change files on disk, the fields or both; it runs before the fields are validated.
  std::function<void(const DeveloperReader&, LiveCustomizationReaderConfiguration::Fields&)> change;
  std::optional<Prerequisite> expected;
};

// Each row takes away one file and every file checked after it, so the first failure
// also shows the order of the checks.
TEST(LiveCustomizationReaderTest, PrerequisitesInOrder) {
  using Fields = LiveCustomizationReaderConfiguration::Fields;
  // For example, removeFrom(4) deletes the usbmuxd library, the plist library and the toolchain
  // record, and the row expects usbmuxdLibrary. If the reader checked either of the other two
  // first, it would report that one and the row would fail.
  auto removeFrom = [](int first) {
    return [first](const DeveloperReader& r, Fields&) {
      const std::vector<fs::path> checked = {
          r.root(),           r.module(),   "", r.library("imobiledevice"), r.library("usbmuxd"),
          r.library("plist"), r.toolchain()};
      // Place 2 stands for the interpreter, which belongs to the system and is skipped; the rows
      // that concern it point the configuration at another path. remove_all takes files and
      // folders alike and does not object to a path already gone with its parent.
      for (size_t i = static_cast<size_t>(first); i < checked.size(); ++i) {
        if (!checked[i].empty()) fs::remove_all(checked[i]);
      }
    };
  };
  const PrerequisiteCase cases[] = {
      {"everything present", [](const DeveloperReader&, Fields&) {}, std::nullopt},
      {"no reader root", removeFrom(0), Prerequisite::readerFolder},
      {"reader root a link to a folder",
       [](const DeveloperReader& r, Fields&) {
         // The link leads to the real, intact folder, so following it would find everything in
         // order. The row passes only if the reader looks at the link itself.
         fs::rename(r.root(), r.root().string() + "-real");
         fs::create_directory_symlink(r.root().string() + "-real", r.root());
       },
       Prerequisite::readerFolder},
      {"no worker module", removeFrom(1), Prerequisite::helper},
      {"worker module a link to a file",
       [](const DeveloperReader& r, Fields&) {
         // The target is the working module, moved aside, so the link is the only thing wrong.
         fs::rename(r.module(), r.helpers() / "real.py");
         fs::create_symlink(r.helpers() / "real.py", r.module());
       },
       Prerequisite::helper},
      {"no interpreter",
       [&](const DeveloperReader& r, Fields& f) {
         // The libraries and the toolchain record are removed too, so that an answer of
         // pythonRuntime also proves the interpreter is checked before them.
         f.python = r.root() / "missing-python";
         removeFrom(3)(r, f);
       },
       Prerequisite::pythonRuntime},
      {"interpreter not executable",
       [](const DeveloperReader& r, Fields& f) {
         writeFile(r.root() / "python3", "not a program");
         f.python = r.root() / "python3";
       },
       Prerequisite::pythonRuntime},
      {"no imobiledevice library", removeFrom(3), Prerequisite::imobiledeviceLibrary},
      {"no usbmuxd library", removeFrom(4), Prerequisite::usbmuxdLibrary},
      {"usbmuxd library a folder",
       [](const DeveloperReader& r, Fields&) {
         // Something does exist at the path, so a check for mere existence would let this row
         // through.
         fs::remove(r.library("usbmuxd"));
         fs::create_directory(r.library("usbmuxd"));
       },
       Prerequisite::usbmuxdLibrary},
      {"no plist library", removeFrom(5), Prerequisite::plistLibrary},
      {"no toolchain record", removeFrom(6), Prerequisite::toolchainRecord},
      {"toolchain record differs from its digest",
       [](const DeveloperReader&, Fields& f) { f.toolchainRecordSHA256 = std::string(64, 'a'); },
       Prerequisite::toolchainRecord},
  };
  for (const PrerequisiteCase& c : cases) {
    // Each row damages its files, so each gets a reader of its own.
    DeveloperReader reader;
    Fields fields = reader.fields();
    c.change(reader, fields);
    // Validation has to succeed even for rows whose files are gone, since an exception here would
    // end the test. The disk is examined by checkPrerequisites(), which is why only that call is
    // wrapped.
    const auto configuration = LiveCustomizationReaderConfiguration::validating(fields);
    const auto error = tessaloom::testing::thrownError<LiveCustomizationReadError>(
        [&] { LiveCustomizationReader::checkPrerequisites(configuration, reader.module()); });
    if (!c.expected) {
      EXPECT_FALSE(error) << c.label << ": " << error->diagnosticSummary();
      continue;
    }
    ASSERT_TRUE(error) << c.label;
    // Compares the whole error, so the right kind of error naming the wrong prerequisite fails as
    // well.
    EXPECT_EQ(*error, LiveCustomizationReadError::missingPrerequisite(*c.expected)) << c.label;
  }
}

struct PackagedPrerequisiteCase {
  const char* label;
  // Returns a finished configuration, so a row decides whether it changes the disk before or after
  // the configuration is made.
  std::function<LiveCustomizationReaderConfiguration(const PackagedReader&)> configure;
  std::optional<Case> expected;
};

TEST(LiveCustomizationReaderTest, PackagedRuntimeChecksComeFirst) {
  auto configured = [](const PackagedReader& r) { return r.configuration(); };
  // The packaged configuration's fields, for a case to change one of them.
  auto packagedFields = [&](const PackagedReader& r) {
    // The temporary developer reader is gone after this statement. Only its identifier, model, OS
    // version and absent digest are kept; every path it supplied is replaced below by one from the
    // packaged runtime.
    auto fields = DeveloperReader().fields();
    auto configuration = configured(r);
    fields.readerRoot = configuration.readerRoot();
    fields.python = configuration.python();
    fields.libraries = configuration.libraries();
    fields.helperDirectory = configuration.helperDirectory();
    fields.toolchainRecord = configuration.toolchainRecord();
    fields.expectedOSBuild = configuration.expectedOSBuild();
    fields.isCustomerRuntime = true;
    return fields;
  };
  const PackagedPrerequisiteCase cases[] = {
      {"as loaded", configured, std::nullopt},
      {"reader root at 0750",
       [&](const PackagedReader& r) {
         // 0750 lets the group list and enter the folder. Making the configuration still succeeds;
         // the refusal comes from the prerequisite check.
         fs::permissions(r.root(), static_cast<fs::perms>(0750), fs::perm_options::replace);
         return configured(r);
       },
       Case::evidenceFolderNotPrivate},
      {"reader root a link to a private folder",
       [&](const PackagedReader& r) {
         // The folder behind the link is still 0700, so its mode cannot be the reason for the
         // refusal. The developer configuration reports a linked root as a missing readerFolder;
         // here the packaged check answers first with its own case.
         fs::rename(r.root(), r.root().string() + "-real");
         fs::create_directory_symlink(r.root().string() + "-real", r.root());
         return configured(r);
       },
       Case::evidenceFolderNotPrivate},
      {"a runtime file changed after the configuration was made",
       [&](const PackagedReader& r) {
         // The order matters: the runtime is loaded while intact and altered afterwards, so it is
         // the later check, and not the loading, that has to notice the difference.
         auto configuration = configured(r);
         writeFile(r.runtime().libraries() / "libplist-2.0.so.3", "changed");
         return configuration;
       },
       Case::invalidConfiguration},
      {"another toolchain record",
       [&](const PackagedReader& r) {
         auto fields = packagedFields(r);
         // The receipt is an existing file of the same runtime, so the row shows that the record
         // has to be the right file and not just a file that is there.
         fields.toolchainRecord = r.runtime().receiptFile();
         return LiveCustomizationReaderConfiguration::validating(fields);
       },
       Case::invalidConfiguration},
      {"no OS build expected",
       [&](const PackagedReader& r) {
         auto fields = packagedFields(r);
         // The developer configuration passes the same checks without an OS build; the packaged
         // one must name it.
         fields.expectedOSBuild.reset();
         return LiveCustomizationReaderConfiguration::validating(fields);
       },
       Case::invalidConfiguration},
  };
  for (const PackagedPrerequisiteCase& c : cases) {
    PackagedReader reader;
    const auto configuration = c.configure(reader);
    const fs::path module = reader.runtime().workers() / "customization.py";
    const auto error = tessaloom::testing::thrownError<LiveCustomizationReadError>(
        [&] { LiveCustomizationReader::checkPrerequisites(configuration, module); });
    if (!c.expected) {
      EXPECT_FALSE(error) << c.label << ": " << error->diagnosticSummary();
      continue;
    }
    ASSERT_TRUE(error) << c.label;
    EXPECT_EQ(error->errorCase(), *c.expected) << c.label << ": " << error->diagnosticSummary();
  }
}

// ---------------------------------------------------------------------------------------
// The worker's launch

TEST(LiveCustomizationReaderTest, WorkerGetsItsOptionsTheIdentifierOnInputAndOnlyPathAndLang) {
  DeveloperReader reader;
  reader.writeWorker({.standardOutput = kCaptureLine, .records = true});
  writeBytes(capturePath(reader.root()), expectedCapture());
  auto fields = reader.fields();
  // The build is optional for a developer configuration. It is set here so that its option shows
  // up at the end of the argument list.
  fields.expectedOSBuild = "21F79";
  // Without a helper folder the worker is looked for in Tools/device_probe under the reader root,
  // so the folder is moved there. After the move reader.module() no longer names an existing file.
  fields.helperDirectory = std::nullopt;
  fs::create_directories(reader.root() / "Tools");
  fs::rename(reader.helpers(), reader.root() / "Tools/device_probe");
  const auto configuration = LiveCustomizationReaderConfiguration::validating(fields);

  const Outcome outcome = runWorker(configuration);
  ASSERT_TRUE(outcome.imported) << describe(outcome);

  const std::string root = reader.root().string();
  // This is sys.argv as main() sees it. Python puts "-c" first for a program given on the command
  // line and drops its own switches. The worker folder, which the launch passes as the program's
  // first argument, is missing here, so the program has taken it out before main() runs.
  const std::vector<std::string> expected = {"-c",
                                             "--authorize-read-only",
                                             "--include-installed-apps",
                                             "--reader-root",
                                             root,
                                             "--device-identifier-stdin",
                                             "--imobiledevice-library",
                                             reader.library("imobiledevice").string(),
                                             "--usbmuxd-library",
                                             reader.library("usbmuxd").string(),
                                             "--plist-library",
                                             reader.library("plist").string(),
                                             "--toolchain-record",
                                             reader.toolchain().string(),
                                             "--expected-model",
                                             "iPhone14,5",
                                             "--expected-os-version",
                                             "17.5",
                                             "--expected-os-build",
                                             "21F79"};
  std::string joined;
  // The separator is built as a string of length one because a literal "\0" would convert to an
  // empty string and the arguments would run together.
  for (const std::string& argument : expected) joined += (joined.empty() ? "" : std::string(1, '\0')) + argument;
  EXPECT_EQ(readFile(reader.root() / "worker-arguments"), joined);
  // The exact match shows that nothing from the test's own environment reaches the worker. LANG
  // comes first because the worker sorts the entries.
  EXPECT_EQ(readFile(reader.root() / "worker-environment"),
            std::string("LANG=C.UTF-8") + '\0' + "PATH=/usr/bin:/bin:/usr/sbin:/sbin");
  // getcwd reports a path with its links resolved, so this comparison holds only if the temporary
  // folder's path contains none.
  EXPECT_EQ(readFile(reader.root() / "worker-folder"), root);
  // The identifier arrives without a line ending, and the argument list above does not contain it.
  EXPECT_EQ(readFile(reader.root() / "worker-input"), kIdentifier);

  const auto launch = LiveCustomizationReader::workerLaunch(configuration);
  EXPECT_EQ(launch.executable, "/usr/bin/python3.11");
  // These switches make Python ignore its PYTHON* variables, skip the site module and write no
  // bytecode files. Place 5 holds the program text for "-c", and place 6 is that program's first
  // argument, the worker folder.
  EXPECT_EQ(std::vector<std::string>(launch.arguments.begin() + 1, launch.arguments.begin() + 5),
            (std::vector<std::string>{"-E", "-S", "-B", "-c"}));
  EXPECT_EQ(launch.arguments[6], (reader.root() / "Tools/device_probe").string());
  EXPECT_EQ(launch.arguments.back(), "21F79") << "no source record required without a helper folder";
}

TEST(LiveCustomizationReaderTest, PackagedWorkerIsAskedForTheSourceRecord) {
  PackagedReader reader;
  const auto configuration = reader.configuration();
  const auto launch = LiveCustomizationReader::workerLaunch(configuration);
  EXPECT_EQ(launch.executable, configuration.python()->string());
  EXPECT_EQ(launch.arguments.back(), "--require-source-record");
  // The list ends with the build option, its value and the source record switch, so the option is
  // third from the end.
  EXPECT_EQ(launch.arguments[launch.arguments.size() - 3], "--expected-os-build");
}

// ---------------------------------------------------------------------------------------
// The worker's answer and the capture

struct AnswerCase {
  const char* label;
  WorkerScript script;
  // Lays out the capture in the reader root.
  std::function<void(const fs::path&)> capture;
  std::optional<LiveCustomizationReadError> expected;  // none: the capture is imported
};

TEST(LiveCustomizationReaderTest, ExitStreamsAndCaptureDecideTheRead) {
  using E = LiveCustomizationReadError;
  auto noCapture = [](const fs::path&) {};
  auto good = [](const fs::path& root) { writeBytes(capturePath(root), expectedCapture()); };
  // Sparse files give the size to be tested without writing some 80 MiB of data for it.
  auto sized = [](off_t size) { return [size](const fs::path& root) { writeSparseFile(capturePath(root), size); }; };
  // The rows follow the order of the decision. With exit 0, standard output counts and a receipt
  // is ignored; with another status or a signal, the receipt counts, and a good capture already in
  // place is not imported. Only an accepted capture line leads to the file, whose kind, size,
  // content and device are then checked. Rows that fail early often have a good capture laid out,
  // to show that it does not rescue the read.
  const AnswerCase cases[] = {
      {"exit 0, capture line and a receipt: the receipt is ignored",
       {.standardOutput = kCaptureLine, .standardError = kLockedReceipt},
       good,
       std::nullopt},
      {"exit 0, capture line after other output with CR LF",
       {.standardOutput = "phase 1\r\n\r\n" + kCaptureLine.substr(0, kCaptureLine.size() - 1) + "\r\n"},
       good,
       std::nullopt},
      {"exit 1, capture line and no receipt",
       {.standardOutput = kCaptureLine, .exitCode = 1},
       good,
       E::withoutPayload(Case::readFailed)},
      {"exit 1 with a receipt",
       {.standardError = "Traceback\n" + kLockedReceipt, .exitCode = 1},
       noCapture,
       E::deviceLocked(Stage::lockdownConnection, -17)},
      {"ended by a signal with a receipt",
       {.standardOutput = kCaptureLine, .standardError = kLockedReceipt, .killsItself = true},
       good,
       E::deviceLocked(Stage::lockdownConnection, -17)},
      {"exit 3 with a crash receipt",
       {.standardError =
            "TESSALOOM_READ_FAILURE {\"schemaVersion\":1,\"category\":\"worker_crashed\",\"exitCode\":3}\n",
        .exitCode = 3},
       noCapture,
       E::workerCrashed(3)},
      {"exit 0 and no output", {}, noCapture, E::withoutPayload(Case::missingCapture)},
      {"exit 0 and other output",
       {.standardOutput = "done\n"},
       noCapture,
       E::malformedResponse(Stage::readOnlyValidation, std::nullopt)},
      {"exit 0, capture line with upper-case hexadecimal",
       {.standardOutput = "Customization capture customization-0123456789ABCDEF0123456789abcdef complete; "
                          "order-only, not restorable.\n"},
       good,
       E::malformedResponse(Stage::readOnlyValidation, std::nullopt)},
      {"capture line but no capture folder",
       {.standardOutput = kCaptureLine},
       noCapture,
       E::withoutPayload(Case::missingCapture)},
      {"capture file a link to a good capture",
       {.standardOutput = kCaptureLine},
       [](const fs::path& root) {
         // The capture behind the link is valid, so this read fails only because the file itself
         // is a link.
         writeBytes(root / "elsewhere.plist", expectedCapture());
         fs::create_symlink(root / "elsewhere.plist", capturePath(root));
       },
       E::withoutPayload(Case::missingCapture)},
      {"capture folder a link to a good one",
       {.standardOutput = kCaptureLine},
       [](const fs::path& root) {
         // Only the older identifier goes through capturePath(): a call with the default one would
         // create a real folder where the link has to go.
         writeBytes(capturePath(root, kOlderCaptureID), expectedCapture());
         fs::create_directory_symlink(root / "LocalEvidence" / kOlderCaptureID, root / "LocalEvidence" / kCaptureID);
       },
       E::withoutPayload(Case::missingCapture)},
      {"capture file a folder",
       {.standardOutput = kCaptureLine},
       [](const fs::path& root) { fs::create_directory(capturePath(root)); },
       E::withoutPayload(Case::invalidCapture)},
      {"capture of 0 bytes", {.standardOutput = kCaptureLine}, sized(0), E::withoutPayload(Case::invalidCapture)},
      {"capture of 83,886,081 bytes",
       {.standardOutput = kCaptureLine},
       sized(83886081),
       E::withoutPayload(Case::invalidCapture)},
      {"capture of exactly 83,886,080 bytes",
       {.standardOutput = kCaptureLine},
       [](const fs::path& root) {
         // A valid XML capture padded with white space after its root element to the limit.
         std::vector<uint8_t> bytes = captureOf(kIdentifier, "iPhone14,5", "17.5", "21F79", EnvelopeFormat::xml);
         // The limit is 80 x 1024 x 1024 = 83,886,080 bytes, and a file of exactly that size is
         // still read. XML permits white space after the root element; a binary property list
         // could not be padded this way, because its trailer has to be at the end.
         bytes.resize(kLiveCaptureMaxBytes, '\n');
         writeBytes(capturePath(root), bytes);
       },
       std::nullopt},
      {"capture that is not a property list",
       {.standardOutput = kCaptureLine},
       [](const fs::path& root) { writeFile(capturePath(root), "not a capture"); },
       E::withoutPayload(Case::invalidCapture)},
      {"OS version with a trailing .0",
       {.standardOutput = kCaptureLine},
       [](const fs::path& root) {
         // The expected version is "17.5". The two are compared as they are written, so "17.5.0"
         // counts as another device.
         writeBytes(capturePath(root), captureOf(kIdentifier, "iPhone14,5", "17.5.0", "21F79"));
       },
       E::withoutPayload(Case::unexpectedDevice)},
      {"another model",
       {.standardOutput = kCaptureLine},
       [](const fs::path& root) {
         writeBytes(capturePath(root), captureOf(kIdentifier, "iPhone15,2", "17.5", "21F79"));
       },
       E::withoutPayload(Case::unexpectedDevice)},
  };
  for (const AnswerCase& c : cases) {
    DeveloperReader reader;
    reader.writeWorker(c.script);
    c.capture(reader.root());
    const Outcome outcome = runWorker(reader.configuration());
    if (!c.expected) {
      ASSERT_TRUE(outcome.imported) << c.label << ": " << describe(outcome);
      // The acquisition is optional, so it is asserted before the next line reads the model from
      // it.
      ASSERT_TRUE(outcome.imported->layout.acquisition) << c.label;
      EXPECT_EQ(outcome.imported->layout.acquisition->deviceModel, "iPhone14,5") << c.label;
      // capturePath() may create the folder but never the file, so this still shows that the read
      // did not delete the capture.
      EXPECT_TRUE(fs::exists(capturePath(reader.root()))) << c.label << ": the capture stays in place";
      continue;
    }
    ASSERT_TRUE(outcome.error) << c.label;
    // Compares stage and native code too, so a row for the locked phone fails if -17 is lost on
    // the way.
    EXPECT_EQ(*outcome.error, *c.expected) << c.label << ": " << describe(outcome);
  }
}

struct PackagedAnswerCase {
  const char* label;
  // The bytes are made when the table is built; each row then writes them under its own reader
  // root.
  std::vector<uint8_t> capture;
  std::optional<Case> expected;
};

TEST(LiveCustomizationReaderTest, PackagedReadChecksThePhonesIdentity) {
  // The same digits as kIdentifier with the letters in lower case. The read accepts it, while a
  // change in the last digits, as in the next row, is refused.
  const std::string lower = "00008110-001a2b3c4d5e801e";
  const PackagedAnswerCase cases[] = {
      {"identifier in lower case", captureOf(lower, "iPhone14,5", "17.5", "21F79"), std::nullopt},
      {"another identifier", captureOf("00008110-001A2B3C4D5E8000", "iPhone14,5", "17.5", "21F79"),
       Case::unexpectedDevice},
      {"another OS build", captureOf(kIdentifier, "iPhone14,5", "17.5", "21F80"), Case::unexpectedDevice},
  };
  for (const PackagedAnswerCase& c : cases) {
    PackagedReader reader;
    // Written before configuration() is called below, so the runtime is loaded with this worker
    // already part of it.
    reader.writeWorker({.standardOutput = kCaptureLine});
    writeBytes(capturePath(reader.root()), c.capture);
    const Outcome outcome = runWorker(reader.configuration());
    if (!c.expected) {
      EXPECT_TRUE(outcome.imported) << c.label << ": " << describe(outcome);
      continue;
    }
    ASSERT_TRUE(outcome.error) << c.label;
    EXPECT_EQ(outcome.error->errorCase(), *c.expected) << c.label << ": " << describe(outcome);
  }
}

TEST(LiveCustomizationReaderTest, PackagedReaderRootAt0750StartsNothing) {
  PackagedReader reader;
  reader.writeWorker({.standardOutput = kCaptureLine, .records = true});
  writeBytes(capturePath(reader.root()), expectedCapture());
  // The mode is changed last, when worker and capture are ready, so nothing but the folder's
  // permissions stands in the way of a successful read.
  fs::permissions(reader.root(), static_cast<fs::perms>(0750), fs::perm_options::replace);
  const Outcome outcome = runWorker(reader.configuration());
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->errorCase(), Case::evidenceFolderNotPrivate);
  // The worker notes its input right after reading it, so the missing file means it was not
  // launched, and not merely that its answer was refused.
  EXPECT_FALSE(fs::exists(reader.root() / "worker-input")) << "the worker was started";
}

// ---------------------------------------------------------------------------------------
// The read as a task

// Runs `reader.read()` on the manual executor until it ends. With `readyToStop`, the task
// is started, `readyToStop` is polled (the read's own thread makes it true; the executor
// has nothing to do meanwhile) and then the read is stopped.
std::optional<Result<ImportedCustomization>> readToTheEnd(ManualExecutor& executor, LiveCustomizationReader& reader,
                                                          std::stop_source& stop,
                                                          const std::function<bool()>& readyToStop = {}) {
  // Stays empty until the task reports its end, so callers have to assert that it holds a value
  // before they look inside.
  std::optional<Result<ImportedCustomization>> result;
  tessaloom::exec::spawn(executor, reader.read(), stop.get_token(),
                         [&](Result<ImportedCustomization> end) { result.emplace(std::move(end)); });
  if (readyToStop) {
    // Nothing runs on a manual executor until it is driven. This starts the task and brings it to
    // the point where the pool has the work; without it the polling below would wait for a worker
    // that nobody launched.
    executor.runUntilIdle();
    // The limit keeps a worker that never gets ready from hanging the test. The check after the
    // loop is an EXPECT, since ASSERT cannot be used in a function that returns a value, and so
    // the stop is still requested and the read can end.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!readyToStop() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
    EXPECT_TRUE(readyToStop()) << "never ready to stop";
    stop.request_stop();
  }
  // The read's work is done on the pool, but its end is delivered on this thread while the
  // executor is being driven.
  EXPECT_TRUE(executor.runUntil([&] { return result.has_value(); }, 60s));
  return result;
}

TEST(LiveCustomizationReaderTest, ReadRunsOnThePoolAndResumesWithTheCapture) {
  DeveloperReader reader;
  reader.writeWorker({.standardOutput = kCaptureLine});
  writeBytes(capturePath(reader.root()), expectedCapture());
  ManualExecutor executor;
  // The pool is declared before the reader that is given it, so it is destroyed after that reader.
  // One thread is enough, because the reads follow one another.
  ThreadPool pool(1);
  LiveCustomizationReader live(reader.configuration(), pool);
  std::stop_source stop;
  auto result = readToTheEnd(executor, live, stop);
  ASSERT_TRUE(result && result->ok());
  EXPECT_EQ(result->value().layout.acquisition->osVersion, "17.5");

  // The inventory read is the same full read.
  std::optional<Result<ImportedCustomization>> inventory;
  // An empty stop token can never ask for a stop, so this read has to run to its end. The capture
  // from the first read is still in place, and the same worker announces it again.
  tessaloom::exec::spawn(executor, live.readInstalledAppInventory(), {},
                         [&](Result<ImportedCustomization> end) { inventory.emplace(std::move(end)); });
  ASSERT_TRUE(executor.runUntil([&] { return inventory.has_value(); }, 60s));
  EXPECT_EQ(inventory->value(), result->value());
}

TEST(LiveCustomizationReaderTest, StoppedReadEndsWithCancellationAndTheWorkerIsGone) {
  DeveloperReader reader;
  reader.writeWorker({.standardOutput = kCaptureLine, .waitsToBeEnded = true});
  // A good capture is in place, so the cancellation expected below cannot be a missing capture in
  // disguise.
  writeBytes(capturePath(reader.root()), expectedCapture());
  ManualExecutor executor;
  ThreadPool pool(1);
  LiveCustomizationReader live(reader.configuration(), pool);
  std::stop_source stop;
  const fs::path pidFile = reader.root() / "worker.pid";
  // The worker is waiting once it has named itself.
  auto result = readToTheEnd(executor, live, stop, [&] { return fs::exists(pidFile); });
  ASSERT_TRUE(result);
  // A stopped read ends as a cancellation and not as a read error, although its worker did not
  // finish normally.
  EXPECT_TRUE(isCancellation(result->error()));
  const pid_t pid = std::stoi(readFile(pidFile));
  // Signal 0 sends nothing and only asks whether the process exists. A process that has ended but
  // has not been waited for still counts as existing, so ESRCH shows that the worker was both
  // ended and collected by the time the read reported its end.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH) << "the worker still exists";
}

TEST(LiveCustomizationReaderTest, ReadStoppedBeforeItStartsStartsNoWorker) {
  DeveloperReader reader;
  reader.writeWorker({.standardOutput = kCaptureLine, .records = true});
  ManualExecutor executor;
  ThreadPool pool(1);
  LiveCustomizationReader live(reader.configuration(), pool);
  std::stop_source stop;
  // The stop is requested before the task is even created, so the read sees it from its first step
  // on.
  stop.request_stop();
  auto result = readToTheEnd(executor, live, stop);
  ASSERT_TRUE(result);
  EXPECT_TRUE(isCancellation(result->error()));
  // The script notes its input as soon as it runs, so this file would exist if a worker had been
  // launched.
  EXPECT_FALSE(fs::exists(reader.root() / "worker-input"));
}

// ---------------------------------------------------------------------------------------
// Capture retention

TEST(LiveCustomizationReaderTest, RetainCapturesPrunesOnlyForThePackagedRuntime) {
  // Lays out the same two captures in either reader root: one dated an hour back and one just
  // written, so the results below differ only by the kind of configuration.
  auto layOut = [](const fs::path& root) {
    makePrivateFolder(root / "LocalEvidence");
    writeBytes(capturePath(root, kOlderCaptureID), expectedCapture());
    const auto hourAgo = fs::file_time_type::clock::now() - 1h;
    fs::last_write_time(capturePath(root, kOlderCaptureID), hourAgo);
    // The folder's time is set after the file is in it, because adding an entry would renew it.
    // File and folder both get the old time, so the capture is the older one by either.
    fs::last_write_time(root / "LocalEvidence" / kOlderCaptureID, hourAgo);
    writeBytes(capturePath(root), expectedCapture());
  };
  // The capture to keep is named by its 32 digits alone, while the returned list holds full folder
  // names with the prefix.
  const std::string kept = kCaptureID.substr(std::string("customization-").size());
  ThreadPool pool(1);

  PackagedReader packaged;
  layOut(packaged.root());
  LiveCustomizationReader packagedReader(packaged.configuration(), pool);
  EXPECT_EQ(packagedReader.retainCaptures(kept, [] { return std::vector<std::string>{}; }),
            std::vector<std::string>{kOlderCaptureID});
  // The path is put together by hand here, because capturePath() would create the folder again and
  // the check could never pass.
  EXPECT_FALSE(fs::exists(packaged.root() / "LocalEvidence" / kOlderCaptureID));
  EXPECT_TRUE(fs::exists(capturePath(packaged.root())));

  DeveloperReader developer;
  layOut(developer.root());
  LiveCustomizationReader developerReader(developer.configuration(), pool);
  // The same call on the same layout removes nothing and reports an empty list, since a developer
  // configuration leaves old captures alone.
  EXPECT_TRUE(developerReader.retainCaptures(kept, [] { return std::vector<std::string>{}; }).empty());
  EXPECT_TRUE(fs::exists(developer.root() / "LocalEvidence" / kOlderCaptureID));
}

}  // namespace
