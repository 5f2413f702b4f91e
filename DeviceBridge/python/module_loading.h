// What the worker modules share at load: reading the transport module's payload limit
// through the interpreter, as every module that names it does.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>

#include "DeviceBridge/transport/limits.h"

namespace tessaloom::python {

// Imports `transport` and reads its MAX_PAYLOAD_BYTES. A module without it, or with a
// value other than the one linked into this module, makes the import fail.
inline int64_t load_transport_payload_limit() {
  namespace py = pybind11;
  py::module_ transport = py::module_::import("transport");
  auto value = transport.attr("MAX_PAYLOAD_BYTES").cast<int64_t>();
  if (value != transport::MAX_PAYLOAD_BYTES) throw py::import_error("the transport module's payload limit differs");
  return value;
}

}  // namespace tessaloom::python
