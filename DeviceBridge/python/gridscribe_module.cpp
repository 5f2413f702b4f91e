// gridscribe as the interpreter sees it. Loading it reads the transport module's payload
// limit and touches no file and no device.
#include <pybind11/pybind11.h>

#include "DeviceBridge/gridscribe/module_constants.h"
#include "DeviceBridge/python/module_loading.h"

namespace py = pybind11;

PYBIND11_MODULE(gridscribe, m) {
  m.doc() = "Tessaloom pinned-profile write worker";
  m.attr("MAX_STATE_BYTES") = tessaloom::python::load_transport_payload_limit();
  m.attr("MAX_PRIVATE_FILE_BYTES") = tessaloom::gridscribe::MAX_PRIVATE_FILE_BYTES;
  py::register_exception<tessaloom::gridscribe::BridgeError>(m, "BridgeError", PyExc_RuntimeError);
}
