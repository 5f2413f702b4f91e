// The keyring token store against a real Secret Service: each test starts a private
// session bus and, where it needs one, a keyring daemon unlocked with a password on its
// standard input, all in a temporary home. Nothing here needs a display or a terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TessaloomApp/agent/AIAccessSwitch.h"
#include "TessaloomApp/agent/AgentIntegrationComposition.h"
#include "TessaloomApp/agent/AgentIntegrationModel.h"
#include "TessaloomApp/agent/KeychainAIAccessTokenStore.h"
#include "TessaloomApp/agent/tests/FakeAppUpdateController.h"
#include "test-support/WorkspaceFixtures.h"

namespace tessaloom::agent {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How long a daemon may take to come up before the test gives up on the environment.
constexpr auto kStartLimit = 10s;
constexpr const char* kSecretsName = "org.freedesktop.secrets";
constexpr const char* kSecretsPath = "/org/freedesktop/secrets";
constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";
// Where the keyring daemon asks for a password; the test owns this name and records every
// call made to it.
constexpr const char* kPrompterName = "org.gnome.keyring.SystemPrompter";
constexpr const char* kServiceName = "com.tessaloom.tests.ai-access";
constexpr const char* kTokenA = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr const char* kTokenB = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";

std::optional<std::string> findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const fs::path candidate = fs::path(folder.empty() ? "." : folder) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return std::nullopt;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A daemon started for one test; it is killed with the test process if that dies first.
class Daemon {
 public:
  // Starts `argv` with `environment`, its standard input from `stdinFd` (or /dev/null when
  // negative) and its output appended to `log`.
  Daemon(const std::vector<std::string>& argv, const std::vector<std::string>& environment, int stdinFd,
         const fs::path& log) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const std::string& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);
    const std::string logPath = log.string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      const int in = stdinFd >= 0 ? stdinFd : ::open("/dev/null", O_RDONLY);
      const int out = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (in < 0 || out < 0) ::_exit(127);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(out, 2);
      ::execve(args[0], args.data(), env.data());
      ::_exit(127);
    }
  }

  ~Daemon() {
    if (pid_ <= 0 || exited_) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 100 && !exited(); ++i) std::this_thread::sleep_for(20ms);
    if (!exited()) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  bool exited() {
    if (!exited_ && pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == pid_) exited_ = true;
    return exited_;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
};

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

// The test's own connection to the private bus, for what the store has no call for:
// checking names, locking the collection and counting items.
class BusClient {
 public:
  static std::unique_ptr<BusClient> open(const std::string& address) {
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (error) g_error_free(error);
    if (!connection) return nullptr;
    return std::unique_ptr<BusClient>(new BusClient(connection));
  }

  ~BusClient() {
    if (filter_ != 0) g_dbus_connection_remove_filter(connection_.get(), filter_);
    g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
  }

  BusClient(const BusClient&) = delete;
  BusClient& operator=(const BusClient&) = delete;

