// Validation of one full device read, driven from bytes. The first byte chooses what the
// rest is: the whole read envelope as a property list, one of its three payloads (the
// Home state, the metrics, the installed-app inventory) inside an otherwise valid
// envelope, or changes (bytes to exclusive-or in) to a valid envelope's binary form, so
// that reads close to valid ones are reached without seeds. The read action must answer with a response that keeps the
// envelope and adds the time of observation, or refuse with one of the worker's own errors; an observation of a read
// must equal itself unless the read holds keyed-archive references. Nothing may crash or exhaust the stack.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "DeviceBridge/gridcommit/entry/device_observation.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/state/state_basics.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/ReadEnvelopeFixtures.h"

using namespace tessaloom;

namespace {

const common::LibraryPaths kLibraries{{"imobiledevice", "/usr/lib/libimobiledevice-1.0.so.6"},
                                      {"usbmuxd", "/usr/lib/libusbmuxd-2.0.so.6"},
                                      {"plist", "/usr/lib/libplist-2.0.so.3"}};

bool holdsUid(const plist::Value& root) {
  std::vector<const plist::Value*> pending{&root};
  while (!pending.empty()) {
    const plist::Value* value = pending.back();
    pending.pop_back();
    if (value->isUid()) return true;
    if (const plist::Array* array = value->asArray()) {
      for (const plist::Value& element : *array) pending.push_back(&element);
    } else if (const plist::Dictionary* dictionary = value->asDictionary()) {
      for (const auto& entry : *dictionary) pending.push_back(&entry.second);
    }
  }
  return false;
}

// The text of a metadata entry, when the read carries one.
std::optional<std::string> metadataText(const plist::Value& result, const char* key) {
  const plist::Dictionary* envelope = result.asDictionary();
  const plist::Value* metadata = envelope ? envelope->find("metadata") : nullptr;
  const plist::Dictionary* fields = metadata ? metadata->asDictionary() : nullptr;
  const plist::Value* value = fields ? fields->find(key) : nullptr;
  if (value == nullptr || !value->isString()) return std::nullopt;
  return *value->asString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> rest(data + 1, size - 1);
  plist::Value result;
  switch (data[0] % 5) {
    case 0: try { result = gridcommit::detail::decode(rest, "fuzzed read envelope");
      } catch (const gridcommit::ApplyBridgeError&) {
        return 0;
      }
      break;
    case 4: {
      std::vector<uint8_t> bytes = plist::writeBinary(plist::Value(testing::makeReadEnvelope()));
      for (size_t i = 0; i < rest.size(); ++i) bytes[i % bytes.size()] ^= rest[i];
      try {
        result = gridcommit::detail::decode(std::span<const uint8_t>(bytes), "changed read envelope");
      } catch (const gridcommit::ApplyBridgeError&) {
        return 0;
      }
      break;
    }
    default: {
      static const char* const kPayloads[] = {"iconState", "metrics", "installedApps"};
      plist::Dictionary envelope = testing::makeReadEnvelope();
      envelope.set(kPayloads[data[0] % 5 - 1], plist::Value(plist::Data(rest.begin(), rest.end())));
      result = plist::Value(std::move(envelope));
    }
  }

  // The command line names the phone the read reports, where that is a usable identity,
  // so that the checks after the identity are reached.
  const std::string udid = metadataText(result, "UniqueDeviceID").value_or(testing::READ_UDID);
  const std::string model = metadataText(result, "ProductType").value_or(testing::READ_MODEL);
  const std::string osVersion = metadataText(result, "ProductVersion").value_or(testing::READ_OS_VERSION);
  plist::Dictionary response;
  try {
    response =
        gridcommit::read_action(udid, model, osVersion, kLibraries,
                                [&](const std::string&, const common::LibraryPaths&, int64_t, bool) { return result; });
  } catch (const gridcommit::ApplyBridgeError&) {
    return 0;
  } catch (const std::exception&) {
    std::abort();
  }

  // Accepted: the response is the envelope and the time of observation.
  const plist::Dictionary& envelope = *result.asDictionary();
  if (response.size() != envelope.size() + 1 || response.entries().back().first != "observedAtUTC") std::abort();
  for (size_t i = 0; i < envelope.size(); ++i) {
    if (!(response.entries()[i] == envelope.entries()[i])) std::abort();
  }
  plist::Dictionary device{{"identifier", plist::Value(udid)},
                           {"model", plist::Value(model)},
                           {"osVersion", plist::Value(osVersion)},
                           {"osBuild", *envelope.find("metadata")->asDictionary()->find("BuildVersion")}};
  const gridcommit::Observation observation = gridcommit::detail::validated_observation(result, device);
  if (!holdsUid(result) && !holdsUid(observation.state) && !holdsUid(observation.inventory) &&
      !holdsUid(plist::Value(observation.metrics))) {
    if (!gridcommit::detail::observations_equal(observation, observation, false)) std::abort();
    if (!gridcommit::detail::observations_equal(observation, observation, true)) std::abort();
  }
  return 0;
}
