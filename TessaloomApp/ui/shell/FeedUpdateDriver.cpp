/*
 * Runs one update check at a time, from the permission question to the closing report, for a check
 * the owner asks for and for a daily timer alike. A check asks the delegate, fetches feed and
 * signature in a coroutine, and then judges them in evaluate, which has no side effects; conclude
 * turns that verdict into messages, an offer or silence. The shared state sits in Core, where
 * canCheck is the gate that keeps checks from overlapping. Timers and fetches hold Core only
 * weakly, so destroying the driver makes whatever is still pending lapse without calling the
 * delegate.
 */
#include "TessaloomApp/ui/shell/FeedUpdateDriver.h"

#include <openssl/evp.h>

#include <compare>
#include <stdexcept>
#include <stop_token>
#include <utility>

#include "TessaloomLayout/model/PlatformSupport.h"
#include "agent-protocol/JSONValue.h"
#include "platform/time/Iso8601.h"

namespace tessaloom::ui::shell {

namespace {

namespace keys = AppUpdateSettingKeys;

// Serves both as the pause between ticks and as the age at which a stored check time counts as
// due.
constexpr std::chrono::seconds kScheduledCheckInterval{kScheduledCheckIntervalSeconds};
constexpr size_t kSignatureBytes = 64;
// Longer version names would not fit the offer's sentence; a real one is a few characters.
constexpr size_t kVersionNameLimit = 40;

// Ed25519 does its own hashing, so the digest passed to OpenSSL is null and the whole feed goes in
// with one call. A key or context that cannot be created counts as a failed verification.
bool verifyFeedSignature(const std::array<uint8_t, 32>& publicKey, const std::string& feed,
                         const std::string& signature) {
  // The signature is raw bytes, so a file with even a trailing newline, 65 bytes, is refused here.
  if (signature.size() != kSignatureBytes) return false;
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size());
  if (!key) return false;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  // EVP_DigestVerify can also return negative values on errors, which would read as true; only a
  // comparison with 1 means a match.
  const bool valid =
      context && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1 &&
      EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                       reinterpret_cast<const unsigned char*>(feed.data()), feed.size()) == 1;
  EVP_MD_CTX_free(context);
  EVP_PKEY_free(key);
  return valid;
}

// The limit counts bytes, not characters. Control characters are refused, while bytes from 0x80 up
// pass, so UTF-8 names are accepted.
bool isDisplayableVersion(const std::string& version) {
  if (version.empty() || version.size() > kVersionNameLimit) return false;
  for (const char c : version) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and fall below 0x20
    // without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

// The update a verified feed names; none when it does not read as a feed.
std::optional<AvailableUpdate> readFeed(const std::string& feed) {
  agent::JSONValue value;
  try {
    value = agent::JSONValue::parse(feed);
  } catch (...) {
    return std::nullopt;
  }
  const std::string* version = value.member("version").stringValue();
  const std::string* build = value.member("build").stringValue();
  const std::string* page = value.member("page").stringValue();
  if (!value.objectValue() || !version || !build || !page) return std::nullopt;
  if (!isDisplayableVersion(*version) || !isUpdateBuildNumber(*build)) return std::nullopt;
  const std::optional<UpdateURL> pageURL = parseUpdateURL(*page);
  // This address is later handed to openPage, so only an https page with a host and no user name
  // or password in it is accepted.
  if (!pageURL || pageURL->scheme != "https" || pageURL->host.empty() || pageURL->hasUserInfo) return std::nullopt;
  return AvailableUpdate{*version, *build, *page};
}

// What a check found: a failure to show, or a newer version, or neither (up to date).
struct CheckOutcome {
  // At most one of the two is set; conclude tests failure first.
  std::optional<std::string> failure;
  std::optional<AvailableUpdate> update;
};

// The order matters: size, then signature, then parsing, so no unverified byte reaches the JSON
// parser. A bad signature and an unreadable feed give the owner the same sentence.
CheckOutcome evaluate(const FeedUpdateSettings& settings, const std::optional<std::string>& feed,
                      const std::optional<std::string>& signature) {
  if (!feed || !signature || feed->size() > kUpdateFeedByteLimit || signature->size() > kUpdateFeedByteLimit) {
    return {kFeedUnreachableMessage, std::nullopt};
  }
  if (!verifyFeedSignature(settings.publicKey, *feed, *signature)) return {kFeedNotVerifiedMessage, std::nullopt};
  std::optional<AvailableUpdate> update = readFeed(*feed);
  if (!update) return {kFeedNotVerifiedMessage, std::nullopt};
  // Only a strictly greater build is offered. With build 119 running, a feed naming 119 or 118
  // means up to date and 120 is an update; 1.10 counts as newer than 1.9.
  if (model::PlatformSupport::compareVersions(update->build, settings.currentBuild) != std::strong_ordering::greater) {
    return {};
  }
  return {std::nullopt, std::move(update)};
}

}  // namespace

