// The real backend of the native binding object: libplist, libusbmuxd and
// libimobiledevice opened at run time from the validated paths. Nothing of them is linked
// at build time; their installed headers give the signatures of what is looked up.
#include <dlfcn.h>
#include <libimobiledevice/installation_proxy.h>
#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>
#include <libimobiledevice/property_list_service.h>
#include <libimobiledevice/sbservices.h>
#include <plist/plist.h>
#include <usbmuxd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "DeviceBridge/transport/bounded_decode.h"
#include "DeviceBridge/transport/limits.h"
#include "DeviceBridge/transport/native_bridge.h"
#include "DeviceBridge/transport/transport_error.h"
#include "platform/plist/PlistCodec.h"

namespace tessaloom::transport::detail {

namespace {

// new_device casts its option number straight to the library's enum, so the project's constant
// must equal the header's. A mismatch stops the build.
static_assert(IDEVICE_LOOKUP_USBMUX == ::IDEVICE_LOOKUP_USBMUX);

// The same text as LIBRARY_STAGE in held_handles.h, which is not included here. Change the two
// together, or one stage will be reported under two names.
constexpr const char* LIBRARY_STAGE = "device libraries";
constexpr const char* PAIRING_STAGE = "existing pairing lookup";
constexpr const char* IDENTITY_STAGE = "device identity";
constexpr const char* ICON_STATE_STAGE = "icon-state read";
// How long the library waits for a SpringBoard reply. It reports a reply that never came
// as its unknown error, which a cut connection also gives at once, so a call that failed
// only after waiting this long is told as the property-list service's receive time-out.
constexpr std::chrono::seconds SPRINGBOARD_RECEIVE_WAIT{29};
constexpr const char* METRICS_CLIENT_STAGE = "metrics client creation";
constexpr const char* METRICS_ENCODING_STAGE = "metrics request encoding";
constexpr const char* METRICS_SEND_STAGE = "metrics request send";
constexpr const char* METRICS_RECEIVE_STAGE = "metrics response receive";
constexpr const char* ICON_STAGE = "icon PNG read";
constexpr const char* PROXY_SERVICE_STAGE = "installation proxy service start";
constexpr const char* PROXY_CLIENT_STAGE = "installation proxy client creation";
constexpr const char* INVENTORY_ENCODING_STAGE = "inventory request encoding";
constexpr const char* BROWSE_STAGE = "inventory Browse";
constexpr const char* INSTALLATION_PROXY = "com.apple.mobile.installation_proxy";
constexpr const char* SPRINGBOARD = "com.apple.springboardservices";

// The most text or data bytes one converted property list may hold in all.
constexpr uint64_t MAX_CONVERTED_BYTES = 4 * static_cast<uint64_t>(MAX_PAYLOAD_BYTES);

[[noreturn]] void fail(const std::string& message, const char* stage, common::NativeCode code = {}) {
  throw TransportError(message, stage, code);
}

// Zero counts as success for the library calls passed here. Any other code is thrown along with
// the stage, which also forms the message: a failed icon-state read says "icon-state read failed."
void check(int code, const char* stage) {
  if (code != 0) fail(std::string(stage) + " failed.", stage, int64_t{code});
}

struct Library {
  std::string name;
  void* handle = nullptr;
};

void* open_library(const std::string& path) {
  // RTLD_NOW resolves the library's function references at load, so an unmet dependency fails here
  // and not in the middle of a conversation. RTLD_LOCAL keeps its symbols out of the lookups of
  // libraries loaded later.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) fail("A device library could not be loaded.", LIBRARY_STAGE);
  return handle;
}

template <class F>
F* symbol(void* library, const char* name) {
  // dlsym returns an untyped address, so nothing checks F against the function found. The headers
  // compiled against must therefore describe the libraries that are opened.
  void* found = dlsym(library, name);
  if (found == nullptr) fail("A device library lacks a function it needs.", LIBRARY_STAGE);
  return reinterpret_cast<F*>(found);
}

// The functions of the three libraries, looked up once.
struct Functions {
// Each member takes its pointer type from the header's declaration of the same name. decltype does
// not evaluate its operand, so naming the function here creates no link-time reference to it.
#define TESSALOOM_NATIVE(name) decltype(&::name) name = nullptr
  // libplist
  TESSALOOM_NATIVE(plist_get_node_type);
  TESSALOOM_NATIVE(plist_get_bool_val);
  TESSALOOM_NATIVE(plist_get_uint_val);
  TESSALOOM_NATIVE(plist_get_real_val);
  TESSALOOM_NATIVE(plist_get_string_val);
  TESSALOOM_NATIVE(plist_get_data_val);
  TESSALOOM_NATIVE(plist_get_date_val);
  TESSALOOM_NATIVE(plist_get_uid_val);
  TESSALOOM_NATIVE(plist_array_get_size);
  TESSALOOM_NATIVE(plist_array_get_item);
  TESSALOOM_NATIVE(plist_dict_new_iter);
  TESSALOOM_NATIVE(plist_dict_next_item);
  TESSALOOM_NATIVE(plist_new_dict);
  TESSALOOM_NATIVE(plist_new_string);
  TESSALOOM_NATIVE(plist_dict_set_item);
  TESSALOOM_NATIVE(plist_free);
  // libusbmuxd
  TESSALOOM_NATIVE(usbmuxd_read_pair_record);
  // libimobiledevice
  TESSALOOM_NATIVE(idevice_get_device_list_extended);
  TESSALOOM_NATIVE(idevice_device_list_extended_free);
  TESSALOOM_NATIVE(idevice_new_with_options);
  TESSALOOM_NATIVE(idevice_free);
  TESSALOOM_NATIVE(idevice_get_udid);
  TESSALOOM_NATIVE(lockdownd_client_new_with_handshake);
  TESSALOOM_NATIVE(lockdownd_client_free);
  TESSALOOM_NATIVE(lockdownd_start_session);
  TESSALOOM_NATIVE(lockdownd_get_value);
  TESSALOOM_NATIVE(lockdownd_get_device_udid);
  TESSALOOM_NATIVE(lockdownd_start_service);
  TESSALOOM_NATIVE(lockdownd_service_descriptor_free);
  TESSALOOM_NATIVE(sbservices_client_new);
  TESSALOOM_NATIVE(sbservices_client_free);
  TESSALOOM_NATIVE(sbservices_get_icon_state);
  TESSALOOM_NATIVE(sbservices_get_icon_pngdata);
  TESSALOOM_NATIVE(property_list_service_client_new);
  TESSALOOM_NATIVE(property_list_service_client_free);
  TESSALOOM_NATIVE(property_list_service_send_binary_plist);
  TESSALOOM_NATIVE(property_list_service_receive_plist);
  TESSALOOM_NATIVE(instproxy_client_new);
  TESSALOOM_NATIVE(instproxy_client_free);
  TESSALOOM_NATIVE(instproxy_browse);
  TESSALOOM_NATIVE(instproxy_client_options_new);
  TESSALOOM_NATIVE(instproxy_client_options_add);
  TESSALOOM_NATIVE(instproxy_client_options_free);
#undef TESSALOOM_NATIVE

