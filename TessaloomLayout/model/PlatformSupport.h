// The one iOS version the system was built and tested against, the version comparisons
// made against it, and the sentences that explain a version mismatch to the owner.
// Everything here is a pure function of its arguments; the callers decide what to show.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessaloom::model::PlatformSupport {

// What the owner was trying to do; selects the verb phrase of the unsupported-version
// sentence.
enum class Operation { read, sync, apply };

// The reference iOS version. Its major number is both the minimum iOS for applying
// layouts and the highest major number that counts as tested.
inline constexpr std::string_view kReferenceIOSVersion = "27.0.1";

// The running system's version as three numbers.
struct SystemVersion {
  int64_t majorVersion = 0;
  int64_t minorVersion = 0;
  int64_t patchVersion = 0;
};

// The first "."-separated piece read as a base-10 integer (optional sign, digits only, no
// overflow); 0 when there is no piece or it does not read.
int64_t majorVersion(std::string_view version);

// Component by component, a missing or unreadable component counting as 0: less when a
// is older than b, equal when no component differs, greater when a is newer.
std::strong_ordering compareVersions(std::string_view a, std::string_view b);

// The sentence for a phone whose iOS version differs from the reference version; none when
// it equals it. The version text is inserted verbatim.
std::optional<std::string> unsupportedOSMessage(Operation operation, std::string_view iosVersion);

// None when the phone's major version is at least the reference major version.
std::optional<std::string> applyMinimumOSMessage(std::string_view iosVersion);

// None when the phone's major version is at most the reference major version.
std::optional<std::string> untestedIOSMessage(std::string_view iosVersion);

// Whether the running system (current) is at least `minimum`.
bool macOSSatisfies(std::string_view minimum, const SystemVersion& current);

std::string macOSRequirementMessage(std::string_view minimum);

}  // namespace tessaloom::model::PlatformSupport
