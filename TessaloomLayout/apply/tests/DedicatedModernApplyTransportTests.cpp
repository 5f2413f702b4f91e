// Building the apply transport: the worker directory, the interpreter and the three pinned
// modules, in the development configuration and in the packaged runtime; and the answers
// it gives without a worker.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/apply/DedicatedModernApplyTransport.h"
#include "TessaloomLayout/reading/CustomerReaderRuntime.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "TessaloomLayout/worker-digests/DevelopmentWorkerDigests.h"
#include "TransportTestSupport.h"
#include "platform/crypto/Sha256.h"
#include "test-support/PrivateFileFixtures.h"
#include "test-support/RuntimeFolderFixtures.h"
#include "test-support/TempDir.h"
#include "test-support/ThrownError.h"

namespace tessaloom::apply {
namespace {

namespace fs = std::filesystem;
using reading::DedicatedLayoutBridgeError;
using reading::DedicatedModernApplyBridgeRunner;
using reading::LiveCustomizationReaderConfiguration;
using reading::WorkerModule;
using BridgeCase = reading::DedicatedLayoutBridgeErrorCase;
using testing::RuntimeFolder;
using testing::TempDir;

// Both the development and the packaged configurations take their device fields from this phone,
// and so does the fake transport, so no test here mixes two devices. The development configuration
// leaves expectedOSBuild empty, which means the build number takes part only in the packaged
// tests.
const model::DeviceLayoutIdentity kPhone{"00008110-001A2B3C4D5E801E", "iPhone14,5", "17.5", "21F79"};

// Only the interpreter and the helper directory vary between tests. The reader root and the
// toolchain record lie under /nonexistent and no toolchain digest is given, yet tests that expect
// a transport build one from this, so building must not depend on either path being present.
LiveCustomizationReaderConfiguration developmentConfiguration(const std::optional<fs::path>& python,
                                                              const fs::path& helpers) {
  return LiveCustomizationReaderConfiguration::validating(
      {.readerRoot = "/nonexistent/reader",
       .deviceIdentifier = kPhone.identifier,
       .toolchainRecord = "/nonexistent/toolchain.txt",
       .toolchainRecordSHA256 = std::nullopt,
       .libraries = {{"imobiledevice", "/lib/a.so.6"}, {"usbmuxd", "/lib/b.so.6"}, {"plist", "/lib/c.so.3"}},
       .python = python,
       .helperDirectory = helpers,
       .expectedDeviceModel = kPhone.model,
       .expectedOSVersion = kPhone.osVersion,
       .expectedOSBuild = std::nullopt,
       .isCustomerRuntime = false});
}

// The cast is to a reference, so a transport holding some other runner throws std::bad_cast and
// fails the test instead of yielding a null pointer. Treat the result as borrowed: callers keep
// the transport in a local or finish with the runner inside the same full expression.
const DedicatedModernApplyBridgeRunner& builtRunner(const DedicatedModernApplyTransport& transport) {
  return dynamic_cast<const DedicatedModernApplyBridgeRunner&>(transport.runner());
}

// Names come out in the order of sourcePins, so comparing the result with a vector checks the
// order of the pins as well as their presence.
std::vector<std::string> pinNames(const DedicatedModernApplyTransport& transport) {
  std::vector<std::string> names;
  for (const auto& pin : builtRunner(transport).sourcePins) names.push_back(pin.name);
  return names;
}

// A development worker directory with the three pinned modules and their digests.
struct DevelopmentWorkers {
  // The members dir and digests are declared further down, but both are initialised before this
  // body runs, so add can already use them.
  DevelopmentWorkers() {
    for (const char* name : {"gridcommit.py", "gridscribe.py", "transport.py"}) add(name);
  }
  // Writes the file and records the digest of the same text, so the two agree until a test changes
  // one of them. Each module holds its own name, for example "# transport.py" and a newline, which
  // gives every module a different digest. Mode 0644 matters: a module that others can write is
  // refused.
  void add(const std::string& name) {
    const std::string text = "# " + name + "\n";
    testing::writeFileWithMode(dir / name, text, 0644);
    digests[name] = crypto::sha256Hex(text);
  }
  // Reads digests at the time of the call, so a test can add, erase or spoil an entry first and
  // then build. The helper directory is always this fixture's own, while the script path is free
  // and may point at a file the transport must refuse.
  DedicatedModernApplyTransport build(const fs::path& script, const std::optional<fs::path>& python = std::nullopt,
                                      bool authored = true) const {
    return DedicatedModernApplyTransport(script, developmentConfiguration(python, dir.path()), authored, digests);
  }

