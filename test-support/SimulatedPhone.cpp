/*
 * Stands in for the native device libraries with a bridge whose state lives in a SimulatedPhone.
 * The factory makes a SimulatedNative, and its calls log their name, look up a scripted fault and
 * then answer from the phone's fields. Opening calls hand out handles that later calls check and
 * the free calls close, so the phone can list wrong uses and leaks afterwards. A property list
 * parsed through a bound function is kept under its handle until it is freed, which is how a
 * written icon state finds its content.
 */
#include "test-support/SimulatedPhone.h"

#include <algorithm>
#include <stdexcept>

#include "DeviceBridge/transport/transport_error.h"
#include "platform/plist/PlistCodec.h"

namespace tessaloom::testing {

namespace {

using transport::NativeResult;
using transport::detail::BoundFunction;
using transport::detail::IntCell;
using transport::detail::NativeArgument;
using transport::detail::NativeLibrary;
using transport::detail::NativePaths;
using transport::detail::NativeType;
using transport::detail::VoidCell;

// Both identifier keys carry the same id, so a lookup by either finds the app.
plist::Value app(const std::string& id, const std::string& name) {
  return plist::Value(plist::Dictionary{{"displayIdentifier", plist::Value(id)},
                                        {"bundleIdentifier", plist::Value(id)},
                                        {"bundleVersion", plist::Value("1.0")},
                                        {"displayName", plist::Value(name)}});
}

plist::Value inventoryRecord(const std::string& id, const std::string& name) {
  return plist::Value(plist::Dictionary{{"CFBundleIdentifier", plist::Value(id)},
                                        {"CFBundleDisplayName", plist::Value(name)},
                                        {"ApplicationType", plist::Value("User")}});
}

plist::Value deviceMetadata(const std::string& model, const std::string& version, const std::string& build) {
  return plist::Value(plist::Dictionary{{"ProductType", plist::Value(model)},
                                        {"ProductVersion", plist::Value(version)},
                                        {"BuildVersion", plist::Value(build)}});
}

// These are names as they appear in the call log, which releaseCalls picks out; "free" is the
// session's release. flush is logged too but is not counted as a release.
const std::vector<std::string> RELEASES = {"free_sb",     "free_service", "free_lockdown",
                                           "free_device", "free",         "plist_free"};

// Holds only a reference to the phone, so the phone must outlive it. Counters, handles and logs
// stay on the phone and carry over from one bridge to the next.
class SimulatedNative : public transport::NativeBridge {
 public:
  explicit SimulatedNative(SimulatedPhone& phone) : phone_(phone) {}

