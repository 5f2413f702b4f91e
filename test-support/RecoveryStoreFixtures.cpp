#include "test-support/RecoveryStoreFixtures.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <system_error>

#include "platform/plist/PlistCodec.h"

namespace tessaloom::testing {

using plist::Dictionary;
using plist::Value;

stores::DeviceLayoutIdentity recoveryIdentity(const std::string& identifier) {
  return {identifier, "iPhone14,5", "17.5", "21F79"};
}

layout::Bytes propertyListBytes(const std::string& marker) {
  return layout::Bytes(plist::writeBinary(Value(Dictionary{{"marker", Value(marker)}})));
}

layout::Bytes propertyListOfSize(size_t bytes) {
  const size_t overhead = 64;
  plist::Data data(bytes > overhead ? bytes - overhead : 1, 0x5A);
  return layout::Bytes(plist::writeBinary(Value(Dictionary{{"blob", Value(std::move(data))}})));
}

stores::DeviceLayoutState recoveryState(const stores::DeviceLayoutIdentity& identity, double observedAt) {
  return {identity, propertyListBytes("icon state"), propertyListBytes("metrics"), observedAt};
}

stores::LayoutRecoverySnapshot recoverySnapshot(const stores::DeviceLayoutState& state,
                                                std::optional<stores::LayoutRecoverySnapshotPurpose> purpose,
                                                double createdAt) {
  return {crypto::Uuid::random(), createdAt, state, purpose, std::nullopt, std::nullopt};
}

RecoveryStoreRoot::RecoveryStoreRoot()
    : folder_(std::filesystem::canonical(temp_.path())), path_(folder_ / "Recovery") {}

std::filesystem::path RecoveryStoreRoot::deviceDirectory(const stores::DeviceLayoutIdentity& identity) const {
  return path_ / stores::deviceNamespace(identity);
}

void ageFile(const std::filesystem::path& path, long seconds) {
  const timespec past{::time(nullptr) - seconds, 0};
  const timespec times[2] = {past, past};
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    throw std::system_error(errno, std::generic_category(), "utimensat " + path.string());
  }
}

}  // namespace tessaloom::testing
