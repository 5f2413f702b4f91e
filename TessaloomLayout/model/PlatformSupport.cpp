/*
 * Compares dotted version texts as lists of integers and turns the outcome into messages for the
 * user, or none when there is nothing to say. Splitting and number reading are shared by two
 * routes: compareVersions looks at every component, majorVersion only at the first.
 * unsupportedOSMessage and macOSSatisfies take the full comparison, whereas applyMinimumOSMessage
 * and untestedIOSMessage go by the major number, so a minor update affects only the former pair.
 * Malformed text is not an error; it reads as 0.
 */
#include "TessaloomLayout/model/PlatformSupport.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace tessaloom::model::PlatformSupport {

namespace {

// Pieces between the dots, empty pieces dropped ("27..1" gives "27" and "1").
std::vector<std::string_view> versionPieces(std::string_view version) {
  // The pieces are views into `version` and must not outlive its text.
  std::vector<std::string_view> pieces;
  size_t start = 0;
  // Runs once more when start equals the size, which handles a trailing dot; the last step then
  // moves start past the end.
  while (start <= version.size()) {
    size_t dot = version.find('.', start);
    if (dot == std::string_view::npos) dot = version.size();
    if (dot > start) pieces.push_back(version.substr(start, dot - start));
    start = dot + 1;
  }
  return pieces;
}

// An optional "+" or "-" followed by decimal digits only, within the range of int64_t.
std::optional<int64_t> readInteger(std::string_view piece) {
  bool negative = false;
  if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
    negative = piece.front() == '-';
    piece.remove_prefix(1);
  }
  if (piece.empty() || !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // Read as unsigned so that the most negative value is accepted and everything beyond
  // either end is refused.
  uint64_t magnitude = 0;
  // Digits alone can still exceed uint64_t; from_chars reports that as an error, and the piece is
  // refused.
  const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), magnitude);
  if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  constexpr uint64_t kMaxPositive = static_cast<uint64_t>(INT64_MAX);
  if (negative) {
    if (magnitude > kMaxPositive + 1) return std::nullopt;
    // The magnitude of INT64_MIN has no positive int64_t counterpart to negate, so it is returned
    // directly.
    return magnitude == kMaxPositive + 1 ? INT64_MIN : -static_cast<int64_t>(magnitude);
  }
  if (magnitude > kMaxPositive) return std::nullopt;
  return static_cast<int64_t>(magnitude);
}

std::vector<int64_t> versionComponents(std::string_view version) {
  std::vector<int64_t> components;
  // An unreadable piece keeps its place as 0, so later ones do not shift: "27.x.3" gives 27, 0, 3.
  for (std::string_view piece : versionPieces(version)) components.push_back(readInteger(piece).value_or(0));
  return components;
}

// Each phrase completes "Tessaloom couldn't ..." in unsupportedOSMessage, so it starts with a bare
// verb.
std::string_view phrase(Operation operation) {
  switch (operation) {
    case Operation::read: return "read this iPhone";
    case Operation::sync: return "sync activity from this iPhone";
    case Operation::apply: return "apply your layout on this iPhone";
  }
  return "";
}

}  // namespace

int64_t majorVersion(std::string_view version) {
  // Empty pieces are already dropped, so ".5" has major version 5.
  const std::vector<std::string_view> pieces = versionPieces(version);
  if (pieces.empty()) return 0;
  return readInteger(pieces.front()).value_or(0);
}

std::strong_ordering compareVersions(std::string_view a, std::string_view b) {
  const std::vector<int64_t> left = versionComponents(a);
  const std::vector<int64_t> right = versionComponents(b);
  for (size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
    // The shorter version is padded with zeros, so "27.1" equals "27.1.0". Components compare as
    // numbers, which puts "27.10" after "27.9".
    const int64_t l = i < left.size() ? left[i] : 0;
    const int64_t r = i < right.size() ? right[i] : 0;
    if (l != r) return l <=> r;
  }
  return std::strong_ordering::equal;
}

std::optional<std::string> unsupportedOSMessage(Operation operation, std::string_view iosVersion) {
  // Only an equal version passes without a message. A newer one points to an app update, an older
  // one to an iPhone update.
  const std::strong_ordering order = compareVersions(iosVersion, kReferenceIOSVersion);
  if (order == std::strong_ordering::equal) return std::nullopt;
  if (order == std::strong_ordering::greater) {
    return "Tessaloom doesn't support iOS " + std::string(iosVersion) + " yet. Check for a Tessaloom update.";
  }
  return "Tessaloom couldn't " + std::string(phrase(operation)) + " on iOS " + std::string(iosVersion) +
         ". Update your iPhone to iOS " + std::string(kReferenceIOSVersion) + " or later, then try again.";
}

std::optional<std::string> applyMinimumOSMessage(std::string_view iosVersion) {
  const int64_t minimum = majorVersion(kReferenceIOSVersion);
  // With a reference of "27.1", a phone on "27.0" would pass, since minor numbers are ignored and
  // the message names only the major one.
  if (majorVersion(iosVersion) >= minimum) return std::nullopt;
  return "To apply layouts, update your iPhone to iOS " + std::to_string(minimum) + " or later.";
}

std::optional<std::string> untestedIOSMessage(std::string_view iosVersion) {
  if (majorVersion(iosVersion) <= majorVersion(kReferenceIOSVersion)) return std::nullopt;
  return "Tessaloom hasn't been tested on iOS " + std::string(iosVersion) + " yet.";
}

bool macOSSatisfies(std::string_view minimum, const SystemVersion& current) {
  const std::string joined = std::to_string(current.majorVersion) + "." + std::to_string(current.minorVersion) + "." +
                             std::to_string(current.patchVersion);
  // Equality satisfies the minimum: 26.1.0 meets "26.1" through zero padding.
  return compareVersions(joined, minimum) != std::strong_ordering::less;
}

// Makes no check itself; macOSSatisfies decides whether the minimum is met. The minimum appears in
// the text exactly as passed.
std::string macOSRequirementMessage(std::string_view minimum) {
  return "Tessaloom needs system version " + std::string(minimum) +
         " or later. Update your system, then open Tessaloom again.";
}

}  // namespace tessaloom::model::PlatformSupport