  NativeResult device_list(std::vector<std::string>& udids) override {
    const SimulatedPhone::Fault* fault = run("device_list");
    // A scripted result leaves udids untouched. Without one, an unset usbDevices lists this phone
    // alone, while a set but empty list means that no device is connected.
    if (fault && fault->result) return *fault->result;
    udids = phone_.usbDevices.value_or(std::vector<std::string>{phone_.udid});
    return int64_t{0};
  }
  std::string existing_host_id(const std::string&) override {
    run("existing_host_id");
    // Setting pairRecordHostId to something other than hostId makes a caller that passes it on be
    // refused by start_session with -21.
    return phone_.pairRecordHostId.value_or(phone_.hostId);
  }
  NativeResult new_device(VoidCell& device, const std::string& udid, int64_t) override {
    // A udid other than the phone's own is refused with -3 and no handle is made.
    return open("new_device", device, "device", udid == phone_.udid ? std::nullopt : std::optional<int64_t>(-3));
  }
  NativeResult new_lockdown(void* device, VoidCell& lockdown, const std::string&) override {
    use(device, "device", "new_lockdown");
    return open("new_lockdown", lockdown, "lockdown");
  }
  void require_iphone(void* lockdown) override {
    run("require_iphone");
    use(lockdown, "lockdown", "require_iphone");
    if (!phone_.isIphone) throw std::runtime_error("not an iPhone");
  }
  NativeResult start_session(void* lockdown, const std::string& hostId, VoidCell& session, IntCell& ssl) override {
    use(lockdown, "lockdown", "start_session");
    // Set before the outcome is known, so ssl reads 1 even when the session is refused.
    ssl.value = 1;
    return open("start_session", session, "session",
                hostId == phone_.hostId ? std::nullopt : std::optional<int64_t>(-21));
  }
  std::string unique_device_id(void* lockdown) override {
    run("unique_device_id");
    use(lockdown, "lockdown", "unique_device_id");
    // Counted before changed() is asked. With identityChangeAfter 1, the first read makes the
    // count 1 and answers udid; the second makes it 2 and answers changedUdid.
    ++phone_.udidReads;
    return changed() ? phone_.changedUdid : phone_.udid;
  }
  std::optional<plist::Value> metadata(void* lockdown) override {
    run("metadata");
    use(lockdown, "lockdown", "metadata");
    // Follows the number of udid reads, not of metadata reads, so both parts of the identity
    // switch together. Once switched, hasMetadata no longer matters.
    if (changed()) return phone_.changedMetadata;
    if (!phone_.hasMetadata) return std::nullopt;
    return phone_.metadata;
  }
  NativeResult start_service(void* lockdown, const std::string& service, VoidCell& descriptor) override {
    use(lockdown, "lockdown", "start_service");
    return open("start_service", descriptor, "service",
                service == "com.apple.springboardservices" ? std::nullopt : std::optional<int64_t>(-17));
  }
  NativeResult new_sb(void* device, void* descriptor, VoidCell& springboard) override {
    use(device, "device", "new_sb");
    use(descriptor, "service", "new_sb");
    return open("new_sb", springboard, "springboard");
  }
  plist::Data icon_state(void* springboard) override {
    run("icon_state");
    use(springboard, "springboard", "icon_state");
    // Moves one state forward per read and then stays on the last: with two states, three reads
    // answer indexes 0, 1 and 1. A scripted error is thrown by run() above, so it does not use up
    // a state. With no states at all, at() below throws.
    size_t index = std::min<size_t>(phone_.iconStateReads++, phone_.homeStates.size() - 1);
    return plist::writeBinary(phone_.homeStates.at(index));
  }
  plist::Value home_screen_metrics(void* device, void* lockdown) override {
    run("home_screen_metrics");
    use(device, "device", "home_screen_metrics");
    use(lockdown, "lockdown", "home_screen_metrics");
    return phone_.metrics;
  }
  std::optional<plist::Data> icon_png(void* springboard, const std::string& bundleIdentifier) override {
    run("icon_png");
    use(springboard, "springboard", "icon_png");
    auto found = phone_.icons.find(bundleIdentifier);
    if (found == phone_.icons.end()) return std::nullopt;
    return found->second;
  }
  plist::Value browse_installed_apps(void* device, void* lockdown) override {
    run("browse_installed_apps");
    use(device, "device", "browse_installed_apps");
    use(lockdown, "lockdown", "browse_installed_apps");
    // Steps through the inventories as icon_state does through the home states, but with its own
    // counter, so the two can change at different moments.
    size_t index = std::min<size_t>(phone_.browses++, phone_.inventories.size() - 1);
    return phone_.inventories.at(index);
  }

  const NativeLibrary& plist_library() override { return plistLibrary_; }
  const NativeLibrary& device_library() override { return deviceLibrary_; }

  // Only the three functions below can be bound, and only with exactly these argument and result
  // types; anything else throws. Binding is logged as "_bind", and each later call under the
  // function's own name. The returned functions capture this bridge and must not be called after
  // it is gone.
  BoundFunction bind(const NativeLibrary& library, const std::string& name, const std::vector<NativeType>& arguments,
                     NativeType result) override {
    run("_bind");
    if (library.name == "plist" && (name == "plist_from_xml" || name == "plist_from_bin") &&
        arguments == std::vector<NativeType>{NativeType::CHAR, NativeType::U32, NativeType::OUT} &&
        result == NativeType::INT) {
      return [this, name](const std::vector<NativeArgument>& args) { return parsePlist(name, args); };
    }
    if (library.name == "imobiledevice" && name == "sbservices_set_icon_state" &&
        arguments == std::vector<NativeType>{NativeType::VOID, NativeType::VOID} && result == NativeType::INT) {
      return [this](const std::vector<NativeArgument>& args) { return setIconState(args); };
    }
    throw std::runtime_error("no such native function: " + name);
  }