  // The reply of a method call, or null on an error.
  GVariant* call(const char* destination, const char* path, const char* interface, const char* method,
                 GVariant* parameters) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection_.get(), destination, path, interface, method, parameters,
                                                  nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, &error);
    if (error) g_error_free(error);
    return reply;
  }

  bool nameHasOwner(const char* name) {
    GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                           g_variant_new("(s)", name));
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
  }

  // The object path of the default collection, or none.
  std::optional<std::string> defaultCollection() {
    GVariant* reply = call(kSecretsName, kSecretsPath, kServiceInterface, "ReadAlias", g_variant_new("(s)", "default"));
    if (!reply) return std::nullopt;
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    std::optional<std::string> result;
    if (std::string(path) != "/") result = path;
    g_variant_unref(reply);
    return result;
  }

  void lock(const std::string& collection) {
    const gchar* paths[] = {collection.c_str(), nullptr};
    GVariant* reply =
        call(kSecretsName, kSecretsPath, kServiceInterface, "Lock", g_variant_new("(^ao)", const_cast<gchar**>(paths)));
    if (reply) g_variant_unref(reply);
  }

  std::optional<bool> isLocked(const std::string& collection) {
    GVariant* reply = call(kSecretsName, collection.c_str(), "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"));
    if (!reply) return std::nullopt;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    const bool locked = g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    return locked;
  }

  // Items with the token's service and account, locked or not.
  size_t tokenItemCount(const std::string& service) {
    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attributes, "{ss}", "service", service.c_str());
    g_variant_builder_add(&attributes, "{ss}", "account", std::string(kAIAccessKeychainAccount).c_str());
    GVariant* reply =
        call(kSecretsName, kSecretsPath, kServiceInterface, "SearchItems", g_variant_new("(a{ss})", &attributes));
    if (!reply) return 0;
    GVariant* unlocked = g_variant_get_child_value(reply, 0);
    GVariant* locked = g_variant_get_child_value(reply, 1);
    const size_t count = g_variant_n_children(unlocked) + g_variant_n_children(locked);
    g_variant_unref(unlocked);
    g_variant_unref(locked);
    g_variant_unref(reply);
    return count;
  }

  // Owns the prompter's name and refuses every call made to it, counting them.
  bool watchPrompter() {
    filter_ = g_dbus_connection_add_filter(connection_.get(), &BusClient::recordCall, &prompterCalls_, nullptr);
    GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                           g_variant_new("(su)", kPrompterName, 4u /* do not queue */));
    if (!reply) return false;
    guint32 outcome = 0;
    g_variant_get(reply, "(u)", &outcome);
    g_variant_unref(reply);
    return outcome == 1;  // primary owner
  }

  int prompterCalls() const { return prompterCalls_.load(); }

 private:
  explicit BusClient(GDBusConnection* connection) : connection_(connection) {}

  // Runs on GIO's worker thread.
  static GDBusMessage* recordCall(GDBusConnection* connection, GDBusMessage* message, gboolean incoming,
                                  gpointer calls) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
    ++*static_cast<std::atomic<int>*>(calls);
    GDBusMessage* refusal =
        g_dbus_message_new_method_error(message, "org.freedesktop.DBus.Error.Failed", "No prompts in tests");
    g_dbus_connection_send_message(connection, refusal, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(refusal);
    g_object_unref(message);
    return nullptr;
  }

  std::unique_ptr<GDBusConnection, ObjectUnref> connection_;
  std::atomic<int> prompterCalls_{0};
  guint filter_ = 0;
};

// A keyring call that waits for a password nobody will type never returns; the watchdog
// ends the test process with a message instead of letting it hang.
constexpr unsigned kWatchdogSeconds = 60;

void watchdogFired(int) {
  constexpr char kMessage[] =
      "\nThe keyring test was still waiting after its time limit: a keyring call is "
      "probably waiting for a password prompt.\n";
  [[maybe_unused]] const ssize_t written = ::write(2, kMessage, sizeof kMessage - 1);
  ::_exit(1);
}

template <typename Condition>
bool waitFor(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return condition();
}