  Functions(void* plist, void* usbmuxd, void* device) {
// One macro argument names both the member and the symbol looked up, so the two cannot drift
// apart. A function added to the list above also needs a line here, or its pointer stays null
// until it is called.
#define TESSALOOM_BIND(library, name) name = symbol<std::remove_pointer_t<decltype(name)>>(library, #name)
    TESSALOOM_BIND(plist, plist_get_node_type);
    TESSALOOM_BIND(plist, plist_get_bool_val);
    TESSALOOM_BIND(plist, plist_get_uint_val);
    TESSALOOM_BIND(plist, plist_get_real_val);
    TESSALOOM_BIND(plist, plist_get_string_val);
    TESSALOOM_BIND(plist, plist_get_data_val);
    TESSALOOM_BIND(plist, plist_get_date_val);
    TESSALOOM_BIND(plist, plist_get_uid_val);
    TESSALOOM_BIND(plist, plist_array_get_size);
    TESSALOOM_BIND(plist, plist_array_get_item);
    TESSALOOM_BIND(plist, plist_dict_new_iter);
    TESSALOOM_BIND(plist, plist_dict_next_item);
    TESSALOOM_BIND(plist, plist_new_dict);
    TESSALOOM_BIND(plist, plist_new_string);
    TESSALOOM_BIND(plist, plist_dict_set_item);
    TESSALOOM_BIND(plist, plist_free);
    TESSALOOM_BIND(usbmuxd, usbmuxd_read_pair_record);
    TESSALOOM_BIND(device, idevice_get_device_list_extended);
    TESSALOOM_BIND(device, idevice_device_list_extended_free);
    TESSALOOM_BIND(device, idevice_new_with_options);
    TESSALOOM_BIND(device, idevice_free);
    TESSALOOM_BIND(device, idevice_get_udid);
    TESSALOOM_BIND(device, lockdownd_client_new_with_handshake);
    TESSALOOM_BIND(device, lockdownd_client_free);
    TESSALOOM_BIND(device, lockdownd_start_session);
    TESSALOOM_BIND(device, lockdownd_get_value);
    TESSALOOM_BIND(device, lockdownd_get_device_udid);
    TESSALOOM_BIND(device, lockdownd_start_service);
    TESSALOOM_BIND(device, lockdownd_service_descriptor_free);
    TESSALOOM_BIND(device, sbservices_client_new);
    TESSALOOM_BIND(device, sbservices_client_free);
    TESSALOOM_BIND(device, sbservices_get_icon_state);
    TESSALOOM_BIND(device, sbservices_get_icon_pngdata);
    TESSALOOM_BIND(device, property_list_service_client_new);
    TESSALOOM_BIND(device, property_list_service_client_free);
    TESSALOOM_BIND(device, property_list_service_send_binary_plist);
    TESSALOOM_BIND(device, property_list_service_receive_plist);
    TESSALOOM_BIND(device, instproxy_client_new);
    TESSALOOM_BIND(device, instproxy_client_free);
    TESSALOOM_BIND(device, instproxy_browse);
    TESSALOOM_BIND(device, instproxy_client_options_new);
    TESSALOOM_BIND(device, instproxy_client_options_add);
    TESSALOOM_BIND(device, instproxy_client_options_free);
#undef TESSALOOM_BIND
  }
};

// A native property list owned here, freed on leaving.
class OwnedPlist {
 public:
  OwnedPlist(const Functions& f, plist_t node = nullptr) : f_(f), node_(node) {}
  ~OwnedPlist() {
    if (node_) f_.plist_free(node_);
  }
  OwnedPlist(const OwnedPlist&) = delete;
  OwnedPlist& operator=(const OwnedPlist&) = delete;
  // Gives a library call the slot to write its node into. Use it on an empty object: a node
  // already held would be overwritten without being freed.
  plist_t* out() { return &node_; }
  plist_t get() const { return node_; }