std::optional<FeedUpdateSettings> FeedUpdateSettings::fromInfo(const plist::Dictionary& info) {
  // The checks of the configuration first, so the driver never runs on settings it refuses.
  if (appUpdateConfigurationFromBundle(info, true).unavailableReason) return std::nullopt;
  FeedUpdateSettings settings;
  // These dereferences have no checks of their own: they rely on the configuration check above
  // having refused a missing or malformed value. A new required setting needs its check there too.
  settings.feed = *parseUpdateURL(*info.find(keys::feedURL)->asString());
  settings.publicKey = *decodeUpdatePublicKey(*info.find(keys::publicKey)->asString());
  settings.currentBuild = *info.find(keys::bundleVersion)->asString();
  // The short version is optional, so it is tested here and its absence does not refuse the
  // settings.
  if (const plist::Value* version = info.find(keys::shortVersion); version && version->asString()) {
    settings.currentVersion = *version->asString();
  }
  settings.automaticChecks = *info.find(keys::automaticChecks)->asBoolean();
  return settings;
}

// The suffix goes on the path, before the query: path /feed.json with query a=1 becomes
// /feed.json.sig?a=1. An empty path becomes /.sig.
std::string FeedUpdateSettings::signatureURL() const {
  std::string url = feed.scheme + "://" + feed.host + (feed.port.empty() ? "" : ":" + feed.port);
  url += feed.path.empty() ? "/.sig" : feed.path + ".sig";
  if (feed.query) url += "?" + *feed.query;
  return url;
}

// With version 2.0 and build 200 running, the sentence says "You have 2.0 (Build 200)"; without a
// version name it says "You have Build 200".
std::string updateOfferMessage(const AvailableUpdate& update, const FeedUpdateSettings& settings) {
  std::string running = "Build " + settings.currentBuild;
  if (settings.currentVersion) running = *settings.currentVersion + " (" + running + ")";
  return "Tessaloom " + update.version + " (Build " + update.build + ") is available. You have " + running +
         ". Open the download page to get it; Tessaloom stays as it is until you install the new version.";
}

std::string downloadPageFailureMessage(const std::string& page) {
  return "Tessaloom could not open the download page. Open " + page + " in your web browser.";
}

// Held by a shared_ptr so that callbacks can keep weak references to it. The delegate is a plain
// pointer and is not owned, so it must outlive the driver.
struct FeedUpdateDriver::Core : std::enable_shared_from_this<Core> {
  FeedUpdateSettings settings;
  UpdateDriverDelegate* delegate;
  FeedUpdateServices services;
  // False from the start of a fetch until conclude has finished with its dialogs.
  exec::Published<bool> canCheck{true};
  bool started = false;
  std::stop_source stop;

  Core(FeedUpdateSettings settings, UpdateDriverDelegate& delegate, FeedUpdateServices services)
      : settings(std::move(settings)), delegate(&delegate), services(std::move(services)) {}

