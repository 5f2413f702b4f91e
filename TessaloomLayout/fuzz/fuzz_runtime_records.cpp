// The packaged runtime's three records: any bytes either fail to decode or decode to a
// record that its writer writes back to the same record, and nothing else happens.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "TessaloomLayout/reading/CustomerRuntimeRecords.h"

using namespace tessaloom::reading;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto receipt = decodeRuntimeReceipt(bytes)) {
    if (decodeRuntimeReceipt(encodeRuntimeReceipt(*receipt)) != receipt) std::abort();
  }
  if (auto source = decodeWorkerSourceRecord(bytes)) {
    if (decodeWorkerSourceRecord(encodeWorkerSourceRecord(*source)) != source) std::abort();
  }
  if (auto toolchain = decodeReadToolchainRecord(bytes)) {
    if (decodeReadToolchainRecord(encodeReadToolchainRecord(*toolchain)) != toolchain) std::abort();
  }
  return 0;
}