// A temporary home with a private session bus, optionally with an unlocked keyring. The
// test process's DBUS_SESSION_BUS_ADDRESS points at the bus while the fixture lives.
class SecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGALRM, watchdogFired);
    ::alarm(kWatchdogSeconds);
    char pattern[] = "/tmp/tessaloom-keyring-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    base_ = pattern;
    for (const char* folder : {"home", "runtime", "data", "config", "cache", "services"}) {
      fs::create_directories(base_ / folder);
    }
    fs::permissions(base_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    address_ = "unix:path=" + (base_ / "bus").string();
    const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (previous) previousAddress_ = previous;
  }

  void TearDown() override {
    // GIO hands signals and late replies to the default main context, holding the shared
    // session connection until they run; running them lets the next test connect afresh.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    client_.reset();
    keyring_.reset();
    bus_.reset();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (previousAddress_) {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", previousAddress_->c_str(), 1);
    } else {
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    std::error_code ignored;
    fs::remove_all(base_, ignored);
    ::alarm(0);
  }

  std::vector<std::string> daemonEnvironment() const {
    return {"PATH=/usr/local/bin:/usr/bin:/bin",
            "LANG=C",
            "HOME=" + (base_ / "home").string(),
            "XDG_RUNTIME_DIR=" + (base_ / "runtime").string(),
            "XDG_DATA_HOME=" + (base_ / "data").string(),
            "XDG_CONFIG_HOME=" + (base_ / "config").string(),
            "XDG_CACHE_HOME=" + (base_ / "cache").string(),
            "DBUS_SESSION_BUS_ADDRESS=" + address_};
  }

  // The bus serves only its own folder of services, so nothing is started on demand.
  // Returns why it could not start, or an empty text.
  std::string startBus() {
    const std::optional<std::string> program = findProgram("dbus-daemon");
    if (!program) return "dbus-daemon is not installed";
    const fs::path config = base_ / "bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n  <type>session</type>\n  <listen>"
                          << address_ << "</listen>\n  <servicedir>" << (base_ / "services").string()
                          << "</servicedir>\n  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                             "  </policy>\n</busconfig>\n";
    bus_ = std::make_unique<Daemon>(
        std::vector<std::string>{*program, "--config-file=" + config.string(), "--nofork", "--nopidfile"},
        daemonEnvironment(), -1, base_ / "bus.log");
    const bool up = waitFor([&] {
      if (bus_->exited()) return true;
      client_ = BusClient::open(address_);
      return client_ != nullptr;
    });
    if (!up || !client_) return "the session bus did not start: " + readFile(base_ / "bus.log");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    return {};
  }

  // A keyring daemon serving secrets only, its login collection created and unlocked with
  // a password read from its standard input.
  std::string startKeyring() {
    if (std::string why = startBus(); !why.empty()) return why;
    const std::optional<std::string> program = findProgram("gnome-keyring-daemon");
    if (!program) return "gnome-keyring-daemon is not installed";
    int password[2];
    if (::pipe2(password, O_CLOEXEC) != 0) return "no pipe";
    keyring_ =
        std::make_unique<Daemon>(std::vector<std::string>{*program, "--foreground", "--components=secrets", "--unlock"},
                                 daemonEnvironment(), password[0], base_ / "keyring.log");
    ::close(password[0]);
    if (!client_->watchPrompter()) return "could not own the prompter's name";
    const std::string secret = "keyring-password";
    const bool written = ::write(password[1], secret.data(), secret.size()) == static_cast<ssize_t>(secret.size());
    ::close(password[1]);
    if (!written) return "could not pass the keyring password";
    const bool up = waitFor([&] {
      if (keyring_->exited()) return true;
      return client_->nameHasOwner(kSecretsName) && client_->defaultCollection().has_value();
    });
    if (!up || keyring_->exited()) return "the keyring daemon did not start: " + readFile(base_ / "keyring.log");
    return {};
  }

  fs::path base_;
  std::string address_;
  std::optional<std::string> previousAddress_;
  std::unique_ptr<Daemon> bus_;
  std::unique_ptr<Daemon> keyring_;
  std::unique_ptr<BusClient> client_;
};

TEST_F(SecretServiceTest, StoresReadsReplacesAndDeletesTheToken) {
  if (std::string why = startKeyring(); !why.empty()) GTEST_SKIP() << "No Secret Service for this test: " << why;
  KeychainAIAccessTokenStore store(kServiceName);
  EXPECT_EQ(store.readToken(), std::nullopt);

  ASSERT_TRUE(store.storeToken(kTokenA));
  EXPECT_EQ(store.readToken(), kTokenA);
  EXPECT_EQ(KeychainAIAccessTokenStore("com.tessaloom.other.ai-access").readToken(), std::nullopt);

  ASSERT_TRUE(store.storeToken(kTokenB));
  EXPECT_EQ(store.readToken(), kTokenB);
  EXPECT_EQ(client_->tokenItemCount(kServiceName), 1u);

  store.deleteToken();
  EXPECT_EQ(store.readToken(), std::nullopt);
  EXPECT_EQ(client_->tokenItemCount(kServiceName), 0u);
  store.deleteToken();  // nothing to delete
  EXPECT_EQ(client_->prompterCalls(), 0);
}