  std::chrono::system_clock::time_point wallNow() const {
    return services.wallClock ? services.wallClock() : std::chrono::system_clock::now();
  }

  void show(const std::string& message) const {
    if (services.interface.showMessage) services.interface.showMessage(message);
  }

  // How long until the next scheduled check is due: a day after the last one, or now.
  exec::Clock::duration firstScheduledDelay() const {
    if (!services.store) return exec::Clock::duration::zero();
    const std::optional<std::string> text = services.store->stringValue(kLastScheduledUpdateCheckKey);
    // A missing or unreadable date counts as no earlier check, which makes one due now.
    const std::optional<double> last = text ? iso8601::parseInternetDateTimeWithFraction(*text) : std::nullopt;
    if (!last) return exec::Clock::duration::zero();
    // The parsed value counts seconds from 2001 while system_clock counts from 1970, hence the
    // added offset; recordScheduledCheck subtracts the same one.
    const auto lastTime =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(*last + iso8601::kSecondsFrom1970To2001)));
    const auto elapsed = wallNow() - lastTime;
    // A last check in the future means the clock was set back: check now.
    if (elapsed < std::chrono::system_clock::duration::zero() || elapsed >= kScheduledCheckInterval) {
      return exec::Clock::duration::zero();
    }
    // A check recorded 5 hours ago leaves 19 hours to wait.
    return std::chrono::duration_cast<exec::Clock::duration>(kScheduledCheckInterval - elapsed);
  }

  void recordScheduledCheck() const {
    if (!services.store) return;
    const double seconds = std::chrono::duration<double>(wallNow().time_since_epoch()).count();
    if (std::optional<std::string> text = iso8601::formatMillisecondsUTC(seconds - iso8601::kSecondsFrom1970To2001)) {
      services.store->setString(kLastScheduledUpdateCheckKey, *text);
    }
  }

  // The weak reference lets a timer outlive the driver harmlessly: the tick then finds no Core and
  // the chain ends.
  void scheduleAfter(exec::Clock::duration delay) {
    services.executor->postAfter(delay, [weak = weak_from_this()] {
      if (const auto core = weak.lock()) core->scheduledTick();
    });
  }

  // The time is recorded and the next tick armed before the check runs, so a refused, failed or
  // skipped check also uses up its day and cannot break the chain.
  void scheduledTick() {
    recordScheduledCheck();
    scheduleAfter(kScheduledCheckInterval);
    // A check already running stands for this one.
    if (canCheck.get()) beginCheck(UpdateCheckKind::scheduled);
  }

  void beginCheck(UpdateCheckKind kind) {
    if (!canCheck.get()) return;
    if (std::optional<std::string> refusal = delegate->mayPerformUpdateCheck(kind)) {
      if (kind == UpdateCheckKind::userInitiated) show(*refusal);
      // A refused check still gets its closing call, with the refusal as the error, although
      // canCheck never changed. Only a call turned away by the gate above ends without one.
      delegate->didFinishUpdateCycle(kind, refusal);
      return;
    }
    // Closed before the task is spawned, so that no second check can slip in while the fetch is
    // being started.
    canCheck.set(false);
    exec::spawn(*services.executor,
                fetchAndConclude(weak_from_this(), kind, services.fetcher, settings.feed.text, settings.signatureURL()),
                stop.get_token(), [](exec::Result<void>) {});
  }

  // Static, with its parameters taken by value, so the coroutine frame owns what it uses across
  // suspensions and never relies on a Core that may be gone.
  static exec::Task<void> fetchAndConclude(std::weak_ptr<Core> weak, UpdateCheckKind kind,
                                           std::shared_ptr<UpdateFeedFetcher> fetcher, std::string feedURL,
                                           std::string signatureURL) {
    std::optional<std::string> feed;
    std::optional<std::string> signature;
    try {
      feed = co_await fetcher->fetch(std::move(feedURL), kUpdateFeedByteLimit);
      // Without a feed there is nothing to verify, so the second request is skipped.
      if (feed) signature = co_await fetcher->fetch(std::move(signatureURL), kUpdateFeedByteLimit);
    } catch (...) {
      // Dropping the feed makes evaluate report it as unreachable, even when only the signature's
      // fetch threw.
      feed.reset();
    }
    if (const auto core = weak.lock()) core->conclude(kind, feed, signature);
  }

  // The error given to the delegate is a failure or its own refusal. An offer the owner declines,
  // or a page that does not open, still ends the cycle without an error.
  void conclude(UpdateCheckKind kind, const std::optional<std::string>& feed,
                const std::optional<std::string>& signature) {
    const bool ownerAsked = kind == UpdateCheckKind::userInitiated;
    CheckOutcome outcome = evaluate(settings, feed, signature);
    std::optional<std::string> error;
    if (outcome.failure) {
      error = outcome.failure;
      if (ownerAsked) show(*outcome.failure);
    } else if (outcome.update) {
      if (std::optional<std::string> refusal = delegate->shouldProceedWithUpdate(*outcome.update)) {
        error = refusal;
        if (ownerAsked) show(*refusal);
      } else if (services.interface.offerUpdate &&
                 services.interface.offerUpdate(updateOfferMessage(*outcome.update, settings))) {
        const bool opened = services.interface.openPage && services.interface.openPage(outcome.update->page);
        // Shown whoever started the check, because the owner has just chosen to open the page.
        if (!opened) show(downloadPageFailureMessage(outcome.update->page));
      }
    } else if (ownerAsked) {
      show(kUpToDateMessage);
    }
    // Reopened before the closing call, so a delegate reacting to the end of the cycle already
    // sees a driver that can check.
    canCheck.set(true);
    delegate->didFinishUpdateCycle(kind, error);
  }
};