  TempDir dir;
  reading::DigestMap digests;
};

TEST(DedicatedModernApplyTransport, DevelopmentConfigurationPinsTheThreeModules) {
  DevelopmentWorkers w;
  const DedicatedModernApplyTransport transport = w.build(w.dir / "gridcommit.py");
  const DedicatedModernApplyBridgeRunner& runner = builtRunner(transport);
  // The script itself is among the pins and comes first, followed by the two modules it is shipped
  // with.
  EXPECT_EQ(pinNames(transport), (std::vector<std::string>{"gridcommit.py", "gridscribe.py", "transport.py"}));
  for (const auto& pin : runner.sourcePins) {
    EXPECT_EQ(pin.url, w.dir / pin.name);
    EXPECT_EQ(crypto::hexDigest(pin.digest), w.digests.at(pin.name));
  }
  // No interpreter was named in this configuration, so the path is the one the transport falls
  // back to.
  EXPECT_EQ(runner.executable, fs::path("/usr/bin/python3.11"));
  EXPECT_EQ(runner.timeout, std::chrono::seconds(45));
  EXPECT_EQ(runner.scriptURL, w.dir / "gridcommit.py");
  EXPECT_TRUE(runner.authoredTargetApplyProfile);
  // A transport that has run nothing yet must equal a default constructed State.
  EXPECT_EQ(transport.state(), DedicatedModernApplyTransport::State{});
}

TEST(DedicatedModernApplyTransport, CompiledModuleIsPinnedBeforeItsSource) {
  DevelopmentWorkers w;
  // The source gridcommit.py stays in the directory beside the compiled file. The pin list still
  // has three entries, because the compiled form takes the place of the source instead of being
  // added to it.
  w.add("gridcommit.so");
  EXPECT_EQ(pinNames(w.build(w.dir / "gridcommit.so")),
            (std::vector<std::string>{"gridcommit.so", "gridscribe.py", "transport.py"}));
  // The script must then be the compiled module.
  EXPECT_EQ(testing::thrownErrorCase<DedicatedLayoutBridgeError>([&] { w.build(w.dir / "gridcommit.py"); }),
            BridgeCase::invalidSetup);
}

TEST(DedicatedModernApplyTransport, DevelopmentConfigurationRefusals) {
  struct Case {
    std::string name;
    // May be left empty when the case needs no change to the worker directory; the loop tests it
    // before calling, since calling an empty std::function throws.
    std::function<void(DevelopmentWorkers&)> arrange;
    std::function<fs::path(const DevelopmentWorkers&)> script;
    std::optional<fs::path> python;
    // Most cases expect this refusal and leave the field out; a case that expects another one has
    // to name it last.
    BridgeCase refusal = BridgeCase::invalidSetup;
  };
  auto gridcommit = [](const DevelopmentWorkers& w) { return w.dir / "gridcommit.py"; };
  // Each entry departs from the accepted setup in one respect, so the refusal can be put down to
  // that respect alone.
  const std::vector<Case> cases = {
      {"script is the guarded-session worker", {}, [](const auto& w) { return w.dir / "gridscribe.py"; }, std::nullopt},
      {"relative script", {}, [](const auto&) { return fs::path("gridcommit.py"); }, std::nullopt},
      {"interpreter other than python3.11", {}, gridcommit, fs::path("/usr/bin/python3")},
      {"interpreter elsewhere", {}, gridcommit, fs::path("/opt/python/bin/python3.11")},
      {"digest unknown to the build", [](auto& w) { w.digests.erase("transport.py"); }, gridcommit, std::nullopt},
      // Tessaloom's own files changed: told apart from a setup that cannot be made.
      {"one byte changed after the digest was recorded",
       [](auto& w) { testing::appendToFile(w.dir / "gridscribe.py", "x"); }, gridcommit, std::nullopt,
       BridgeCase::pinnedSourceChanged},
      {"pinned module missing", [](auto& w) { fs::remove(w.dir / "transport.py"); }, gridcommit, std::nullopt},
      {"pinned module is a link",
       [](auto& w) {
         // The file is moved and then linked back under its old name, so reading through the link
         // gives the same bytes and the recorded digest still matches. The refusal therefore comes
         // from the link itself, not from a changed digest.
         fs::rename(w.dir / "transport.py", w.dir / "elsewhere.py");
         fs::create_symlink(w.dir / "elsewhere.py", w.dir / "transport.py");
       },
       gridcommit, std::nullopt},
      {"pinned module writable by others",
       [](auto& w) { fs::permissions(w.dir / "gridcommit.py", fs::perms::others_write, fs::perm_options::add); },
       gridcommit, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory for each case keeps a removed or altered module from leaking into the next
    // one. The arrangement has to come before build, because the checks run while the transport is
    // constructed.
    DevelopmentWorkers w;
    if (c.arrange) c.arrange(w);
    EXPECT_EQ(testing::thrownErrorCase<DedicatedLayoutBridgeError>([&] { w.build(c.script(w), c.python); }), c.refusal);
  }
}

TEST(DedicatedModernApplyTransport, DevelopmentInterpreterMayBeNamed) {
  DevelopmentWorkers w;
  EXPECT_EQ(builtRunner(w.build(w.dir / "gridcommit.py", fs::path("/usr/bin/python3.11"))).executable,
            fs::path("/usr/bin/python3.11"));
}

TEST(DedicatedModernApplyTransport, BuildTableMatchesTheAssembledWorkerFolder) {
  const fs::path workers = TESSALOOM_TEST_WORKER_DIR;
  // The script path comes from helperModuleURL instead of being spelled out here, so the test does
  // not fix which form of the module the folder holds.
  const fs::path script = reading::helperModuleURL(WorkerModule::gridcommit, workers);
  // Construction is the real comparison: a module whose bytes differ from its entry in the build
  // table makes the constructor throw, and the test fails here before reaching the counts.
  const DedicatedModernApplyTransport transport(script, developmentConfiguration(std::nullopt, workers), true,
                                                developmentWorkerDigests());
  EXPECT_EQ(builtRunner(transport).sourcePins.size(), 3u);
  // Three pins alone would not reveal a leftover entry in the table, so its size is checked
  // separately.
  EXPECT_EQ(developmentWorkerDigests().size(), 3u);
}

// --- The packaged runtime ---

LiveCustomizationReaderConfiguration runtimeConfiguration(const RuntimeFolder& runtime) {
  TempDir reader;
  return reading::CustomerReaderRuntime::load(runtime.resources()).liveReaderConfiguration(kPhone, reader.path());
}

// The runtime's configuration with one field changed.
LiveCustomizationReaderConfiguration customerConfiguration(const RuntimeFolder& runtime,
                                                           const std::optional<fs::path>& python) {
  const LiveCustomizationReaderConfiguration loaded = runtimeConfiguration(runtime);
  // The values pass through validating again, so a missing or different interpreter has to be
  // acceptable to the configuration itself. The refusal is then left to the transport, which is
  // what the packaged tests want to see.
  return LiveCustomizationReaderConfiguration::validating({.readerRoot = loaded.readerRoot(),
                                                           .deviceIdentifier = loaded.deviceIdentifier(),
                                                           .toolchainRecord = loaded.toolchainRecord(),
                                                           .toolchainRecordSHA256 = std::nullopt,
                                                           .libraries = loaded.libraries(),
                                                           .python = python,
                                                           .helperDirectory = loaded.helperDirectory(),
                                                           .expectedDeviceModel = kPhone.model,
                                                           .expectedOSVersion = kPhone.osVersion,
                                                           .expectedOSBuild = kPhone.osBuild,
                                                           .isCustomerRuntime = true});
}

TEST(DedicatedModernApplyTransport, PackagedRuntimePinsItsCompiledModules) {
  const RuntimeFolder runtime(RuntimeFolder::ModuleForm::compiled);
  const reading::CustomerReaderRuntime loaded = reading::CustomerReaderRuntime::load(runtime.resources());
  // The digest table passed here is empty, although the development setup refuses a module without
  // an entry. The packaged runtime has to supply the digests itself, and the loop below compares
  // each pin with the runtime's own record.
  const DedicatedModernApplyTransport transport(loaded.applyHelperURL(), runtimeConfiguration(runtime), true, {});
  const DedicatedModernApplyBridgeRunner& runner = builtRunner(transport);
  EXPECT_EQ(pinNames(transport), (std::vector<std::string>{"gridcommit.so", "gridscribe.so", "transport.so"}));
  for (const auto& pin : runner.sourcePins)
    EXPECT_EQ(crypto::hexDigest(pin.digest), loaded.helperSHA256().at(pin.name));
  // The interpreter also belongs to the runtime, unlike the system path used in development.
  EXPECT_EQ(runner.executable, loaded.python());
}

TEST(DedicatedModernApplyTransport, PackagedRuntimeRefusals) {
  struct Case {
    std::string name;
    std::function<void(const RuntimeFolder&)> arrange;
    // The script and the configuration, given the runtime.
    std::function<fs::path(const RuntimeFolder&)> script;
    // A function and not a ready value, because the configuration holds paths of a runtime folder
    // that is created only inside the loop.
    std::function<LiveCustomizationReaderConfiguration(const RuntimeFolder&)> configuration;
  };
  auto applyWorker = [](const RuntimeFolder& r) { return r.workers() / "gridcommit.so"; };
  // The rules are stricter than in development: leaving out the interpreter is refused instead of
  // falling back, and /usr/bin/python3.11, which development accepts, is refused as well.
  const std::vector<Case> cases = {
      {"no interpreter configured",
       {},
       applyWorker,
       [](const RuntimeFolder& r) { return customerConfiguration(r, std::nullopt); }},
      {"another interpreter",
       {},
       applyWorker,
       [](const RuntimeFolder& r) { return customerConfiguration(r, fs::path("/usr/bin/python3.11")); }},
      {"the script's source form",
       {},
       [](const RuntimeFolder& r) { return r.workers() / "gridcommit.py"; },
       runtimeConfiguration},
      {"script outside the runtime's worker folder",
       {},
       [](const RuntimeFolder& r) { return r.contents() / "gridcommit.so"; },
       runtimeConfiguration},
      {"runtime no longer loads",
       [](const RuntimeFolder& r) { testing::appendToFile(r.workers() / "transport.so", "x"); }, applyWorker,
       runtimeConfiguration},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RuntimeFolder runtime(RuntimeFolder::ModuleForm::compiled);
    // Loaded while the runtime is still intact and outside the expectation below. Were the folder
    // altered first, loading could throw here and the case would never reach the transport. In
    // this order a valid configuration meets a runtime that has changed since, and the constructor
    // must notice.
    const LiveCustomizationReaderConfiguration configuration = c.configuration(runtime);
    if (c.arrange) c.arrange(runtime);
    // The script is worked out inside the lambda too, but the error that counts is the one thrown
    // by the constructor. A changed packaged module gives invalidSetup, whereas a changed
    // development module gives pinnedSourceChanged.
    EXPECT_EQ(testing::thrownErrorCase<DedicatedLayoutBridgeError>(
                  [&] { DedicatedModernApplyTransport(c.script(runtime), configuration, true, {}); }),
              BridgeCase::invalidSetup);
  }
}

// --- Answers without a worker ---

TEST(DedicatedModernApplyTransport, RawAndReturnedOrderWritesAreNeverSupported) {
  testing::FakeRunnerTransport t(kPhone);
  const model::DeviceLayoutState state{kPhone, model::Bytes::fromString("icons"), model::Bytes::fromString("m"), 1};
  // The proposed bytes equal the current icon state, so the answers are negative even for a write
  // that would change nothing.
  const std::vector<uint8_t> same = state.iconState.vector();
  EXPECT_FALSE(t.transport.supportsRawWrite(state, same));
  EXPECT_FALSE(t.transport.supportsReturnedOrderWrite(state, same, {}));
  // With raw writes unsupported there is no returned state to expect, and the answer is an empty
  // list instead of an error. Likewise, no invocation has been confirmed, because nothing was
  // written.
  EXPECT_TRUE(t.transport.expectedReturnedStates(state, same, std::nullopt).empty());
  EXPECT_EQ(t.transport.confirmedWriteInvocation(), std::nullopt);
}

}  // namespace
}  // namespace tessaloom::apply
