// Apply requests of the default app-only profile, valid as built: a device, a baseline
// Home state, an expected state that moves apps across Home pages past a folder and
// false padding, metrics, the installed-app inventory of those apps and the modern
// payload of the expected state with canonical page UUIDs and app pins. Every part is
// exposed, so a test can change one and build the request again.
//
// The same request serves the simulated phone and the device emulator: give the device
// of the backend the run talks to (`simulatedPhoneDevice()`, the default, or
// `emulatorDevice()`) and build the backend's Home state, metrics and inventory from
// the parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/plist/PlistValue.h"

namespace tessaloom::testing {

// The identity a request is made for.
struct ApplyRequestDevice {
  std::string identifier;
  std::string model;
  std::string osVersion;
  std::string osBuild;
};

// SimulatedPhone's sound phone: "00008110-000A1B2C3D4E5F60", "iPhone15,2", "27.0.1",
// "24A100".
ApplyRequestDevice simulatedPhoneDevice();
// The device emulator's default phone (ScenarioBuilder): "00008150-000A1B2C3D4E5F60",
// "iPhone18,1", "27.0.1", "25A101".
ApplyRequestDevice emulatorDevice();

// The request's "device" dictionary: "identifier", "model", "osVersion", "osBuild".
plist::Dictionary applyDeviceDictionary(const ApplyRequestDevice& device);

// A plain app record as the phone returns it: display and bundle identifier `id`,
// bundle version "1.0" and the display name.
plist::Value applyAppRecord(const std::string& id, const std::string& name);

// The baseline: a Dock of four apps (phone, mail, messages, browser); page 1 with notes,
// maps, the folder "Tools" (calc, clock), false and photos; page 2 with music, camera,
// false and weather.
plist::Value applyBaselineState();
// The expected state: the same Dock; page 1 music, maps, the folder, false, notes;
// page 2 photos, camera, false, weather. Notes and music trade pages, photos moves
// from page 1 to page 2, and the folder and padding stay in place on each page.
plist::Value applyExpectedState();
// SpringBoard metrics: 15 pages, 6 rows, 4 columns, a Dock of 4.
plist::Value applyMetrics();
// One installed-app record (InventoryFixtures' makeInventoryRecord) for every app of
// the baseline, folder children included, in Home order.
plist::Value applyInventory();

// The canonical lower-case UUID of Home page `page` (counted from 0).
std::string applyPageUUID(size_t page);

// The modern form of a Home state as the setter takes it: "buttonBar" and "iconLists",
// plain app records reduced to their identifier, folders copied with their children
// converted, false and other records kept.
plist::Dictionary modernFormOf(const plist::Value& state);

// Pins of one Home page (counted from 0): app identifier to cell index.
struct ApplyPagePins {
  size_t page = 0;
  std::vector<std::pair<std::string, int64_t>> pins;
};
// Music at cell 0 and maps at cell 1 of page 1 (index 0).
std::vector<ApplyPagePins> defaultApplyPins();

// The modern payload of `expected`: its modern form, "listUniqueIdentifiers" of
// `applyPageUUID` per page and "listMetadata" with one entry per pinned page (a 6 x 4 grid).
plist::Dictionary makeModernPayload(const plist::Value& expected,
                                    const std::vector<ApplyPagePins>& pins = defaultApplyPins());

// What a request is made of; every part defaults to the values above.
struct ApplyRequestParts {
  ApplyRequestDevice device = simulatedPhoneDevice();
  plist::Value baseline = applyBaselineState();
  plist::Value expected = applyExpectedState();
  plist::Value metrics = applyMetrics();
  plist::Value inventory = applyInventory();
  plist::Value modern = plist::Value(makeModernPayload(applyExpectedState()));
};

// The ten keys of an app-only Apply request: schema 1, action "apply", both consents
// true, the device dictionary and the five payloads each as the data of its binary
// property list.
plist::Dictionary makeApplyRequest(const ApplyRequestParts& parts = {});

// The request file's bytes: the request as a binary property list.
std::vector<uint8_t> makeApplyRequestFile(const ApplyRequestParts& parts = {});

}  // namespace tessaloom::testing