  void plist_free(VoidCell& parsed) override {
    run("plist_free");
    release(parsed, "plist", "plist_free");
    // The cell keeps its address through release(), so it still gives the key of the stored value.
    phone_.parsedPlists.erase(key(parsed.value));
  }

  NativeResult free_sb(VoidCell& cell) override { return releaseCall("free_sb", cell, "springboard"); }
  NativeResult free_service(VoidCell& cell) override { return releaseCall("free_service", cell, "service"); }
  NativeResult free_lockdown(VoidCell& cell) override { return releaseCall("free_lockdown", cell, "lockdown"); }
  NativeResult free_device(VoidCell& cell) override { return releaseCall("free_device", cell, "device"); }
  NativeResult free(VoidCell& cell) override { return releaseCall("free", cell, "session"); }
  void flush() override { run("flush"); }

 private:
  // The address as decimal text, the form in which parsedPlists is keyed.
  static std::string key(void* handle) { return std::to_string(reinterpret_cast<uintptr_t>(handle)); }

  // A negative identityChangeAfter means the identity does not change; 0 means that the first udid
  // read already answers the new one.
  bool changed() const { return phone_.identityChangeAfter >= 0 && phone_.udidReads > phone_.identityChangeAfter; }

  // Logs the call and throws its scripted error; returns its fault, if any.
  const SimulatedPhone::Fault* run(const std::string& operation) {
    // Logged before the fault is looked up, so a call that throws is in the log as well. The
    // lookup advances the operation's count, so run() must be called just once per native call.
    phone_.calls.push_back(operation);
    const SimulatedPhone::Fault* fault = phone_.faultFor(operation);
    if (fault && fault->error) std::rethrow_exception(fault->error);
    return fault;
  }

  // An opening call: fills `cell` with a new handle of `kind` unless told to leave it
  // empty; returns the scripted result, else `ownResult` (the phone's own refusal), else 0.
  NativeResult open(const std::string& operation, VoidCell& cell, const std::string& kind,
                    std::optional<int64_t> ownResult = std::nullopt) {
    const SimulatedPhone::Fault* fault = run(operation);
    if (fault && fault->result) {
      // A scripted failure code still fills the cell unless leaveEmpty is set. Such a handle
      // counts as open, and shows in openHandles() until the caller frees it.
      if (!fault->leaveEmpty) cell.value = phone_.newHandle(kind);
      return *fault->result;
    }
    // The phone's own refusal applies only when no result is scripted, and it leaves the cell as
    // it was.
    if (ownResult) return *ownResult;
    // leaveEmpty without a result gives the odd case of a call that reports 0 but delivers no
    // handle.
    if (!(fault && fault->leaveEmpty)) cell.value = phone_.newHandle(kind);
    return int64_t{0};
  }

  // Notes the misuse and lets the call go on, so a test has to look at misuse to notice it. Null,
  // a closed handle and a handle of another kind are all recorded.
  void use(void* handle, const std::string& kind, const std::string& by) {
    auto found = phone_.handles.find(handle);
    if (found == phone_.handles.end() || found->second.kind != kind || !found->second.open) {
      phone_.misuse.push_back(by + " used a " + kind + " handle that is not open");
    }
  }

  void release(VoidCell& cell, const std::string& kind, const std::string& by) {
    // Checked while the handle is still marked open, so a second release of the same handle is
    // recorded as misuse. The entry stays in the map, only marked closed.
    use(cell.value, kind, by);
    auto found = phone_.handles.find(cell.value);
    if (found != phone_.handles.end()) found->second.open = false;
  }

  NativeResult releaseCall(const std::string& operation, VoidCell& cell, const std::string& kind) {
    // A scripted error is thrown here, before the release, so the handle stays open. A scripted
    // result is returned only after the handle has been closed.
    const SimulatedPhone::Fault* fault = run(operation);
    release(cell, kind, operation);
    if (fault && fault->result) return *fault->result;
    return int64_t{0};
  }

