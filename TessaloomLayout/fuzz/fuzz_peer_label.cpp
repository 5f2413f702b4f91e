// Peer label blobs: any bytes, read as a keyed archive and as the XML form of a UID
// reference, yield a label within its rules or nothing, and never fail.
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "TessaloomLayout/activity/PeerLabelDecoding.h"
#include "platform/text/UnicodeText.h"

using namespace tessaloom::activity;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::vector<uint8_t>> blobs = {std::vector<uint8_t>(data, data + size)};
  const auto label = PeerLabelDecoding::peerDisplayName(blobs, std::numeric_limits<uint64_t>::max());
  if (label) {
    if (label->empty() || label->size() > PeerLabelDecoding::kMaxLabelBytes) std::abort();
    if (tessaloom::text::hasControlCharacters(*label)) std::abort();
    if (tessaloom::text::trimWhitespaceAndNewlines(*label).size() != label->size()) std::abort();
  }
  const auto uid = PeerLabelDecoding::uidFromXML(std::span<const uint8_t>(data, size));
  if (uid && *uid >= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) std::abort();
  return 0;
}
