/*
 * Tests the service that lists USB phones, saves the chosen one and confirms it again later, along
 * with its private folders and selection file. A fixture joins the service to a scripted provider.
 * Tasks advance when the test runs the manual executor, while provider calls happen on pool
 * threads, which is what lets one test hold a discovery open and start others beside it. Provider
 * answers must be set before a task starts. Failures appear as errors inside a task's result or,
 * for the constructor and the direct file calls, as thrown exceptions.
 */
#include "TessaloomLayout/reading/CustomerReaderProvisioning.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "TessaloomLayout/reading/LiveCustomizationReadError.h"
#include "platform/exec/ManualExecutor.h"
#include "platform/exec/Task.h"
#include "platform/exec/ThreadPool.h"
#include "test-support/TempDir.h"
#include "test-support/ThrownError.h"

namespace {

namespace fs = std::filesystem;
using tessaloom::exec::ManualExecutor;
using tessaloom::exec::Result;
using tessaloom::exec::Task;
using tessaloom::exec::ThreadPool;
using tessaloom::model::DeviceLayoutIdentity;
using tessaloom::reading::connectedDeviceLabel;
using tessaloom::reading::CustomerProvisioningError;
using tessaloom::reading::CustomerReaderProvisioning;
using tessaloom::reading::CustomerUSBDevice;
using tessaloom::reading::CustomerUSBDeviceProviding;
using tessaloom::reading::LiveCustomizationReadError;
using tessaloom::reading::satisfiesIdentityFieldRules;
using tessaloom::testing::readFile;
using tessaloom::testing::TempDir;
using tessaloom::testing::thrownErrorCase;
using tessaloom::testing::writeFile;
using Case = CustomerProvisioningError::Case;
using ReadCase = LiveCustomizationReadError::Case;

// Any id other than root's would do, because the rows that use it run only as root.
constexpr uid_t kOtherUser = 65534;
const std::string kPhone = "00008030-001A2B3C4D5E6F70";
// The second accepted identifier form: forty hexadecimal digits without a dash, here in mixed
// letter case.
const std::string kOtherPhone = "0123456789ABCDEF0123456789abcdef01234567";

// A different `osBuild` with the same identifier describes the same phone after an update. The
// comma in the model is an allowed character.
DeviceLayoutIdentity identityOf(const std::string& identifier, const std::string& osBuild = "21F90") {
  return {.identifier = identifier, .model = "iPhone15,2", .osVersion = "17.5.1", .osBuild = osBuild};
}

std::vector<CustomerUSBDevice> devices(const std::vector<std::string>& identifiers) {
  std::vector<CustomerUSBDevice> out;
  for (const std::string& identifier : identifiers) out.push_back({identifier});
  return out;
}

// n distinct valid identifiers.
std::vector<std::string> manyIdentifiers(size_t n) {
  std::vector<std::string> out;
  for (size_t i = 0; i < n; ++i) {
    // Sixteen digits and the terminating zero. The number is padded, so 10 becomes
    // 00008030-000000000000000A and each identifier keeps the dashed form.
    char tail[17];
    std::snprintf(tail, sizeof tail, "%016zX", i);
    out.push_back(std::string("00008030-") + tail);
  }
  return out;
}

mode_t permissionsOf(const fs::path& path) {
  // `lstat` reports a link itself and not its target. The mask 07777 keeps the set-id and sticky
  // bits too, so comparing with 0700 also rules those out. If the call fails, the zeroed structure
  // gives mode 0 besides the failed expectation.
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// Answers from fixed lists; counts its calls. With `holdDiscover` set, a discovery waits
// until `release` is called, after telling `awaitDiscover` it has started.
class FakeProvider : public CustomerUSBDeviceProviding {
 public:
  // These answers, the errors and `holdDiscover` are read on a pool thread without the mutex.
  // Tests therefore set them before starting a task and change them only after it has ended.
  std::vector<CustomerUSBDevice> connected;
  std::map<std::string, DeviceLayoutIdentity> identities;
  std::exception_ptr discoverError;
  std::exception_ptr inspectError;
  bool holdDiscover = false;
  // Atomic because pool threads count while the test thread may read, as it does while a discovery
  // is still held.
  std::atomic<int> discoverCalls{0};
  std::atomic<int> inspectCalls{0};

  std::vector<CustomerUSBDevice> discover() override {
    // Counted before holding or throwing, so a call that fails still counts as made.
    ++discoverCalls;
    if (holdDiscover) {
      std::unique_lock<std::mutex> guard(mutex_);
      started_ = true;
      // One condition variable serves both directions, with the test waiting for the start and the
      // discovery waiting for the release, hence `notify_all`.
      changed_.notify_all();
      // Waiting gives up the mutex, which `awaitDiscover` and `release` need. `released_` stays
      // true, so later discoveries pass straight through.
      changed_.wait(guard, [this] { return released_; });
    }
    if (discoverError) std::rethrow_exception(discoverError);
    return connected;
  }

  DeviceLayoutIdentity inspect(const std::string& identifier) override {
    ++inspectCalls;
    if (inspectError) std::rethrow_exception(inspectError);
    // Throws `std::out_of_range` for an identifier no test has registered, so an unexpected
    // inspection shows up as an error.
    return identities.at(identifier);
  }

  void awaitDiscover() {
    std::unique_lock<std::mutex> guard(mutex_);
    // The flag is tested before sleeping, so it does not matter whether the discovery started
    // before or after this call.
    changed_.wait(guard, [this] { return started_; });
  }
  void release() {
    // Calling this a second time changes nothing, which matters because the fixture's destructor
    // also calls it after a test has done so.
    const std::lock_guard<std::mutex> guard(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  // Guards `started_` and `released_` only.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
  bool released_ = false;
};

// The service over a fake provider, in a fresh Application Support folder, with a manual
// main executor and a pool.
struct Provisioning {
  // Members are destroyed in reverse order: the service first, then the pool and the executor,
  // then the provider they use, and the temporary folder last. The service also has to come last
  // because its construction uses the provider, the path and the pool.
  TempDir temp;
  fs::path support = temp / "Application Support";
  std::shared_ptr<FakeProvider> provider = std::make_shared<FakeProvider>();
  ManualExecutor executor;
  ThreadPool pool{2};
  CustomerReaderProvisioning service{provider, support, pool};

  fs::path selectionFile() const { return service.storageDirectory() / "SelectedDevice.json"; }

  // Hands the task to the executor and returns without waiting for its end. The callback keeps a
  // reference to `result`, which must outlive the task; an empty optional means the task is still
  // running.
  template <class T>
  void start(Task<T> task, std::optional<Result<T>>& result) {
    tessaloom::exec::spawn(executor, std::move(task), {}, [&result](Result<T> end) { result.emplace(std::move(end)); });
  }

  // Runs the task to its end; a task that does not end fails the test.
  template <class T>
  Result<T> run(Task<T> task) {
    std::optional<Result<T>> result;
    start(std::move(task), result);
    // If the executor gives up, the caller still receives a result, holding a plain runtime error
    // that neither `provisioningCase` nor `readError` recognises.
    if (!executor.runUntil([&] { return result.has_value(); })) {
      ADD_FAILURE() << "the task did not end";
      return Result<T>::failure(std::make_exception_ptr(std::runtime_error("the task did not end")));
    }
    return std::move(*result);
  }

  // A held discovery must not keep the pool from joining.
  ~Provisioning() { provider->release(); }

  // Connects `identity`'s phone.
  void connect(const DeviceLayoutIdentity& identity) {
    // Registers the phone for both discovery and inspection under one identifier. A test that
    // wants the two to disagree overwrites the `identities` entry afterwards.
    provider->connected.push_back({identity.identifier});
    provider->identities[identity.identifier] = identity;
  }
};

// The service's own error of a task's end; none for a value or another error.
template <class T>
std::optional<Case> provisioningCase(const Result<T>& result) {
  // Success and an error of a foreign type both give no case, so where that difference matters the
  // tests also look at `ok()`, the value or `readError`.
  if (result.ok()) return std::nullopt;
  try {
    std::rethrow_exception(result.error());
  } catch (const CustomerProvisioningError& error) {
    return error.errorCase();
  } catch (...) {
    return std::nullopt;
  }
}

// The same for read errors, but it returns the whole error so that the stage and native code can
// be compared too.
template <class T>
std::optional<LiveCustomizationReadError> readError(const Result<T>& result) {
  if (result.ok()) return std::nullopt;
  try {
    std::rethrow_exception(result.error());
  } catch (const LiveCustomizationReadError& error) {
    return error;
  } catch (...) {
    return std::nullopt;
  }
}

// Makes the exception without throwing it. The tests later expect an equal error, stage and -17
// included, to show that the service passes it on unchanged.
std::exception_ptr lockedPhone() {
  return std::make_exception_ptr(LiveCustomizationReadError::deviceLocked(
      tessaloom::reading::LiveCustomizationReadStage::lockdownConnection, -17));
}

// ---- The private folder tree ----

TEST(CustomerReaderProvisioningStorage, InitCreatesThePrivateTreeUnderTheApplicationSupportFolder) {
  // The fixture only names the Application Support folder and does not create it, so the
  // constructor has to make that one as well.
  Provisioning p;
  EXPECT_EQ(p.service.storageDirectory(), p.support / "Tessaloom");
  // The empty name stands for the storage folder itself.
  for (const char* folder : {"", "LocalEvidence", "Recovery"}) {
    const fs::path path = p.service.storageDirectory() / folder;
    // `symlink_status` does not follow a final link, so a subfolder that is only a link to a
    // folder would not pass.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(path))) << folder;
    EXPECT_EQ(permissionsOf(path), 0700u) << folder;
  }
  // The umask does not decide the mode of a folder the service makes.
  TempDir temp;
  // Created while the normal umask still applies, so only the service's own folders are made under
  // the strict one.
  fs::create_directories(temp / "masked");
  ThreadPool pool(1);
  // 0177 removes the owner's execute bit as well: a folder requested as 0700 would come out as
  // 0600. The service therefore cannot rely on the mode it passes at creation. The umask belongs
  // to the whole process, so it is put back before the check.
  const mode_t old = ::umask(0177);
  CustomerReaderProvisioning again(std::make_shared<FakeProvider>(), temp / "masked", pool);
  ::umask(old);
  EXPECT_EQ(permissionsOf(again.storageDirectory() / "Recovery"), 0700u);
}

TEST(CustomerReaderProvisioningStorage, AnUnsafeTreeIsRefusedAndLeftAsItIs) {
  // `needsRoot` marks rows that give a folder to another user, which an ordinary account cannot
  // do.
  struct Row {
    const char* name;
    std::function<fs::path(const fs::path& root)> arrange;  // gives the Application Support folder
    bool needsRoot = false;
  };
  // Each row breaks one property: mode, link, form of the path, file type or owner.
  const Row rows[] = {
      {"LocalEvidence at 0755",
       [](const fs::path& root) {
         fs::create_directories(root / "Tessaloom/LocalEvidence");
         // Set explicitly, as `create_directories` leaves the mode to the umask. With the parent
         // at 0700, the 0755 subfolder is the only thing wrong.
         fs::permissions(root / "Tessaloom", fs::perms::owner_all);
         fs::permissions(root / "Tessaloom/LocalEvidence", static_cast<fs::perms>(0755));
         return root;
       }},
      {"Tessaloom is a link to a private folder",
       [](const fs::path& root) {
         fs::create_directories(root / "real");
         // The target has the right mode, so being reached through a link is the only reason left
         // for refusing it.
         fs::permissions(root / "real", fs::perms::owner_all);
         fs::create_directory_symlink(root / "real", root / "Tessaloom");
         return root;
       }},
      {"a link on the way",
       [](const fs::path& root) {
         // Here the link is a parent of the storage folder and not the folder itself, so checking
         // only the last component would miss it.
         fs::create_directories(root / "target");
         fs::create_directory_symlink(root / "target", root / "via");
         return root / "via";
       }},
      {"a relative folder", [](const fs::path&) { return fs::path("relative/support"); }},
      {"a dot-dot on the way", [](const fs::path& root) { return root / "x/../support"; }},
      {"Tessaloom is a file",
       [](const fs::path& root) {
         writeFile(root / "Tessaloom", "x");
         return root;
       }},
      {"Recovery owned by another user",
       [](const fs::path& root) {
         fs::create_directories(root / "Tessaloom/Recovery");
         fs::permissions(root / "Tessaloom", fs::perms::owner_all);
         fs::permissions(root / "Tessaloom/Recovery", fs::perms::owner_all);
         EXPECT_EQ(::chown((root / "Tessaloom/Recovery").c_str(), kOtherUser, kOtherUser), 0);
         return root;
       },
       true},
  };
  for (const Row& row : rows) {
    if (row.needsRoot && ::geteuid() != 0) continue;
    TempDir temp;
    const fs::path support = row.arrange(temp.path());
    ThreadPool pool(1);
    // The constructor itself throws, before a task could run.
    EXPECT_EQ(thrownErrorCase<CustomerProvisioningError>(
                  [&] { CustomerReaderProvisioning service(std::make_shared<FakeProvider>(), support, pool); }),
              Case::unsafeStorage)
        << row.name;
  }
  // Refused, never repaired.
  TempDir temp;
  // `Recovery` is deliberately not created, which gives the last check its meaning.
  fs::create_directories(temp / "Tessaloom/LocalEvidence");
  fs::permissions(temp / "Tessaloom", fs::perms::owner_all);
  fs::permissions(temp / "Tessaloom/LocalEvidence", static_cast<fs::perms>(0755));
  ThreadPool pool(1);
  EXPECT_ANY_THROW(CustomerReaderProvisioning(std::make_shared<FakeProvider>(), temp.path(), pool));
  EXPECT_EQ(permissionsOf(temp / "Tessaloom/LocalEvidence"), 0755u);
  // The refusal came before the missing folder was added, so a refused tree gains nothing.
  EXPECT_FALSE(fs::exists(temp / "Tessaloom/Recovery"));
}

// ---- Discovery, selection and confirmation ----

TEST(CustomerReaderProvisioning, DiscoveryPassesOnTheProvidersListOrRefusesIt) {
  // With neither `failure` nor `readFailure` set, the row expects success.
  struct Row {
    const char* name;
    std::vector<std::string> connected;
    std::exception_ptr error;
    std::optional<Case> failure;
    std::optional<ReadCase> readFailure;
  };
  // Four identifiers in which positions 1 and 3 are equal. They are not neighbours, so comparing
  // adjacent entries alone would not find the repeat.
  std::vector<std::string> duplicated = manyIdentifiers(3);
  duplicated.push_back(duplicated[1]);
  // 64 phones are the most accepted, and 65 refuse the list instead of shortening it. One
  // malformed identifier also refuses the valid phone beside it.
  const Row rows[] = {
      {"no phone", {}, nullptr, std::nullopt, std::nullopt},
      {"two phones, in the provider's order", {kOtherPhone, kPhone}, nullptr, std::nullopt, std::nullopt},
      {"64 phones", manyIdentifiers(64), nullptr, std::nullopt, std::nullopt},
      {"65 phones", manyIdentifiers(65), nullptr, Case::invalidResponse, std::nullopt},
      {"a repeated phone", duplicated, nullptr, Case::invalidResponse, std::nullopt},
      {"an invalid identifier", {kPhone, "001A2B3C4D5E6F7000008030"}, nullptr, Case::invalidResponse, std::nullopt},
      {"the provider's error", {kPhone}, lockedPhone(), std::nullopt, ReadCase::deviceLocked},
  };
  for (const Row& row : rows) {
    Provisioning p;
    p.provider->connected = devices(row.connected);
    p.provider->discoverError = row.error;
    const Result<std::vector<CustomerUSBDevice>> result = p.run(p.service.discoverDevices());
    if (row.failure || row.readFailure) {
      // Both kinds are checked in each failing row, so the expected text of one cannot hide an
      // error of the other kind.
      EXPECT_EQ(provisioningCase(result), row.failure) << row.name;
      EXPECT_EQ(readError(result).has_value() ? std::optional(readError(result)->errorCase()) : std::nullopt,
                row.readFailure)
          << row.name;
    } else {
      ASSERT_TRUE(result.ok()) << row.name;
      // The order is kept: sorting would put `kPhone`, beginning "00", ahead of `kOtherPhone`,
      // beginning "01".
      EXPECT_EQ(result.value(), devices(row.connected)) << row.name;
    }
    // Whatever the end, the service is free again.
    p.provider->discoverError = nullptr;
    // A second run on the same service shows that an earlier failure did not leave it marked as
    // busy.
    p.provider->connected = devices({kPhone});
    EXPECT_TRUE(p.run(p.service.discoverDevices()).ok()) << row.name;
  }
}

TEST(CustomerReaderProvisioning, SelectingSavesTheInspectedIdentityOrRefusesIt) {
  // The two counts show where a refusal happens: 0 and 0 before the provider is asked, 1 and 0
  // after the list, 1 and 1 after the inspection.
  struct Row {
    const char* name;
    std::string requested;
    std::optional<DeviceLayoutIdentity> reported;  // what inspection answers; none: not connected
    std::optional<Case> failure;
    int discoveries;  // provider calls made
    int inspections;
  };
  DeviceLayoutIdentity spaced = identityOf(kPhone);
  spaced.model = "iPhone 15";
  DeviceLayoutIdentity lowerCased = identityOf(kPhone);
  // The same digits in other letter case are refused, so the reported identifier is not matched
  // regardless of case.
  lowerCased.identifier = "00008030-001a2b3c4d5e6f70";
  const Row rows[] = {
      {"the chosen phone", kPhone, identityOf(kPhone), std::nullopt, 1, 1},
      {"an identifier without its dash", "00008030001A2B3C4D5E6F70", std::nullopt, Case::invalidResponse, 0, 0},
      {"a phone that is not connected", kOtherPhone, std::nullopt, Case::selectedDeviceUnavailable, 1, 0},
      {"the phone names itself in other letters", kPhone, lowerCased, Case::invalidResponse, 1, 1},
      {"a model with a space", kPhone, spaced, Case::invalidResponse, 1, 1},
  };
  for (const Row& row : rows) {
    Provisioning p;
    p.connect(identityOf(kPhone));
    // `kPhone` is connected in each row; this only replaces what its inspection reports. The row
    // for `kOtherPhone` fails because the list does not contain it.
    if (row.reported) p.provider->identities[kPhone] = *row.reported;
    const Result<DeviceLayoutIdentity> result = p.run(p.service.selectDevice(row.requested));
    EXPECT_EQ(provisioningCase(result), row.failure) << row.name;
    EXPECT_EQ(p.provider->discoverCalls, row.discoveries) << row.name;
    EXPECT_EQ(p.provider->inspectCalls, row.inspections) << row.name;
    if (row.failure) {
      // A refused choice must not leave a selection file behind, whichever step refused it.
      EXPECT_FALSE(fs::exists(p.selectionFile())) << row.name;
      continue;
    }
    EXPECT_EQ(result.value(), identityOf(kPhone)) << row.name;
    // Read back through the service, so the saved file is checked as well as the returned value.
    EXPECT_EQ(p.service.loadSelection(), identityOf(kPhone)) << row.name;
  }
  // The provider's inspection error is passed on unchanged, and nothing is saved.
  Provisioning p;
  p.connect(identityOf(kPhone));
  p.provider->inspectError = lockedPhone();
  const Result<DeviceLayoutIdentity> result = p.run(p.service.selectDevice(kPhone));
  // Stops here if there is no read error, since the next check dereferences it.
  ASSERT_TRUE(readError(result).has_value());
  EXPECT_EQ(*readError(result), LiveCustomizationReadError::deviceLocked(
                                    tessaloom::reading::LiveCustomizationReadStage::lockdownConnection, -17));
  EXPECT_FALSE(fs::exists(p.selectionFile()));
}

TEST(CustomerReaderProvisioning, ResolvingReconfirmsTheSavedPhoneAndKeepsTheFile) {
  struct Row {
    const char* name;
    bool saved;
    bool connected;
    std::string liveBuild;
    std::optional<Case> failure;
    int providerCalls;
  };
  // Two provider calls are one discovery and one inspection; a missing phone ends after the first,
  // and without a saved choice there are none. Build 21F90 saved and 22A3354 reported gives
  // `identityChanged` although the identifier is the same.
  const Row rows[] = {
      {"the same phone", true, true, "21F90", std::nullopt, 2},
      {"nothing saved: no worker runs", false, true, "21F90", Case::selectionRequired, 0},
      {"the saved phone is gone", true, false, "21F90", Case::selectedDeviceUnavailable, 1},
      {"updated since it was chosen", true, true, "22A3354", Case::identityChanged, 2},
  };
  for (const Row& row : rows) {
    Provisioning p;
    // Saved directly through the service, which needs no provider call, so the counts below belong
    // to resolving alone.
    if (row.saved) p.service.saveSelection(identityOf(kPhone));
    const std::string before = row.saved ? readFile(p.selectionFile()) : "";
    if (row.connected) p.connect(identityOf(kPhone, row.liveBuild));
    // Another phone is always connected and must not be taken as a substitute. When the saved one
    // is gone it is the only phone listed, and the result is still `selectedDeviceUnavailable`.
    p.provider->connected.push_back({kOtherPhone});
    const Result<DeviceLayoutIdentity> result = p.run(p.service.resolveSelectedDevice());
    EXPECT_EQ(provisioningCase(result), row.failure) << row.name;
    if (!row.failure) {
      EXPECT_EQ(result.value(), identityOf(kPhone)) << row.name;
    }
    EXPECT_EQ(p.provider->discoverCalls + p.provider->inspectCalls, row.providerCalls) << row.name;
    if (row.saved) {
      // The file keeps its exact bytes even when the phone has been updated; the new build is not
      // written over the saved one.
      EXPECT_EQ(readFile(p.selectionFile()), before) << row.name;
    }
  }
}

TEST(CustomerReaderProvisioning, AnOverlappingOperationFailsAtOnceAndLeavesTheFirstAlone) {
  Provisioning p;
  p.connect(identityOf(kPhone));
  // Has to be set before the task starts, since the pool thread reads it.
  p.provider->holdDiscover = true;
  std::optional<Result<DeviceLayoutIdentity>> first;
  p.start(p.service.selectDevice(kPhone), first);
  // Moves the first task as far as it goes without its discovery's answer. That this returns at
  // all shows the blocked provider call is not on the test thread.
  p.executor.runUntilIdle();
  // From here the discovery is certainly in progress, so the overlap does not depend on timing.
  p.provider->awaitDiscover();

  // Each fails on its first step, without waiting for anything.
  std::optional<Result<DeviceLayoutIdentity>> selecting;
  std::optional<Result<std::vector<CustomerUSBDevice>>> discovering;
  std::optional<Result<DeviceLayoutIdentity>> resolving;
  p.start(p.service.selectDevice(kPhone), selecting);
  p.start(p.service.discoverDevices(), discovering);
  p.start(p.service.resolveSelectedDevice(), resolving);
  // The first discovery is still held, so a task that queued behind it could not finish here. All
  // three have ended by the next check.
  p.executor.runUntilIdle();
  ASSERT_TRUE(selecting && discovering && resolving);
  EXPECT_EQ(provisioningCase(*selecting), Case::invalidResponse);
  EXPECT_EQ(provisioningCase(*discovering), Case::invalidResponse);
  EXPECT_EQ(provisioningCase(*resolving), Case::invalidResponse);
  EXPECT_FALSE(first.has_value());
  // The refused operations did not reach the provider.
  EXPECT_EQ(p.provider->discoverCalls, 1);

  p.provider->release();
  // The first operation completes as if the others had not been tried, with its one inspection and
  // its saved file.
  ASSERT_TRUE(p.executor.runUntil([&] { return first.has_value(); }));
  EXPECT_EQ(first->value(), identityOf(kPhone));
  EXPECT_EQ(p.service.loadSelection(), identityOf(kPhone));
  EXPECT_EQ(p.provider->inspectCalls, 1);
}

// ---- The selection file ----

TEST(CustomerReaderProvisioningSelectionFile, IsSavedAsExactJsonWithMode0600) {
  Provisioning p;
  p.service.saveSelection(identityOf(kPhone));
  // A comparison of the complete text: keys in alphabetical order at both levels, no spaces and no
  // final newline.
  EXPECT_EQ(readFile(p.selectionFile()),
            R"({"identity":{"identifier":"00008030-001A2B3C4D5E6F70","model":"iPhone15,2","osBuild":"21F90",)"
            R"("osVersion":"17.5.1"},"schemaVersion":1})");
  EXPECT_EQ(permissionsOf(p.selectionFile()), 0600u);

  // A new choice replaces it whole, and no temporary file stays behind.
  p.service.saveSelection(identityOf(kOtherPhone, "22A3354"));
  EXPECT_EQ(p.service.loadSelection(), identityOf(kOtherPhone, "22A3354"));
  // Lists everything in the storage folder, so a leftover under whatever name would show. The
  // names are sorted because directory order is unspecified.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(p.service.storageDirectory())) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"LocalEvidence", "Recovery", "SelectedDevice.json"}));

  // An identity that could never be loaded again is not written.
  DeviceLayoutIdentity spaced = identityOf(kPhone);
  // The space breaks the identity field rules. Saving is refused before the file is touched, so
  // the earlier choice still loads.
  spaced.osVersion = "17.5 beta";
  EXPECT_EQ(thrownErrorCase<CustomerProvisioningError>([&] { p.service.saveSelection(spaced); }),
            Case::invalidResponse);
  EXPECT_EQ(p.service.loadSelection(), identityOf(kOtherPhone, "22A3354"));
}

TEST(CustomerReaderProvisioningSelectionFile, OnlyAPrivateWellFormedFileLoads) {
  // Its keys are in another order than the service writes and it has an unknown one, so loading
  // does not depend on the exact saved text.
  const std::string good =
      R"({"schemaVersion":1,"identity":{"identifier":"00008030-001A2B3C4D5E6F70","model":"iPhone15,2",)"
      R"("osVersion":"17.5.1","osBuild":"21F90"},"note":"other keys are ignored"})";
  // Replaces the first occurrence. `from` has to occur in the good text: otherwise `find` returns
  // `npos` and `replace` throws.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Row {
    const char* name;
    std::string content;
    std::function<void(const fs::path& file)> arrange;
    bool loads;
    bool needsRoot = false;
  };
  // The two size rows pad the good text with spaces, which JSON allows at the end, so only the
  // length separates 4,096 bytes, accepted, from 4,097, refused. Rows that edit the text keep it
  // valid JSON, apart from the one with a second value, so they test the content rules and not the
  // parser.
  const Row rows[] = {
      {"a good one", good, nullptr, true},
      {"mode 0644", good, [](const fs::path& f) { fs::permissions(f, static_cast<fs::perms>(0644)); }, false},
      {"owned by another user", good,
       [](const fs::path& f) { EXPECT_EQ(::chown(f.c_str(), kOtherUser, kOtherUser), 0); }, false, true},
      {"empty", "", nullptr, false},
      {"4,096 bytes", good + std::string(4096 - good.size(), ' '), nullptr, true},
      {"4,097 bytes", good + std::string(4097 - good.size(), ' '), nullptr, false},
      {"a link to a good file", good,
       [](const fs::path& f) {
         // The file is moved, not copied, so the link leads to the same content and mode that
         // would load directly.
         fs::rename(f, f.parent_path() / "LocalEvidence/real.json");
         fs::create_symlink(f.parent_path() / "LocalEvidence/real.json", f);
       },
       false},
      {"schema version 2", replaced(R"("schemaVersion":1)", R"("schemaVersion":2)"), nullptr, false},
      {"schema version 1.0", replaced(R"("schemaVersion":1)", R"("schemaVersion":1.0)"), nullptr, false},
      {"schema version true", replaced(R"("schemaVersion":1)", R"("schemaVersion":true)"), nullptr, false},
      {"a model with a space", replaced("iPhone15,2", "iPhone 15"), nullptr, false},
      {"a build with a slash", replaced("21F90", "21F/90"), nullptr, false},
      {"an identity field missing", replaced(R"("osBuild":"21F90")", R"("build":"21F90")"), nullptr, false},
      {"a second value after the object", good + " {}", nullptr, false},
  };
  for (const Row& row : rows) {
    if (row.needsRoot && ::geteuid() != 0) continue;
    Provisioning p;
    // The first row also shows that a file written this way has a mode the service accepts, so the
    // other rows fail for their own reason.
    writeFile(p.selectionFile(), row.content);
    if (row.arrange) row.arrange(p.selectionFile());
    if (row.loads) {
      EXPECT_EQ(p.service.loadSelection(), identityOf(kPhone)) << row.name;
      continue;
    }
    // An unacceptable file is an error and not "no selection", which would invite a new choice
    // that overwrites it.
    EXPECT_EQ(thrownErrorCase<CustomerProvisioningError>([&] { p.service.loadSelection(); }), Case::unsafeStorage)
        << row.name;
    // A file this service could not have written blocks a new choice and stays as it is.
    p.connect(identityOf(kPhone));
    const std::string before = readFile(p.selectionFile());
    // The phone is connected and valid, so the existing file is the only thing that can stop the
    // choice.
    EXPECT_EQ(provisioningCase(p.run(p.service.selectDevice(kPhone))), Case::unsafeStorage) << row.name;
    EXPECT_EQ(provisioningCase(p.run(p.service.resolveSelectedDevice())), Case::unsafeStorage) << row.name;
    EXPECT_EQ(readFile(p.selectionFile()), before) << row.name;
  }
}

TEST(CustomerReaderProvisioningSelectionFile, AMissingFileIsNoSelectionButAnUnsafeFolderFails) {
  Provisioning p;
  // A missing file is an ordinary state with no value, unlike a file that cannot be accepted.
  EXPECT_EQ(p.service.loadSelection(), std::nullopt);
  // Changed after construction, so the folder's mode has to be checked again on each load and
  // save. Loading now fails even though there is no file, where a moment ago it gave no value.
  fs::permissions(p.service.storageDirectory(), static_cast<fs::perms>(0750));
  EXPECT_EQ(thrownErrorCase<CustomerProvisioningError>([&] { p.service.loadSelection(); }), Case::unsafeStorage);
  EXPECT_EQ(thrownErrorCase<CustomerProvisioningError>([&] { p.service.saveSelection(identityOf(kPhone)); }),
            Case::unsafeStorage);
}

// ---- Identity rules and the device label ----

TEST(CustomerReaderProvisioning, IdentityFieldRules) {
  struct Row {
    const char* name;
    std::function<void(DeviceLayoutIdentity&)> change;
    bool valid;
  };
  // Each row changes one field of a valid identity. The identifier needs its dash in the 24-digit
  // form and has none in the 40-digit form. The other fields take 1 to 128 bytes of ASCII letters,
  // digits, dot, comma, underscore and dash: 128 times 'b' passes, 129 times fails, and empty text
  // fails.
  const Row rows[] = {
      {"as reported", [](DeviceLayoutIdentity&) {}, true},
      {"40 upper-case hexadecimal digits", [](DeviceLayoutIdentity& i) { i.identifier = std::string(40, 'F'); }, true},
      {"24 digits without the dash", [](DeviceLayoutIdentity& i) { i.identifier = "00008030001A2B3C4D5E6F70"; }, false},
      {"every allowed character", [](DeviceLayoutIdentity& i) { i.model = "azAZ09.,_-"; }, true},
      {"128 bytes", [](DeviceLayoutIdentity& i) { i.osBuild = std::string(128, 'b'); }, true},
      {"129 bytes", [](DeviceLayoutIdentity& i) { i.osBuild = std::string(129, 'b'); }, false},
      {"empty", [](DeviceLayoutIdentity& i) { i.osVersion = ""; }, false},
      {"a space", [](DeviceLayoutIdentity& i) { i.model = "iPhone 15"; }, false},
      {"a letter beyond ASCII",
       [](DeviceLayoutIdentity& i) {
         // The literal is split because a hexadecimal escape takes in all the digits that follow
         // it: "\xB75" would be read as one escape and not as a byte followed by the digit 5.
         i.osVersion =
             "17\xC2\xB7"
             "5";
       },
       false},
  };
  for (const Row& row : rows) {
    DeviceLayoutIdentity identity = identityOf(kPhone);
    row.change(identity);
    EXPECT_EQ(satisfiesIdentityFieldRules(identity), row.valid) << row.name;
  }
}

TEST(CustomerReaderProvisioning, ConnectedDeviceLabelShowsTheLastFourCharacters) {
  // The escaped bytes are the UTF-8 form of a bullet.
  EXPECT_EQ(connectedDeviceLabel(kPhone), "Connected device \xE2\x80\xA2 6F70");
  // An identifier shorter than four characters is shown whole.
  EXPECT_EQ(connectedDeviceLabel("AB"), "Connected device \xE2\x80\xA2 AB");
  // Characters are counted, not bytes. The text has five characters in seven bytes, and its last
  // four characters take six bytes; the last four bytes would begin in the middle of the first
  // accented letter.
  EXPECT_EQ(connectedDeviceLabel("xy\xC3\xA9\xC3\xA9z"), "Connected device \xE2\x80\xA2 y\xC3\xA9\xC3\xA9z");
}

}  // namespace
