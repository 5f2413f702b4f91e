// gridcommit as the interpreter sees it: `main(argv=None)`. Loading it imports gridscribe
// and transport through the interpreter and reads the payload limit; their code is linked
// in, so the run itself is plain C++ and holds no interpreter lock.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <iostream>
#include <string>
#include <vector>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/entry/run_flow.h"
#include "DeviceBridge/python/module_loading.h"
#include "DeviceBridge/python/worker_arguments.h"

namespace py = pybind11;

PYBIND11_MODULE(gridcommit, m) {
  m.doc() = "Tessaloom guarded modern Apply bridge";
  py::module_::import("gridscribe");
  m.attr("MAX_STATE_BYTES") = tessaloom::python::load_transport_payload_limit();
  m.attr("MAX_PRIVATE_FILE_BYTES") = tessaloom::gridcommit::MAX_PRIVATE_FILE_BYTES;
  py::register_exception<tessaloom::gridcommit::ApplyBridgeError>(m, "ApplyBridgeError", PyExc_RuntimeError);

  m.def(
      "main",
      [](const py::object& argv) {
        std::vector<std::string> arguments = tessaloom::python::encoded_arguments(argv);
        tessaloom::gridcommit::RunEnvironment environment;
        environment.prog = tessaloom::python::program_name();
        environment.standard_output = &std::cout;
        environment.standard_error = &std::cerr;
        environment.actions = tessaloom::gridcommit::default_run_actions();
        py::gil_scoped_release released;
        return tessaloom::gridcommit::main(arguments, environment);
      },
      py::arg("argv") = py::none());
}
