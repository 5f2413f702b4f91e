/*
 * Turns the three enumerations of a write check into text and back. One table for each enumeration
 * serves both directions: rawValue indexes it with the enumerator's integer value, and fromRaw
 * searches it and casts the index found back to the enumerator.
 */
#include "TessaloomLayout/apply/LayoutWriteCheck.h"

#include <array>

namespace tessaloom::apply {

namespace {

// Each table follows the declaration order of its enumeration: Stage::receipt has the value 3 and
// kStages[3] is "receipt". Reordering only one side still compiles but gives wrong names.
constexpr std::array<std::string_view, 4> kPackedResults = {"notRun", "matched", "mismatched", "failed"};
constexpr std::array<std::string_view, 5> kStages = {"dispatch", "readback", "confirmation", "receipt", "complete"};
constexpr std::array<std::string_view, 11> kReasons = {
    "pending",
    "dispatchUncertain",
    "readbackFailed",
    "originalStatePersisted",
    "unexpectedState",
    "identityOrMetricsChanged",
    "confirmationChanged",
    "confirmationFailed",
    "interruptedAfterConfirmation",
    "receiptResolutionFailed",
    "verified",
};

template <class E, size_t N>
std::optional<E> lookup(const std::array<std::string_view, N>& names, std::string_view raw) {
  for (size_t i = 0; i < N; ++i) {
    if (names[i] == raw) return static_cast<E>(i);
  }
  return std::nullopt;
}

}  // namespace

std::string_view LayoutWriteCheck::rawValue(PackedResult value) {
  // at() checks the index, so a value cast from outside the enumeration throws std::out_of_range
  // instead of reading past the table.
  return kPackedResults.at(static_cast<size_t>(value));
}
std::string_view LayoutWriteCheck::rawValue(Stage value) { return kStages.at(static_cast<size_t>(value)); }
std::string_view LayoutWriteCheck::rawValue(Reason value) { return kReasons.at(static_cast<size_t>(value)); }

template <>
std::optional<LayoutWriteCheck::PackedResult> LayoutWriteCheck::fromRaw(std::string_view raw) {
  return lookup<PackedResult>(kPackedResults, raw);
}
template <>
std::optional<LayoutWriteCheck::Stage> LayoutWriteCheck::fromRaw(std::string_view raw) {
  return lookup<Stage>(kStages, raw);
}
template <>
std::optional<LayoutWriteCheck::Reason> LayoutWriteCheck::fromRaw(std::string_view raw) {
  return lookup<Reason>(kReasons, raw);
}

}  // namespace tessaloom::apply
