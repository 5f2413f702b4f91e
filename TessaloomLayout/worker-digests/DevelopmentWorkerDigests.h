// What the development worker directory must hold: the digests of the apply worker's three
// pinned modules as this build assembled them. The build writes the definition from the
// worker folder's source record.
#pragma once

#include "TessaloomLayout/reading/CustomerRuntimeRecords.h"

namespace tessaloom::apply {

// File name ("gridcommit.so", or "gridcommit.py" in a build that makes no modules) to
// lowercase hexadecimal SHA-256, for gridcommit, gridscribe and transport.
const reading::DigestMap& developmentWorkerDigests();

}  // namespace tessaloom::apply
