// The transport module as the interpreter sees it: its bounds and its error type.
#include <pybind11/pybind11.h>

#include "DeviceBridge/transport/limits.h"
#include "DeviceBridge/transport/transport_error.h"

namespace py = pybind11;

PYBIND11_MODULE(transport, m) {
  m.doc() = "Device transport: payload bounds and bounded property-list decoding";
  m.attr("MAX_PAYLOAD_BYTES") = tessaloom::transport::MAX_PAYLOAD_BYTES;
  m.attr("MAX_INSTALLED_APP_RECORDS") = tessaloom::transport::MAX_INSTALLED_APP_RECORDS;
  py::register_exception<tessaloom::transport::TransportError>(m, "TransportError", PyExc_RuntimeError);
}