 private:
  const Functions& f_;
  plist_t node_;
};

// Text or bytes the libraries allocated, freed on leaving.
struct Malloced {
  char* bytes = nullptr;
  // free accepts null, so a call that failed before filling the pointer needs no test.
  ~Malloced() { std::free(bytes); }
};

// Converts a native property list node by node into a platform value, under bounds on
// nesting, value count and bytes. Unsigned integers above INT64_MAX are the negative
// numbers the phone sent.
class Converter {
 public:
  // The value and byte totals are not reset between calls, so use a fresh converter for each
  // property list. The stage is the one reported if that list is refused.
  Converter(const Functions& f, const char* stage) : f_(f), stage_(stage) {}

  plist::Value convert(plist_t node, size_t depth = 0) {
    if (node == nullptr) refuse();
    // The root is at depth 0, and each node is counted before the test. An array of two strings
    // therefore counts three values and reaches depth 1. Exactly MAX_DECODED_VALUES nodes are
    // accepted, and the next one is refused.
    if (depth > MAX_DECODED_DEPTH || ++values_ > MAX_DECODED_VALUES) refuse();
    switch (f_.plist_get_node_type(node)) {
      case PLIST_BOOLEAN: {
        uint8_t value = 0;
        f_.plist_get_bool_val(node, &value);
        return plist::Value(value != 0);
      }
      case PLIST_UINT: {
        uint64_t value = 0;
        f_.plist_get_uint_val(node, &value);
        // The cast keeps all 64 bits, so 0xFFFFFFFFFFFFFFFF comes out as -1.
        return plist::Value::integer(static_cast<int64_t>(value));
      }
      case PLIST_REAL: {
        double value = 0;
        f_.plist_get_real_val(node, &value);
        return plist::Value::real(value);
      }
      case PLIST_STRING: {
        Malloced text;
        f_.plist_get_string_val(node, &text.bytes);
        if (text.bytes == nullptr) refuse();
        // counted runs before the string is built, so text over the byte limit is refused without
        // being copied.
        return plist::Value(std::string(text.bytes, counted(std::strlen(text.bytes))));
      }
      case PLIST_DATA: {
        Malloced data;
        uint64_t length = 0;
        f_.plist_get_data_val(node, &data.bytes, &length);
        // Empty data may arrive as a null pointer with length 0 and becomes an empty value. A null
        // pointer with any other length is refused before it is used as a range.
        if (data.bytes == nullptr && length != 0) refuse();
        const auto* begin = reinterpret_cast<const uint8_t*>(data.bytes);
        return plist::Value(plist::Data(begin, begin + counted(length)));
      }
      case PLIST_DATE: {
        int32_t seconds = 0, microseconds = 0;
        f_.plist_get_date_val(node, &seconds, &microseconds);
        // The two parts are joined into fractional seconds, so 10 and 500000 give 10.5. No epoch
        // shift is applied.
        return plist::Value::date(static_cast<double>(seconds) + static_cast<double>(microseconds) / 1e6);
      }
      case PLIST_UID: {
        uint64_t value = 0;
        f_.plist_get_uid_val(node, &value);
        return plist::Value(plist::Uid{value});
      }
      case PLIST_ARRAY: {
        plist::Array items;
        uint32_t size = f_.plist_array_get_size(node);
        // Items still belong to the array, so they are not freed here. A null item is refused by
        // the recursive call.
        for (uint32_t i = 0; i < size; ++i) items.push_back(convert(f_.plist_array_get_item(node, i), depth + 1));
        return plist::Value(std::move(items));
      }
      case PLIST_DICT: {
        plist::Dictionary fields;
        plist_dict_iter iter = nullptr;
        f_.plist_dict_new_iter(node, &iter);
        // libplist allocates the iterator and leaves the caller to free it. It is owned before the
        // loop because a refused key or value throws out of the middle of the walk.
        std::unique_ptr<void, void (*)(void*)> ownedIter(iter, std::free);
        if (iter == nullptr) refuse();
        for (;;) {
          Malloced key;
          plist_t value = nullptr;
          f_.plist_dict_next_item(node, iter, &key.bytes, &value);
          // A null key marks the end of the dictionary. Otherwise the key is a copy that Malloced
          // frees on each pass, while the value still belongs to the dictionary.
          if (key.bytes == nullptr) break;
          // Key text uses the same byte allowance as strings and data, though a key does not add
          // to the value count.
          std::string name(key.bytes, counted(std::strlen(key.bytes)));
          fields.set(std::move(name), convert(value, depth + 1));
        }
        return plist::Value(std::move(fields));
      }
      // A node type without a case above, such as PLIST_NONE, refuses the whole list, so nothing
      // is dropped silently.
      default: refuse();
    }
  }