  // libplist's plist_from_xml or plist_from_bin (`name`): each reads only its own form.
  NativeResult parsePlist(const std::string& name, const std::vector<NativeArgument>& args) {
    const SimulatedPhone::Fault* fault = run(name);
    // The size is tested before indexing, and get_if gives null for another type, so a wrong
    // argument list ends in the exception below instead of a bad access.
    const std::string* bytes = args.size() == 3 ? std::get_if<std::string>(&args[0]) : nullptr;
    const uint32_t* length = args.size() == 3 ? std::get_if<uint32_t>(&args[1]) : nullptr;
    VoidCell* const* out = args.size() == 3 ? std::get_if<VoidCell*>(&args[2]) : nullptr;
    if (!bytes || !length || !out || !*out || *length != bytes->size()) {
      throw std::invalid_argument(name + " called with the wrong arguments");
    }
    // Returns before parsing, so the caller sees a result but an empty cell.
    if (fault && fault->leaveEmpty) return fault->result ? *fault->result : NativeResult{int64_t{0}};
    // Bytes in the wrong form or damaged bytes do not change the result: the exception is
    // swallowed, the cell stays untouched and 0 is returned unless scripted otherwise. The caller
    // can tell only from the cell.
    try {
      plist::Value value =
          name == "plist_from_bin" ? plist::readBinary(plist::bytesOf(*bytes)) : plist::readXml(plist::bytesOf(*bytes));
      (*out)->value = phone_.newHandle("plist");
      phone_.parsedPlists[key((*out)->value)] = std::move(value);
    } catch (const std::exception&) {
    }
    return fault && fault->result ? *fault->result : NativeResult{int64_t{0}};
  }

  NativeResult setIconState(const std::vector<NativeArgument>& args) {
    const SimulatedPhone::Fault* fault = run("sbservices_set_icon_state");
    void* const* client = args.size() == 2 ? std::get_if<void*>(&args[0]) : nullptr;
    void* const* state = args.size() == 2 ? std::get_if<void*>(&args[1]) : nullptr;
    if (!client || !state) throw std::invalid_argument("sbservices_set_icon_state called with the wrong arguments");
    use(*client, "springboard", "sbservices_set_icon_state");
    use(*state, "plist", "sbservices_set_icon_state");
    // A state that was not parsed here, or was already freed, has no entry; it is then noted as
    // misuse and nothing is recorded as written.
    auto parsed = phone_.parsedPlists.find(key(*state));
    // Recorded before the result is chosen, so a write scripted to return a failure code still
    // appears in writtenStates; one scripted to throw does not. The value is copied, so it
    // survives plist_free.
    if (parsed != phone_.parsedPlists.end()) phone_.writtenStates.push_back(parsed->second);
    return fault && fault->result ? *fault->result : NativeResult{int64_t{0}};
  }