FeedUpdateDriver::FeedUpdateDriver(FeedUpdateSettings settings, UpdateDriverDelegate& delegate,
                                   FeedUpdateServices services)
    : core_(std::make_shared<Core>(std::move(settings), delegate, std::move(services))) {}

// Asks a running fetch to stop; a fetch that finishes anyway no longer finds a Core to report to.
FeedUpdateDriver::~FeedUpdateDriver() { core_->stop.request_stop(); }

const exec::Published<bool>& FeedUpdateDriver::canCheckForUpdates() const { return core_->canCheck; }

// The services are tested before started is set, so a start that throws leaves the driver
// unstarted. Repeated calls do not add a second chain of timers.
void FeedUpdateDriver::start() {
  if (!core_->services.executor || !core_->services.fetcher) {
    throw std::runtime_error("The update driver has no executor or no feed fetcher.");
  }
  if (core_->started) return;
  core_->started = true;
  if (core_->settings.automaticChecks) core_->scheduleAfter(core_->firstScheduledDelay());
}

// Does not depend on start(), which only sets up the scheduled checks.
void FeedUpdateDriver::checkForUpdates() {
  if (!core_->services.executor || !core_->services.fetcher) {
    throw std::runtime_error("The update driver has no executor or no feed fetcher.");
  }
  core_->beginCheck(UpdateCheckKind::userInitiated);
}

// The settings are read on each call of the factory, so incomplete ones throw when a driver is
// made, not here. Each driver gets its own copy of the services, sharing the same fetcher and
// store.
UpdateDriverFactory feedUpdateDriverFactory(plist::Dictionary info, FeedUpdateServices services) {
  return [info = std::move(info), services = std::move(services)](UpdateDriverDelegate& delegate) {
    std::optional<FeedUpdateSettings> settings = FeedUpdateSettings::fromInfo(info);
    if (!settings) throw std::runtime_error("The application folder's update settings are incomplete.");
    return std::make_unique<FeedUpdateDriver>(std::move(*settings), delegate, services);
  };
}

}  // namespace tessaloom::ui::shell
