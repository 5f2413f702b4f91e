// Feeds arbitrary bytes to the XML property-list reader. Anything it accepts must write
// back as XML and read again to an equal value: the reader only yields strings XML can
// carry and dates in whole seconds, so nothing is lost on the way.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/plist/PlistCodec.h"

using namespace tessaloom::plist;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Value value;
  try {
    value = readXml({data, size});
  } catch (const PlistError&) {
    return 0;
  }

  std::vector<uint8_t> xml;
  try {
    xml = writeXml(value);
  } catch (const PlistError& e) {
    std::fprintf(stderr, "writeXml refused a value readXml accepted: %s\n", e.what());
    std::abort();
  }

  // The written form is larger than the input (indentation), so only its size is freed.
  ReadLimits limits;
  limits.maxBytes = std::numeric_limits<size_t>::max();
  Value again;
  try {
    again = readXml(xml, limits);
  } catch (const PlistError& e) {
    std::fprintf(stderr, "readXml refused writeXml's output: %s\n", e.what());
    std::abort();
  }
  if (!(again == value)) {
    std::fprintf(stderr, "value changed on an XML round trip\n");
    std::abort();
  }
  return 0;
}