 private:
  [[noreturn]] void refuse() { fail("The device answered with a property list that cannot be read.", stage_); }
  size_t counted(uint64_t length) {
    bytes_ += length;
    // The limit is 33,554,432 bytes for the whole list. The single length is tested too because
    // the sum can wrap: with 10 bytes counted, a length of UINT64_MAX brings the total to 9, which
    // alone would pass.
    if (length > MAX_CONVERTED_BYTES || bytes_ > MAX_CONVERTED_BYTES) refuse();
    return static_cast<size_t>(length);
  }

  const Functions& f_;
  const char* stage_;
  size_t values_ = 0;
  uint64_t bytes_ = 0;
};

// Methods that return a NativeResult hand the library's code back for the caller to judge, while
// those that return data throw a TransportError naming the stage; new_lockdown can do either.
// Handles written into a VoidCell are left to the caller and the release methods below. Those
// opened inside home_screen_metrics and browse_installed_apps are released before the method
// returns.
class RealNative : public NativeBridge {
 public:
  // A library that does not load or lacks a function throws from here, so an object that exists
  // has all its function pointers set.
  explicit RealNative(const NativePaths& paths)
      : plist_{"plist", open_library(paths.plist)},
        usbmuxd_(open_library(paths.usbmuxd)),
        device_{"imobiledevice", open_library(paths.imobiledevice)},
        f_(plist_.handle, usbmuxd_, device_.handle) {}

  NativeResult device_list(std::vector<std::string>& udids) override {
    idevice_info_t* devices = nullptr;
    int count = 0;
    int code = f_.idevice_get_device_list_extended(&devices, &count);
    // The list is owned before the code is examined, so it is freed on each way out. A null list
    // never reaches the deleter.
    std::unique_ptr<idevice_info_t, std::function<void(idevice_info_t*)>> ownedList(
        devices, [this](idevice_info_t* list) { f_.idevice_device_list_extended_free(list); });
    if (code != IDEVICE_E_SUCCESS) return int64_t{code};
    std::vector<std::string> found;
    // Stops at the count or at a null entry, whichever comes first.
    for (int i = 0; devices != nullptr && i < count && devices[i] != nullptr; ++i) {
      // The extended list also reports phones reached over the network. Keeping only USB entries
      // means a phone available both ways is not listed a second time for its network connection.
      if (devices[i]->conn_type == CONNECTION_USBMUXD && devices[i]->udid != nullptr) {
        found.emplace_back(devices[i]->udid);
      }
    }
    // The caller's vector is replaced only on success; after a failed call it still holds what it
    // held before.
    udids = std::move(found);
    return int64_t{0};
  }

  std::string existing_host_id(const std::string& udid) override {
    int code = 0;
    std::optional<std::string> hostId = pairing_host_id(udid, &code);
    // A negative code means usbmuxd could not supply the record, and the code is passed on. A
    // record that was supplied but is empty, over the limit, undecodable or without a HostID fails
    // on the next line, with no native code.
    if (code < 0) fail("The pairing record could not be read.", PAIRING_STAGE, int64_t{code});
    if (!hostId) fail("The pairing record holds no host identifier.", PAIRING_STAGE);
    return *hostId;
  }

