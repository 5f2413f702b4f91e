// gridscribe as the interpreter sees it: `main(argv=None)`, the pinned-profile worker's
// run. Loading it reads the transport module's payload limit and touches no file and no
// device; the run itself is plain C++ and holds no interpreter lock.
#include <pybind11/pybind11.h>

#include <iostream>
#include <string>
#include <vector>

#include "DeviceBridge/gridscribe/module_constants.h"
#include "DeviceBridge/gridscribe/run_flow.h"
#include "DeviceBridge/python/module_loading.h"
#include "DeviceBridge/python/worker_arguments.h"

namespace py = pybind11;

PYBIND11_MODULE(gridscribe, m) {
  m.doc() = "Tessaloom pinned-profile write worker";
  m.attr("MAX_STATE_BYTES") = tessaloom::python::load_transport_payload_limit();
  m.attr("MAX_PRIVATE_FILE_BYTES") = tessaloom::gridscribe::MAX_PRIVATE_FILE_BYTES;
  py::register_exception<tessaloom::gridscribe::BridgeError>(m, "BridgeError", PyExc_RuntimeError);

  m.def(
      "main",
      [](const py::object& argv) {
        std::vector<std::string> arguments = tessaloom::python::encoded_arguments(argv);
        tessaloom::gridscribe::RunEnvironment environment;
        environment.prog = tessaloom::python::program_name();
        environment.standard_output = &std::cout;
        environment.standard_error = &std::cerr;
        environment.actions = tessaloom::gridscribe::default_run_actions();
        py::gil_scoped_release released;
        return tessaloom::gridscribe::main(arguments, environment);
      },
      py::arg("argv") = py::none());
}
