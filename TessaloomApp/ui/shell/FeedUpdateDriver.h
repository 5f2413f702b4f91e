// The update driver of this application: it reads a signed feed that names the newest
// version and offers the owner its download page. It downloads, installs and runs nothing;
// installing stays with the owner.
//
// The feed is a JSON object {"version": String, "build": String, "page": String}, at most
// 64 KiB: `build` is compared with the running CFBundleVersion number by number, and
// `page` is an https URL. Its signature lies beside it, at the feed's path with ".sig"
// appended (query kept): the 64 raw bytes of an Ed25519 signature over the feed's exact
// bytes, checked with the configured public key before the feed is read at all. A feed
// that fails the check, or does not read as described, is not used.
//
// Of the delegate's questions the driver asks mayPerformUpdateCheck before every check,
// shouldProceedWithUpdate before offering a newer version, and didFinishUpdateCycle at the
// end of every check. Since it installs nothing it never asks the installation questions,
// so the controller never sees an installation pending because of it.
//
// With automatic checks configured, start() schedules a check a day (on the main
// executor's clock) and keeps the time of the last one in the preferences store, so that
// relaunching does not check more often. A check the owner asks for shows its outcome;
// a scheduled one shows only a newer version.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "TessaloomApp/ui/shell/AppUpdateConfiguration.h"
#include "TessaloomApp/ui/shell/UpdateDriver.h"
#include "platform/defaults/UserDefaultsStore.h"
#include "platform/exec/MainExecutor.h"
#include "platform/exec/Task.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::ui::shell {

// The most bytes the feed, or its signature, may have.
inline constexpr size_t kUpdateFeedByteLimit = 64 * 1024;

// Where the time of the last scheduled check is kept (an ISO 8601 UTC date).
inline constexpr const char* kLastScheduledUpdateCheckKey = "com.tessaloom.lastScheduledUpdateCheck";

inline constexpr const char* kUpToDateMessage = "Tessaloom is up to date. You have the newest version.";
inline constexpr const char* kFeedUnreachableMessage =
    "Tessaloom could not reach its update information. Check your internet connection, then try again.";
inline constexpr const char* kFeedNotVerifiedMessage =
    "Tessaloom could not verify the update information it received, so it was not used. Please try again later.";

// One GET of the update feed or its signature.
class UpdateFeedFetcher {
 public:
  virtual ~UpdateFeedFetcher() = default;
  // The body of `url` when it answered 200 with at most `maxBytes` bytes; none for any other
  // end (no connection, a time limit, another status, a redirect, which is never
  // followed, or a longer body). Runs the transfer off the main thread and resumes on it.
  virtual exec::Task<std::optional<std::string>> fetch(std::string url, size_t maxBytes) = 0;
};

// What the driver reads of the application folder's settings.
struct FeedUpdateSettings {
  UpdateURL feed;
  std::array<uint8_t, 32> publicKey{};
  // The running build (CFBundleVersion) and version (CFBundleShortVersionString).
  std::string currentBuild;
  std::optional<std::string> currentVersion;
  bool automaticChecks = false;

  // The settings of a complete configuration (AppUpdateConfiguration.h); none otherwise.
  static std::optional<FeedUpdateSettings> fromInfo(const plist::Dictionary& info);
  // The signature's URL.
  std::string signatureURL() const;
};

// What the driver shows and opens; all on the main executor.
struct FeedUpdateInterface {
  // Shows one sentence to the owner.
  std::function<void(const std::string& message)> showMessage;
  // Offers a newer version (the sentence describes it); true when the owner chose to open
  // the download page.
  std::function<bool(const std::string& message)> offerUpdate;
  // Opens the page in the owner's browser; false when it could not.
  std::function<bool(const std::string& url)> openPage;
};

// The services the driver runs on.
struct FeedUpdateServices {
  exec::MainExecutor* executor = nullptr;
  std::shared_ptr<UpdateFeedFetcher> fetcher;
  FeedUpdateInterface interface;
  // Keeps the time of the last scheduled check; without one every launch counts as the
  // first.
  std::shared_ptr<defaults::UserDefaultsStore> store;
  // The wall clock, for that time; the system clock when unset.
  std::function<std::chrono::system_clock::time_point()> wallClock;
};

// The sentence offering `update` to an owner running `settings`' version.
std::string updateOfferMessage(const AvailableUpdate& update, const FeedUpdateSettings& settings);
// The sentence when the download page could not be opened.
std::string downloadPageFailureMessage(const std::string& page);

class FeedUpdateDriver final : public UpdateDriver {
 public:
  FeedUpdateDriver(FeedUpdateSettings settings, UpdateDriverDelegate& delegate, FeedUpdateServices services);
  ~FeedUpdateDriver() override;
  FeedUpdateDriver(const FeedUpdateDriver&) = delete;
  FeedUpdateDriver& operator=(const FeedUpdateDriver&) = delete;

  const exec::Published<bool>& canCheckForUpdates() const override;
  // Throws std::runtime_error without an executor or a fetcher.
  void start() override;
  void checkForUpdates() override;

 private:
  struct Core;
  std::shared_ptr<Core> core_;
};

// Makes FeedUpdateDrivers from the application folder's settings; the factory throws
// std::runtime_error when the settings are not complete.
UpdateDriverFactory feedUpdateDriverFactory(plist::Dictionary info, FeedUpdateServices services);

}  // namespace tessaloom::ui::shell