TEST_F(SecretServiceTest, LockedCollectionGivesNothingAndIsNeverUnlocked) {
  if (std::string why = startKeyring(); !why.empty()) GTEST_SKIP() << "No Secret Service for this test: " << why;
  KeychainAIAccessTokenStore store(kServiceName);
  ASSERT_TRUE(store.storeToken(kTokenA));
  const std::string collection = *client_->defaultCollection();
  client_->lock(collection);
  ASSERT_EQ(client_->isLocked(collection), true);

  EXPECT_EQ(store.readToken(), std::nullopt);
  EXPECT_FALSE(store.storeToken(kTokenB));
  store.deleteToken();

  EXPECT_EQ(client_->isLocked(collection), true);
  EXPECT_EQ(client_->tokenItemCount(kServiceName), 1u);  // the locked item was left alone
  EXPECT_EQ(client_->prompterCalls(), 0);
}

// The owner's switch kept in the keyring outlives the launch that set it: a new integration
// model with a new store attaches and starts its server; once switched off it does not.
TEST_F(SecretServiceTest, ANewAttachValidatesTheStoredSwitch) {
  if (std::string why = startKeyring(); !why.empty()) GTEST_SKIP() << "No Secret Service for this test: " << why;
  const auto defaults = std::make_shared<InMemoryUserDefaultsStore>();
  const auto updates = std::make_shared<tessaloom::testing::FakeAppUpdateController>();
  tessaloom::testing::WorkspaceHarness harness;
  // One launch: the integration and its workspace model, attached.
  auto launch = [&] {
    workspace::WorkspaceModelDependencies dependencies = harness.dependencies();
    auto integration = installAgentIntegration(
        dependencies,
        {(base_ / "agent").string(), defaults, std::make_shared<KeychainAIAccessTokenStore>(kServiceName), {}, {}});
    auto model = harness.make(std::move(dependencies));
    integration->attach(model, updates);
    return std::pair(integration, model);
  };

  auto [first, firstModel] = launch();
  EXPECT_FALSE(first->enabled().get());
  first->setEnabled(true);
  EXPECT_EQ(first->status().get(), "Ready for local client connections");
  first->setServerRunning(false);

  auto [second, secondModel] = launch();
  EXPECT_TRUE(second->enabled().get());
  EXPECT_EQ(client_->tokenItemCount(kServiceName), 1u);
  second->setEnabled(false);
  EXPECT_EQ(client_->tokenItemCount(kServiceName), 0u);

  auto [third, thirdModel] = launch();
  EXPECT_FALSE(third->enabled().get());
  EXPECT_EQ(client_->prompterCalls(), 0);
}

// Without a bus, or with a bus that has no Secret Service, every operation gives up at once.
TEST_F(SecretServiceTest, MissingServiceGivesNothing) {
  struct Case {
    const char* name;
    bool withBus;
  };
  for (const Case& c : {Case{"no session bus", false}, Case{"bus without a Secret Service", true}}) {
    SCOPED_TRACE(c.name);
    if (c.withBus) {
      if (std::string why = startBus(); !why.empty()) GTEST_SKIP() << "No session bus for this test: " << why;
    } else {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (base_ / "missing").string()).c_str(), 1);
    }
    KeychainAIAccessTokenStore store(kServiceName);
    EXPECT_EQ(store.readToken(), std::nullopt);
    EXPECT_FALSE(store.storeToken(kTokenA));
    store.deleteToken();
  }
}

}  // namespace
}  // namespace tessaloom::agent
