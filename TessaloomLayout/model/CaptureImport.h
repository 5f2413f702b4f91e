// The import of one capture envelope ("customization.plist"), as the read worker leaves
// it at the end of a Read: the icon state and metrics property lists, the capture
// metadata, the apps' icons and, optionally, the installed-app inventory.
//
// Nothing in the envelope is trusted: the file and its tree are bounded before any key
// is read, every key the import needs is checked, the icon state goes through the
// SpringBoard import, and an inventory is accepted only when its provenance is stated
// and the device identity is complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "TessaloomLayout/model/AppIcons.h"
#include "TessaloomLayout/model/InstalledAppInventory.h"
#include "TessaloomLayout/model/Layout.h"
#include "platform/errors/DomainError.h"

namespace tessaloom::model {

// What one Read produced.
struct ImportedCustomization {
  Layout layout;
  // One entry per app of the layout, keyed by app id.
  AppIconResults icons;
  // Absent when the envelope carried no inventory.
  std::optional<InstalledAppInventoryReport> inventory;

  bool operator==(const ImportedCustomization&) const = default;
};

// The envelope's own refusals. They carry no sentence for the owner: the reader of the
// capture words them. `what()` names the case, for logs only.
enum class CaptureImportErrorCase { invalidEnvelope, resourceLimit };

class CaptureImportError : public DomainError<CaptureImportErrorCase> {
 public:
  explicit CaptureImportError(Case errorCase) noexcept : DomainError(errorCase) {}

  const char* what() const noexcept override;

  bool operator==(const CaptureImportError& other) const noexcept { return errorCase() == other.errorCase(); }
};

// The case's name, e.g. "invalidEnvelope".
std::string_view caseName(CaptureImportError::Case errorCase) noexcept;

namespace SpringBoardCaptureImporter {

inline constexpr size_t kMaxEnvelopeBytes = 80 * 1024 * 1024;
inline constexpr size_t kMaxEnvelopeValues = 100'000;
inline constexpr size_t kMaxEnvelopeDepth = 32;
inline constexpr size_t kMaxIcons = 512;
inline constexpr size_t kMaxIconBytes = 8 * 1024 * 1024;
inline constexpr size_t kMaxTotalIconBytes = 64 * 1024 * 1024;
inline constexpr std::string_view kSupportedInventorySource = "installation-proxy-browse";

// Imports the envelope's bytes (binary or XML property list). Throws:
// - CaptureImportError: resourceLimit for an envelope that is empty or over 80 MiB,
//   whose tree holds more than 100,000 values or is nested deeper than 32, or whose
//   icons are more than 512, one over 8 MiB or over 64 MiB together; invalidEnvelope
//   for an unreadable envelope, a missing or ill-typed key, or inventory metadata that
//   does not state its source and the complete device identity;
// - SpringBoardImportError from the import of the icon state and metrics (a capture
//   whose widgets cannot be packed on the supported anchors is imported again without
//   them and its provenance says so);
// - InstalledAppInventoryImportError from the inventory, including
//   foreignLayout when its report was matched against another layout;
// - plist::PlistError when the metadata cannot be written as a binary property list.
ImportedCustomization importCapture(std::span<const uint8_t> envelope);

// The same with another maker of the inventory report in place of
// InstalledAppInventory::makeReport.
using InventoryReportMaker = std::function<InstalledAppInventoryReport(const Bytes& inventory, const Layout& layout)>;
ImportedCustomization importCapture(std::span<const uint8_t> envelope, const InventoryReportMaker& makeReport);

}  // namespace SpringBoardCaptureImporter

}  // namespace tessaloom::model

template <>
struct std::hash<tessaloom::model::CaptureImportError> {
  size_t operator()(const tessaloom::model::CaptureImportError& error) const noexcept {
    return std::hash<int>()(static_cast<int>(error.errorCase()));
  }
};
