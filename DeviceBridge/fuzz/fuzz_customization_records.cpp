// The read worker's two JSON records: the first byte picks the toolchain record (even) or
// the worker directory's source record (odd), the rest is the record's text. Every outcome
// is the record accepted or the worker's own configuration refusal; nothing else may
// escape or crash, and an accepted source record names only plain files with
// lower-case SHA-256 digests.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "DeviceBridge/customization/read_failure.h"
#include "DeviceBridge/customization/source_provenance.h"
#include "DeviceBridge/customization/toolchain_record.h"

namespace customization = tessaloom::customization;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    if ((data[0] & 1) == 0) {
      customization::detail::check_toolchain_record_bytes(text);
    } else {
      for (const auto& [name, digest] : customization::detail::parse_source_record(text)) {
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos || digest.size() != 64) {
          std::abort();
        }
      }
    }
  } catch (const customization::ReadFailure& failure) {
    if (failure.category() != customization::CATEGORY_CONFIGURATION) std::abort();
  }
  return 0;
}