  NativeResult new_device(VoidCell& device, const std::string& udid, int64_t option) override {
    // The cell stores a void pointer, so its address is reinterpreted as the library's typed
    // out-parameter and the library writes the handle straight into the cell.
    return int64_t{f_.idevice_new_with_options(reinterpret_cast<idevice_t*>(&device.value), udid.c_str(),
                                               static_cast<idevice_options>(option))};
  }

  // The library's own handshake: connects, asks lockdown what it is and which software it
  // runs, and starts a session with the pairing record's host identifier, which is where a
  // locked or untrusting phone answers with its reason. Learning the software version is
  // what lets the library offer the phone a current TLS for every session on this client;
  // a client made any other way is capped at TLS 1.0. The handshake pairs a phone it holds
  // no record for, so the record is looked up first: a phone without one is never paired,
  // and its missing record fails the pairing lookup, as `existing_host_id` tells it, which
  // asks the owner to trust this computer rather than blaming the connection.
  NativeResult new_lockdown(void* device, VoidCell& lockdown, const std::string& label) override {
    Malloced udid;
    // Without an identifier no pairing record can be looked up, so the method returns before the
    // handshake. This code is returned, whereas the same code from the handshake below is thrown
    // as a pairing failure.
    if (f_.idevice_get_udid(static_cast<idevice_t>(device), &udid.bytes) != IDEVICE_E_SUCCESS || !udid.bytes) {
      return int64_t{LOCKDOWN_E_INVALID_CONF};
    }
    // Called for the exception it throws when there is no usable record. The host identifier is
    // dropped, since the handshake reads the record itself.
    existing_host_id(udid.bytes);
    auto code = f_.lockdownd_client_new_with_handshake(
        static_cast<idevice_t>(device), reinterpret_cast<lockdownd_client_t*>(&lockdown.value), label.c_str());
    // The record went between the lookup and the handshake's own reading of it.
    if (code == LOCKDOWN_E_INVALID_CONF) fail("The pairing record could not be read.", PAIRING_STAGE, int64_t{code});
    return int64_t{code};
  }

  void require_iphone(void* lockdown) override {
    plist::Value type = value(lockdown, "ProductType");
    const std::string* text = type.asString();
    // A search that starts at position 0 can match only at the front, so "iPhone15,2" passes and
    // "iPad14,1" does not. A product type that is not text is refused as well.
    if (text == nullptr || text->rfind("iPhone", 0) != 0)
      fail("The connected device is not an iPhone.", IDENTITY_STAGE);
  }

  NativeResult start_session(void* lockdown, const std::string& hostId, VoidCell& session, IntCell& ssl) override {
    int enabled = 0;
    auto code = f_.lockdownd_start_session(static_cast<lockdownd_client_t>(lockdown), hostId.c_str(),
                                           reinterpret_cast<char**>(&session.value), &enabled);
    // Written whatever the result code is, and 0 unless the library set it, so read it only after
    // a successful call. The session identifier is text the library allocated, which is why it is
    // released with free and not with a client release.
    ssl.value = enabled;
    return int64_t{code};
  }

  std::string unique_device_id(void* lockdown) override {
    Malloced udid;
    check(f_.lockdownd_get_device_udid(static_cast<lockdownd_client_t>(lockdown), &udid.bytes), IDENTITY_STAGE);
    if (udid.bytes == nullptr) fail("The device reported no identifier.", IDENTITY_STAGE);
    // The text is copied into the returned string before Malloced frees it.
    return udid.bytes;
  }

  std::optional<plist::Value> metadata(void* lockdown) override {
    plist::Dictionary fields;
    // Each key is a separate lockdown request. One that fails throws and discards the values
    // already read, so a returned result holds all three keys.
    for (const char* key : {"ProductType", "ProductVersion", "BuildVersion"}) {
      fields.set(key, value(lockdown, key));
    }
    return plist::Value(std::move(fields));
  }

  NativeResult start_service(void* lockdown, const std::string& service, VoidCell& descriptor) override {
    return int64_t{f_.lockdownd_start_service(static_cast<lockdownd_client_t>(lockdown), service.c_str(),
                                              reinterpret_cast<lockdownd_service_descriptor_t*>(&descriptor.value))};
  }

  // The descriptor is only lent to the new client. It stays with the caller, who releases it
  // through free_service.
  NativeResult new_sb(void* device, void* descriptor, VoidCell& springboard) override {
    return int64_t{f_.sbservices_client_new(static_cast<idevice_t>(device),
                                            static_cast<lockdownd_service_descriptor_t>(descriptor),
                                            reinterpret_cast<sbservices_client_t*>(&springboard.value))};
  }

