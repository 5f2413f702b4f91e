// Activity snapshot documents: any bytes either fail with the snapshot's validation
// error or decode to a valid snapshot whose encoding decodes and encodes to the same
// bytes (dates are written to the microsecond, so the first encoding may round).
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "TessaloomLayout/activity/PhoneActivitySnapshot.h"

using namespace tessaloom::activity;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PhoneActivitySnapshot snapshot;
  try {
    snapshot = PhoneActivitySnapshot::decode(std::span<const uint8_t>(data, size));
  } catch (const PhoneActivitySnapshot::ValidationError&) {
    return 0;
  }
  try {
    snapshot.validate();
  } catch (...) {
    std::abort();  // decode hands on only valid snapshots
  }
  // Text that is not UTF-8 cannot be written as JSON; everything else must round-trip.
  std::vector<uint8_t> encoded;
  try {
    encoded = snapshot.encode();
  } catch (const PhoneActivitySnapshot::ValidationError&) {
    std::abort();
  } catch (const std::exception&) {
    return 0;
  }
  if (PhoneActivitySnapshot::decode(std::span<const uint8_t>(encoded)).encode() != encoded) std::abort();
  return 0;
}
