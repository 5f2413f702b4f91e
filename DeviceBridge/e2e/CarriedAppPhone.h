// The phone of the end-to-end runs that read a Home Screen, carry one app to another page
// and apply the change: its Home state, the emulator's scenario of it, and a Home state as
// one readable line per list.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "WorkerRunSupport.h"

namespace tessaloom::e2e {

inline const std::vector<std::pair<const char*, const char*>> kCarriedPhoneApps = {
    {"com.example.phone", "Phone"},  {"com.example.notes", "Notes"}, {"com.example.maps", "Maps"},
    {"com.example.clock", "Clock"},  {"com.example.files", "Files"}, {"com.example.news", "News"},
    {"com.example.camera", "Camera"}};

// The phone's Home state: Phone in the Dock; Notes, Maps, Clock and the folder "Tools"
// (holding Files) on the first page; News and Camera on the second.
inline plist::Value carriedPhoneHomeState() {
  plist::Value folder(
      plist::Dictionary{{"listType", "folder"},
                        {"displayName", "Tools"},
                        {"iconLists", folderPages({plist::Array{homeApp("com.example.files", "Files")}})}});
  return plist::Value(
      plist::Array{plist::Array{homeApp("com.example.phone", "Phone")},
                   plist::Array{homeApp("com.example.notes", "Notes"), homeApp("com.example.maps", "Maps"),
                                homeApp("com.example.clock", "Clock"), folder},
                   plist::Array{homeApp("com.example.news", "News"), homeApp("com.example.camera", "Camera")}});
}

// The phone showing carriedPhoneHomeState(), every app of it installed, with the inventory
// fields a phone reports of each.
inline ScenarioBuilder carriedPhone() {
  plist::Array inventory;
  for (auto [id, name] : kCarriedPhoneApps) inventory.push_back(inventoryRecord(id, name, true));
  ScenarioBuilder phone;
  phone.iconState(carriedPhoneHomeState()).inventory(std::move(inventory));
  return phone;
}

// Each list of a Home state in list form as one line: the Dock, then each page, apps by
// bundle identifier and folders by name.
inline std::vector<std::string> homeScreenLines(const plist::Value& state) {
  std::vector<std::string> lines;
  const plist::Array* lists = state.asArray();
  if (!lists) return {"not a list-form state"};
  for (size_t index = 0; index < lists->size(); ++index) {
    std::string line = index == 0 ? "Dock:" : "page " + std::to_string(index) + ":";
    const plist::Array* entries = (*lists)[index].asArray();
    for (size_t entry = 0; entries && entry < entries->size(); ++entry) {
      const plist::Dictionary* record = (*entries)[entry].asDictionary();
      const plist::Value* folder = record ? record->find("listType") : nullptr;
      const plist::Value* name = record ? record->find(folder ? "displayName" : "bundleIdentifier") : nullptr;
      const std::string* shown = name ? name->asString() : nullptr;
      line += std::string(entry == 0 ? " " : ", ") + (folder ? "folder " : "") + (shown ? *shown : "?");
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace tessaloom::e2e