  plist::Data icon_state(void* springboard) override {
    OwnedPlist state(f_);
    // A steady clock is used so that a change to the system time during the wait cannot alter the
    // measured duration.
    const auto asked = std::chrono::steady_clock::now();
    int code = f_.sbservices_get_icon_state(static_cast<sbservices_client_t>(springboard), state.out(), "2");
    // An unknown error after 30 seconds is reported as the time-out, while one after 2 seconds
    // keeps its own code.
    if (code == SBSERVICES_E_UNKNOWN_ERROR && std::chrono::steady_clock::now() - asked >= SPRINGBOARD_RECEIVE_WAIT) {
      code = PROPERTY_LIST_SERVICE_E_RECEIVE_TIMEOUT;
    }
    check(code, ICON_STATE_STAGE);
    // The reply is converted under the converter's bounds and then written afresh as a binary
    // property list. Success with no node is refused by the converter.
    return encode(Converter(f_, ICON_STATE_STAGE).convert(state.get()), ICON_STATE_STAGE);
  }

  // Talks to the SpringBoard service through the generic property-list client: start the service,
  // connect, send one command, read one reply. Locals are destroyed in reverse order, so the
  // client is released before the descriptor it was made from. Keep the declarations in this
  // order.
  plist::Value home_screen_metrics(void* device, void* lockdown) override {
    lockdownd_service_descriptor_t descriptor = nullptr;
    int code = f_.lockdownd_start_service(static_cast<lockdownd_client_t>(lockdown), SPRINGBOARD, &descriptor);
    // Ownership is taken before the code is checked, because check throws and a descriptor
    // returned alongside an error would otherwise leak.
    std::unique_ptr<void, std::function<void(void*)>> ownedDescriptor(descriptor, [this](void* d) {
      f_.lockdownd_service_descriptor_free(static_cast<lockdownd_service_descriptor_t>(d));
    });
    check(code, METRICS_CLIENT_STAGE);
    if (descriptor == nullptr) fail("The metrics service returned no descriptor.", METRICS_CLIENT_STAGE);
    property_list_service_client_t client = nullptr;
    code = f_.property_list_service_client_new(static_cast<idevice_t>(device), descriptor, &client);
    std::unique_ptr<void, std::function<void(void*)>> ownedClient(client, [this](void* c) {
      f_.property_list_service_client_free(static_cast<property_list_service_client_t>(c));
    });
    check(code, METRICS_CLIENT_STAGE);
    if (client == nullptr) fail("The metrics client returned no handle.", METRICS_CLIENT_STAGE);

    OwnedPlist request(f_, f_.plist_new_dict());
    plist_t command = f_.plist_new_string("getHomeScreenIconMetrics");
    if (request.get() == nullptr || command == nullptr) {
      // The command string has no owner until it is put into the dictionary, so it is freed by
      // hand here. The dictionary is freed by OwnedPlist.
      if (command) f_.plist_free(command);
      fail("The metrics request could not be encoded.", METRICS_ENCODING_STAGE);
    }
    // From here the dictionary owns the command string. Freeing the request frees both, so the
    // string must not be freed separately.
    f_.plist_dict_set_item(request.get(), "command", command);
    check(f_.property_list_service_send_binary_plist(client, request.get()), METRICS_SEND_STAGE);
    OwnedPlist response(f_);
    check(f_.property_list_service_receive_plist(client, response.out()), METRICS_RECEIVE_STAGE);
    return Converter(f_, METRICS_RECEIVE_STAGE).convert(response.get());
  }

  std::optional<plist::Data> icon_png(void* springboard, const std::string& bundleIdentifier) override {
    Malloced png;
    uint64_t size = 0;
    check(f_.sbservices_get_icon_pngdata(static_cast<sbservices_client_t>(springboard), bundleIdentifier.c_str(),
                                         &png.bytes, &size),
          ICON_STAGE);
    // A successful call without image bytes means the app has no icon to give. That is an empty
    // result, not a failure.
    if (png.bytes == nullptr || size == 0) return std::nullopt;
    // An icon of exactly 8,388,608 bytes is still accepted. The test comes before the copy, so a
    // larger one is not duplicated in memory.
    if (size > static_cast<uint64_t>(MAX_PAYLOAD_BYTES)) fail("An app icon is over the payload limit.", ICON_STAGE);
    const auto* begin = reinterpret_cast<const uint8_t*>(png.bytes);
    return plist::Data(begin, begin + size);
  }

