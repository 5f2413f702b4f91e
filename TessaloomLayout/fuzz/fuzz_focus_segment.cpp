// Segment files: any bytes decode without failing, and every record kept lies inside the
// file and satisfies the payload rules.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "TessaloomLayout/activity/FocusSegmentDecoder.h"

using namespace tessaloom::activity;

// Decodes the input once as file 1, then checks status, counters and records in turn. Nothing is
// caught here, so an exception from the decoder ends the run just as an abort does.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const BiomeFocusDecodeResult result = BiomeFocusDecoder::decodeSegment(std::span<const uint8_t>(data, size), 1);
  static constexpr std::string_view kStatuses[] = {
      BiomeFocusDecoder::kStatusDecoded,          BiomeFocusDecoder::kStatusInvalidCRC,
      BiomeFocusDecoder::kStatusMalformedRecords, BiomeFocusDecoder::kStatusIncompleteRecords,
      BiomeFocusDecoder::kStatusMalformedSegment, BiomeFocusDecoder::kStatusTruncatedSegment,
      BiomeFocusDecoder::kStatusBudgetExceeded,   BiomeFocusDecoder::kStatusUnsupportedFormat,
  };
  // Statuses are compared by content, so one missing from the list above aborts even when the
  // decode is otherwise sound.
  bool known = false;
  for (std::string_view s : kStatuses) known = known || s == result.status;
  if (!known) std::abort();
  if (result.bytesConsumed < 0 || static_cast<uint64_t>(result.bytesConsumed) > size) std::abort();
  if (result.deletedRecordCount < 0 || result.incompleteRecordCount < 0 || result.malformedRecordCount < 0 ||
      result.invalidCRCCount < 0) {
    std::abort();
  }
  for (const BiomeDecodedFocusRecord& r : result.records) {
    // The file index must echo the 1 passed to the decoder. An offset equal to the size still
    // passes.
    if (r.offset < 8 || static_cast<uint64_t>(r.offset) > size || r.fileIndex != 1 || r.state != 1) std::abort();
    if (!std::isfinite(r.rawCFAbsoluteTime) || r.bundleIdentifier.empty() || r.bundleIdentifier.size() > 255) {
      std::abort();
    }
    for (char c : r.bundleIdentifier) {
      // Printable ASCII without the space: 0x20 and 0x7F both abort.
      if (static_cast<uint8_t>(c) < 0x21 || static_cast<uint8_t>(c) > 0x7E) std::abort();
    }
    // The flag and the optional must agree, and a value that is present may not exceed 1.
    if (r.foregroundFieldPresent != r.foreground.has_value() || (r.foreground && *r.foreground > 1)) std::abort();
  }
  (void)encodeJson(result);
  return 0;
}
