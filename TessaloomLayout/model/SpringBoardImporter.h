// Turns the phone's icon-state and Home Screen metrics property lists into the
// canonical Layout, stamped with its acquisition provenance.
//
// The import is strict: it bounds everything it reads, refuses any record it cannot
// classify unambiguously, keeps items it cannot interpret as opaque preserved items,
// and derives cells only from the phone's own item order. It is a pure function of
// its inputs: identical input gives an identical Layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "TessaloomLayout/model/Layout.h"
#include "platform/errors/DomainError.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::model {

// The capture facts carried into an import.
struct SpringBoardImportContext {
  std::string captureID;
  std::optional<double> capturedAt;  // seconds since 2001-01-01T00:00:00Z
  std::optional<std::string> deviceModel;
  std::optional<std::string> osVersion;
  std::optional<std::string> osBuild;

  // Throws SpringBoardImportError(invalidContext) when the capture id is blank or over
  // 256 UTF-8 bytes, the time is not finite, or a device fact is over 256 bytes.
  void validate() const;

  bool operator==(const SpringBoardImportContext&) const = default;
};

enum class SpringBoardImportErrorCase {
  qualifiedWidgetPackingUnavailable,  // carries the 1-based Home page number
  invalidContext,
  invalidPropertyList,
  resourceLimitExceeded,
  unsupportedPropertyListFormat,
  malformedShape,
  invalidMetrics,
  ambiguousDefinitions,
  unsupportedFolderChild,
  unsupportedDockItem,
  capacityExceeded,
};

class SpringBoardImportError : public DomainError<SpringBoardImportErrorCase> {
 public:
  // Every case but qualifiedWidgetPackingUnavailable.
  explicit SpringBoardImportError(Case errorCase);
  static SpringBoardImportError qualifiedWidgetPackingUnavailable(int64_t page);

  // The Home page (counted from 1) of qualifiedWidgetPackingUnavailable; 0 otherwise.
  int64_t page() const { return page_; }

  // The sentence shown to the owner.
  const std::string& description() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  // Same case and, for qualifiedWidgetPackingUnavailable, the same page.
  bool operator==(const SpringBoardImportError& other) const {
    return errorCase() == other.errorCase() && page_ == other.page_;
  }

 private:
  SpringBoardImportError(Case errorCase, int64_t page);

  int64_t page_ = 0;
  std::string description_;
};

namespace SpringBoardImporter {

inline constexpr size_t kIconStateByteLimit = 8 * 1024 * 1024;
inline constexpr size_t kMetricsByteLimit = 1024 * 1024;

// What the metrics report: the Home Screen page grid, the Dock's capacity and, when
// the phone reported one, the folder page grid.
struct Limits {
  Grid grid;
  int64_t dockCapacity = 0;
  std::optional<Grid> folderGrid;

  bool operator==(const Limits&) const = default;
};

// The whole import. Throws SpringBoardImportError.
Layout importLayout(std::span<const uint8_t> iconState, std::span<const uint8_t> metrics,
                    const SpringBoardImportContext& context, bool allowQualifiedWidgetAnchors);

// Reads a binary or XML property list of at most `byteLimit` bytes and checks the
// bounds of its whole tree (100,000 values and entries, depth 32, strings and keys of
// 32,768 bytes). Throws SpringBoardImportError.
plist::Value decodePropertyList(std::span<const uint8_t> data, size_t byteLimit);

// The metrics a capture reported, read under the same bounds (kMetricsByteLimit); none
// when they are empty, unreadable or not a dictionary. Never throws.
std::optional<plist::Value> readMetricsDictionary(std::span<const uint8_t> metrics);

// Reads the grid, Dock capacity and folder grid from decoded metrics. Throws
// SpringBoardImportError(invalidMetrics).
Limits parseMetrics(const plist::Value& metrics);

// True exactly for "small" with 2 × 2, "medium" with 4 × 2 and "large" with 4 × 4.
bool widgetSpanMatchesReportedSize(int64_t width, int64_t height, const std::optional<std::string>& reportedSize);

}  // namespace SpringBoardImporter

}  // namespace tessaloom::model
