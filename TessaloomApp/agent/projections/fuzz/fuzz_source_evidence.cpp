// Arbitrary bytes as a captured opaque blob: the source evidence projection must never
// crash and must always answer an object saying whether evidence is available.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

#include "TessaloomApp/agent/projections/AgentSourceEvidence.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tessaloom::agent::JSONValue;
  const JSONValue record = tessaloom::agent::sourceEvidenceJSON(std::span<const uint8_t>(data, size));
  const std::optional<bool> available = record.member("available").boolValue();
  if (!record.objectValue() || !available) std::abort();
  if (*available ? !record.member("fields").objectValue() : !record.member("reason").stringValue()) std::abort();
  (void)record.encode(tessaloom::agent::JSONWriteOptions::mcp());
  return 0;
}
