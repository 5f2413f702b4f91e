// Lays an older layout of a phone (a saved Read, or a draft carried over from an earlier
// run) over the current Read of the same phone and gives back a draft of the current
// Read. The draft keeps the older arrangement of pages, folders, Dock and App Bank as far
// as its items still exist, keeps the current Read's definitions of every app and
// widget, leaves unmatched hidden pages as they are, and puts every current app and
// widget it did not place into the App Bank. A pure computation on its two arguments.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "TessaloomLayout/model/Layout.h"
#include "platform/errors/DomainError.h"

namespace tessaloom::stores {

struct RecentReadRestoreReport {
  std::vector<std::string> addedApps;    // current apps the older layout lacks, in current order
  std::vector<std::string> removedApps;  // older apps the current Read lacks, in older order
  int64_t unplacedWidgets = 0;           // current widgets sent to the App Bank
  int64_t keptHiddenPages = 0;           // current hidden pages kept unchanged

  bool operator==(const RecentReadRestoreReport&) const = default;
};

enum class RecentReadRestoreErrorCase { differentIPhone, differentGrid, unknownItems, hiddenPage, invalid };

class RecentReadRestoreError : public DomainError<RecentReadRestoreErrorCase> {
 public:
  explicit RecentReadRestoreError(Case errorCase) noexcept : DomainError(errorCase) {}

  // The sentence shown to the owner.
  std::string_view description() const noexcept;
  const char* what() const noexcept override;

  bool operator==(const RecentReadRestoreError& other) const noexcept { return errorCase() == other.errorCase(); }
};

namespace RecentReadRestore {

struct Result {
  model::Layout layout;
  RecentReadRestoreReport report;
};

// Throws RecentReadRestoreError: `differentIPhone` when either layout is no Read of a
// phone or they come from different phones, `differentGrid` for another grid,
// `unknownItems` when the current Read holds items that cannot be placed, `hiddenPage`
// when the older layout has more hidden pages than the current Read, `invalid` when the
// result fails validation against the current Read.
Result restore(const model::Layout& older, const model::Layout& current);

}  // namespace RecentReadRestore

}  // namespace tessaloom::stores

template <>
struct std::hash<tessaloom::stores::RecentReadRestoreError> {
  size_t operator()(const tessaloom::stores::RecentReadRestoreError& error) const noexcept {
    return std::hash<int>{}(static_cast<int>(error.errorCase()));
  }
};