  // Follows the same pattern as home_screen_metrics: each native object gets an owner as soon as
  // it is returned, and only then are its code and its pointer checked. The stage changes with
  // each step, so an error tells how far the inventory got.
  plist::Value browse_installed_apps(void* device, void* lockdown) override {
    lockdownd_service_descriptor_t descriptor = nullptr;
    int code = f_.lockdownd_start_service(static_cast<lockdownd_client_t>(lockdown), INSTALLATION_PROXY, &descriptor);
    std::unique_ptr<void, std::function<void(void*)>> ownedDescriptor(descriptor, [this](void* d) {
      f_.lockdownd_service_descriptor_free(static_cast<lockdownd_service_descriptor_t>(d));
    });
    check(code, PROXY_SERVICE_STAGE);
    if (descriptor == nullptr) fail("The installation proxy returned no descriptor.", PROXY_SERVICE_STAGE);
    instproxy_client_t client = nullptr;
    code = f_.instproxy_client_new(static_cast<idevice_t>(device), descriptor, &client);
    std::unique_ptr<void, std::function<void(void*)>> ownedClient(
        client, [this](void* c) { f_.instproxy_client_free(static_cast<instproxy_client_t>(c)); });
    check(code, PROXY_CLIENT_STAGE);
    if (client == nullptr) fail("The installation proxy client returned no handle.", PROXY_CLIENT_STAGE);

    plist_t options = f_.instproxy_client_options_new();
    if (options == nullptr) fail("The Browse request could not be encoded.", INVENTORY_ENCODING_STAGE);
    std::unique_ptr<void, std::function<void(void*)>> ownedOptions(
        options, [this](void* o) { f_.instproxy_client_options_free(o); });
    // "Any" asks for system apps as well as the user's. The null ends the variable argument list;
    // without it the library would read on past the last argument.
    f_.instproxy_client_options_add(options, "ApplicationType", "Any", nullptr);
    OwnedPlist result(f_);
    check(f_.instproxy_browse(client, options, result.out()), BROWSE_STAGE);
    if (result.get() == nullptr) fail("Browse returned no inventory.", BROWSE_STAGE);
    return Converter(f_, BROWSE_STAGE).convert(result.get());
  }

  const NativeLibrary& plist_library() override { return plist_; }
  const NativeLibrary& device_library() override { return device_; }

  // Looks up a function by name and wraps it so that its arguments are checked on each call. Two
  // signatures are supported: text, length and out-cell for the two plist parsers, and two
  // pointers for other functions, both with an integer result. Misuse throws
  // std::invalid_argument, not TransportError. The wrapper captures just the function pointer, so
  // it does not refer to this object.
  BoundFunction bind(const NativeLibrary& library, const std::string& name, const std::vector<NativeType>& arguments,
                     NativeType result) override {
    // Libraries are recognised by handle, not by name, so a NativeLibrary from another source is
    // refused unless it carries one of these two handles.
    if (library.handle != plist_.handle && library.handle != device_.handle) {
      throw std::invalid_argument("not a library of this binding object");
    }
    void* found = dlsym(library.handle, name.c_str());
    if (found == nullptr) throw std::invalid_argument("no such native function");
    if (arguments == std::vector<NativeType>{NativeType::CHAR, NativeType::U32, NativeType::OUT} &&
        result == NativeType::INT) {
      // The installed libplist's parsers return nothing: each is called as such and reports
      // 0; whether the cell was filled decides.
      if (library.handle != plist_.handle || (name != "plist_from_xml" && name != "plist_from_bin")) {
        throw std::invalid_argument("unsupported native signature");
      }
      // Both parsers are called through one pointer type, which is valid only while their
      // declarations are identical.
      static_assert(std::is_same_v<decltype(&::plist_from_xml), decltype(&::plist_from_bin)>);
      auto parse = reinterpret_cast<decltype(&::plist_from_bin)>(found);
      return [parse](const std::vector<NativeArgument>& args) -> NativeResult {
        const std::string* xml = args.size() == 3 ? std::get_if<std::string>(&args[0]) : nullptr;
        const uint32_t* length = args.size() == 3 ? std::get_if<uint32_t>(&args[1]) : nullptr;
        VoidCell* const* out = args.size() == 3 ? std::get_if<VoidCell*>(&args[2]) : nullptr;
        // The length may be shorter than the text but not longer, since the parser would read past
        // the end: a 5-byte string allows 0 to 5. The cell pointer itself must not be null either.
        if (!xml || !length || !out || !*out || *length > xml->size()) {
          throw std::invalid_argument("arguments do not match the bound types");
        }
        parse(xml->data(), *length, reinterpret_cast<plist_t*>(&(*out)->value));
        return int64_t{0};
      };
    }
    if (arguments == std::vector<NativeType>{NativeType::VOID, NativeType::VOID} && result == NativeType::INT) {
      // dlsym carries no type information, so the caller must name a function that really takes
      // two pointers and returns int.
      auto call = reinterpret_cast<int (*)(void*, void*)>(found);
      return [call](const std::vector<NativeArgument>& args) -> NativeResult {
        void* const* first = args.size() == 2 ? std::get_if<void*>(&args[0]) : nullptr;
        void* const* second = args.size() == 2 ? std::get_if<void*>(&args[1]) : nullptr;
        // This tests whether each argument holds a pointer at all. A null pointer value passes and
        // reaches the native function.
        if (!first || !second) throw std::invalid_argument("arguments do not match the bound types");
        return int64_t{call(*first, *second)};
      };
    }
    throw std::invalid_argument("unsupported native signature");
  }

