// How a layout was acquired, and what the phone reported while it was read. The
// import creates it; everything after reads it and checks against it before it trusts
// or writes anything.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/model/LayoutElements.h"
#include "TessaloomLayout/model/Shared.h"

namespace tessaloom::model {

inline constexpr const char* kSpringBoardSource = "SpringBoardServices";
inline constexpr const char* kSpringBoardFormatVersion = "2";
inline constexpr const char* kInventorySource = "installation-proxy-browse";

struct AcquisitionProvenance {
  std::string captureID;
  std::string source;
  std::string formatVersion;
  std::optional<double> capturedAt;  // seconds since 2001-01-01T00:00:00Z
  std::optional<std::string> deviceModel;
  std::optional<std::string> osVersion;
  std::optional<std::string> osBuild;
  Shared<std::vector<std::string>> observedPageOrder;
  Shared<std::map<std::string, std::vector<Item>>> observedItemsByPage;
  Shared<std::vector<Item>> observedDock;
  std::optional<Grid> reportedFolderGrid;
  Bytes reportedMetrics;
  Bytes captureMetadata;
  std::optional<Bytes> installedAppInventory;
  Shared<std::vector<std::string>> inventoryAppIDs;
  std::optional<bool> widgetAnchorsUnavailable;

  // Whether the capture belongs to the phone with this device identifier, by the
  // "UniqueDeviceID" of the capture metadata. Throws ApplyRecoveryError::invalidState
  // when the metadata is not a readable property list.
  bool matchesDeviceIdentifier(std::string_view identifier, bool requiringIdentifier) const;

  // Strings and bytes byte for byte, dates exactly, lists in order.
  bool operator==(const AcquisitionProvenance& other) const;
};

}  // namespace tessaloom::model