  SimulatedPhone& phone_;
  // The libraries have no native handle behind them; bind() tells them apart by name.
  NativeLibrary plistLibrary_{"plist", nullptr};
  NativeLibrary deviceLibrary_{"imobiledevice", nullptr};
};

}  // namespace

SimulatedPhone::Fault& SimulatedPhone::Fault::returns(NativeResult r) {
  result = std::move(r);
  return *this;
}

SimulatedPhone::Fault& SimulatedPhone::Fault::throwsTransport(const std::string& stage, std::optional<int64_t> code,
                                                              const std::string& message) {
  common::NativeCode nativeCode;
  if (code) nativeCode = *code;
  // A stored error takes precedence over a result set with returns(), since run() throws it before
  // the result is looked at.
  error = std::make_exception_ptr(transport::TransportError(message, stage, nativeCode));
  return *this;
}

// Sets up a phone that works without scripting. The changed identity differs only in the last
// digit of the udid, 60 against 61, while its metadata equals the original, so a test of changed
// metadata must set its own.
SimulatedPhone::SimulatedPhone()
    : udid("00008110-000A1B2C3D4E5F60"),
      metadata(deviceMetadata("iPhone15,2", "27.0.1", "24A100")),
      metrics(plist::Dictionary{{"homeScreenIconMaxPages", plist::Value::integer(15)},
                                {"homeScreenIconRows", plist::Value::integer(6)},
                                {"homeScreenIconColumns", plist::Value::integer(4)},
                                {"homeScreenIconDockMaxCount", plist::Value::integer(4)}}),
      changedUdid("00008110-000A1B2C3D4E5F61"),
      changedMetadata(deviceMetadata("iPhone15,2", "27.0.1", "24A100")) {
  homeStates.push_back(plist::Value(plist::Array{
      plist::Value(plist::Array{app("com.example.mail", "Mail"), app("com.example.phone", "Phone")}),
      plist::Value(plist::Array{app("com.example.notes", "Notes"), app("com.example.maps", "Maps"),
                                app("com.example.clock", "Clock")}),
  }));
  // The inventory and the icons cover the same five apps as the home state above; a test that adds
  // an app to one should extend the others to keep them in step.
  plist::Array records;
  for (const auto& [id, name] : std::vector<std::pair<std::string, std::string>>{{"com.example.mail", "Mail"},
                                                                                 {"com.example.phone", "Phone"},
                                                                                 {"com.example.notes", "Notes"},
                                                                                 {"com.example.maps", "Maps"},
                                                                                 {"com.example.clock", "Clock"}}) {
    records.push_back(inventoryRecord(id, name));
    // The last byte is the name's first letter, which tells most icons apart, but Mail and Maps
    // both end in M and so have equal bytes. These five bytes are no complete image.
    icons[id] = plist::Data{0x89, 'P', 'N', 'G', static_cast<uint8_t>(name[0])};
  }
  inventories.push_back(plist::Value(std::move(records)));
}

SimulatedPhone::Fault& SimulatedPhone::on(const std::string& operation, int occurrence) {
  // Creates the entry on first use and returns the same one later, so a fault can be built up over
  // several calls. Occurrence 0 stands for every call; others count from 1.
  return faults_[operation][occurrence];
}

const SimulatedPhone::Fault* SimulatedPhone::faultFor(const std::string& operation) {
  // Counts even when nothing is scripted, so a fault added late still refers to calls since the
  // phone was made.
  int count = ++callCounts[operation];
  auto forOperation = faults_.find(operation);
  if (forOperation == faults_.end()) return nullptr;
  // An exact occurrence wins over the entry for every call, and the two are not merged. With
  // faults on 0 and 2, the second call gets only the latter and the others get the former.
  if (auto nth = forOperation->second.find(count); nth != forOperation->second.end()) return &nth->second;
  if (auto every = forOperation->second.find(0); every != forOperation->second.end()) return &every->second;
  return nullptr;
}

void* SimulatedPhone::newHandle(const std::string& kind) {
  // Each handle is the address of its own allocation, kept as long as the phone lives. No address
  // is reused, so a stale handle cannot be mistaken for a newer one.
  handleStorage_.push_back(std::make_unique<int>(0));
  void* handle = handleStorage_.back().get();
  handles[handle] = Handle{kind, true};
  return handle;
}

transport::NativeFactory SimulatedPhone::factory() {
  return [this](const NativePaths& paths) -> std::unique_ptr<transport::NativeBridge> {
    // The attempt and its paths are recorded before creationError is thrown, so failed creations
    // are visible too. The returned function captures the phone and must not outlive it.
    calls.push_back("_Native");
    createdWith.push_back(paths);
    if (creationError) std::rethrow_exception(creationError);
    return std::make_unique<SimulatedNative>(*this);
  };
}

std::vector<std::string> SimulatedPhone::openHandles() const {
  std::vector<std::string> open;
  for (const auto& [address, handle] : handles) {
    if (handle.open) open.push_back(handle.kind);
  }
  // The handles are keyed by address, whose order can vary between runs; sorting gives tests a
  // stable list. Two open handles of one kind appear as two entries.
  std::sort(open.begin(), open.end());
  return open;
}

std::vector<std::string> SimulatedPhone::releaseCalls() const {
  std::vector<std::string> releases;
  for (const std::string& call : calls) {
    // Keeps call order, so a test can check the order of teardown. Releases that threw or returned
    // a failure are included, since they are logged first.
    if (std::find(RELEASES.begin(), RELEASES.end(), call) != RELEASES.end()) releases.push_back(call);
  }
  return releases;
}

}  // namespace tessaloom::testing