  void plist_free(VoidCell& parsed) override { f_.plist_free(parsed.value); }

  // The release methods leave the cell's value unchanged, so a cell must go through its release
  // only once.
  NativeResult free_sb(VoidCell& cell) override {
    return int64_t{f_.sbservices_client_free(static_cast<sbservices_client_t>(cell.value))};
  }
  NativeResult free_service(VoidCell& cell) override {
    return int64_t{f_.lockdownd_service_descriptor_free(static_cast<lockdownd_service_descriptor_t>(cell.value))};
  }
  NativeResult free_lockdown(VoidCell& cell) override {
    return int64_t{f_.lockdownd_client_free(static_cast<lockdownd_client_t>(cell.value))};
  }
  NativeResult free_device(VoidCell& cell) override {
    return int64_t{f_.idevice_free(static_cast<idevice_t>(cell.value))};
  }
  NativeResult free(VoidCell& cell) override {
    std::free(cell.value);
    // std::free reports no outcome, so the result is the empty alternative and not a code of 0.
    return std::monostate{};
  }
  // A null argument flushes all of the C library's output streams. release_handles does this last,
  // so text the libraries buffered leaves before converse_then_release ends the muting.
  void flush() override { std::fflush(nullptr); }

 private:
  // The host identifier of usbmuxd's pairing record for `udid`; none when there is no
  // readable record with one (`code` gets usbmuxd's result).
  std::optional<std::string> pairing_host_id(const std::string& udid, int* code = nullptr) {
    Malloced record;
    uint32_t size = 0;
    int result = f_.usbmuxd_read_pair_record(udid.c_str(), &record.bytes, &size);
    // Stored before the first return, so the caller can tell a failed read from a record that was
    // read but is unusable.
    if (code) *code = result;
    if (result < 0 || record.bytes == nullptr || size == 0 || size > static_cast<uint64_t>(MAX_PAYLOAD_BYTES)) {
      return std::nullopt;
    }
    plist::Value parsed;
    try {
      parsed = decode_bounded_plist({reinterpret_cast<const uint8_t*>(record.bytes), size});
    } catch (const TransportError&) {
      // An undecodable record is treated like one without a host identifier. Exceptions of other
      // types pass through to the caller.
      return std::nullopt;
    }
    const plist::Dictionary* fields = parsed.asDictionary();
    const plist::Value* hostId = fields ? fields->find("HostID") : nullptr;
    // The tests run from left to right, each relying on the one before. An empty HostID counts as
    // missing.
    if (hostId == nullptr || hostId->asString() == nullptr || hostId->asString()->empty()) return std::nullopt;
    return *hostId->asString();
  }

  // One lockdown value, converted.
  plist::Value value(void* lockdown, const char* key) {
    OwnedPlist node(f_);
    // A null domain asks lockdown for its global values. A failed request throws at the identity
    // stage, so the conversion below sees only the result of a successful call.
    check(f_.lockdownd_get_value(static_cast<lockdownd_client_t>(lockdown), nullptr, key, node.out()), IDENTITY_STAGE);
    return Converter(f_, IDENTITY_STAGE).convert(node.get());
  }

  static plist::Data encode(const plist::Value& value, const char* stage) {
    try {
      // Whatever standard exception the writer throws is replaced by a TransportError, so the
      // failure carries the caller's stage. fail does not return, so that path needs no value.
      return plist::writeBinary(value);
    } catch (const std::exception&) {
      fail("A device value could not be serialised.", stage);
    }
  }

  // The libraries stay loaded for the life of the process: bound functions may outlive
  // this object.
  NativeLibrary plist_;
  // Kept as a bare handle because no accessor hands it out: bind accepts only the other two
  // libraries.
  void* usbmuxd_;
  NativeLibrary device_;
  // Must stay last: members are initialised in declaration order, and the lookups need the three
  // handles above.
  Functions f_;
};

}  // namespace

// Reports failure by throwing and does not return null, so a library that fails to load keeps its
// own message instead of the one bound_native gives for an empty result.
std::unique_ptr<NativeBridge> make_native(const NativePaths& paths) { return std::make_unique<RealNative>(paths); }

}  // namespace tessaloom::transport::detail
