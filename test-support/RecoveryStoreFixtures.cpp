/*
 * Builds recovery-store inputs from the bottom up: an identity and two small property lists make a
 * device state, a state makes a snapshot, and a temporary root gives the store its place on disk.
 * Paths below the root are computed here, not created. Apart from the snapshot IDs and the
 * temporary folder, equal arguments give equal values.
 */
#include "test-support/RecoveryStoreFixtures.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <system_error>

#include "platform/plist/PlistCodec.h"

namespace tessaloom::testing {

using plist::Dictionary;
using plist::Value;

model::DeviceLayoutIdentity recoveryIdentity(const std::string& identifier) {
  return {identifier, "iPhone14,5", "17.5", "21F79"};
}

model::Bytes propertyListBytes(const std::string& marker) {
  return model::Bytes(plist::writeBinary(Value(Dictionary{{"marker", Value(marker)}})));
}

// The 64 bytes leave room for the list's own framing, so a request for 1000 puts 936 bytes into
// the data value. A request of 64 or less gets one data byte, which keeps the unsigned subtraction
// from wrapping round.
model::Bytes propertyListOfSize(size_t bytes) {
  const size_t overhead = 64;
  plist::Data data(bytes > overhead ? bytes - overhead : 1, 0x5A);
  return model::Bytes(plist::writeBinary(Value(Dictionary{{"blob", Value(std::move(data))}})));
}

model::DeviceLayoutState recoveryState(const model::DeviceLayoutIdentity& identity, double observedAt) {
  return {identity, propertyListBytes("icon state"), propertyListBytes("metrics"), observedAt};
}

stores::LayoutRecoverySnapshot recoverySnapshot(const model::DeviceLayoutState& state,
                                                std::optional<stores::LayoutRecoverySnapshotPurpose> purpose,
                                                double createdAt) {
  return {crypto::Uuid::random(), createdAt, state, purpose, std::nullopt, std::nullopt};
}

// The initialisers rely on the order in which the members are declared: the temporary folder must
// exist before canonical can resolve it, and path_ is built from the resolved folder_.
RecoveryStoreRoot::RecoveryStoreRoot()
    : folder_(std::filesystem::canonical(temp_.path())), path_(folder_ / "Recovery") {}

std::filesystem::path RecoveryStoreRoot::deviceDirectory(const model::DeviceLayoutIdentity& identity) const {
  return path_ / model::deviceNamespace(identity);
}

void ageFile(const std::filesystem::path& path, long seconds) {
  const timespec past{::time(nullptr) - seconds, 0};
  const timespec times[2] = {past, past};
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    throw std::system_error(errno, std::generic_category(), "utimensat " + path.string());
  }
}

}  // namespace tessaloom::testing
