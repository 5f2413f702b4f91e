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

namespace py = pybind11;

namespace {

// The arguments as bytes, the way the interpreter hands them to the operating system.
std::vector<std::string> encodedArguments(const py::object& argv) {
  py::module_ os = py::module_::import("os");
  py::object items = argv;
  if (argv.is_none()) items = py::module_::import("sys").attr("argv").attr("__getitem__")(py::slice(1, {}, {}));
  std::vector<std::string> out;
  for (py::handle item : items) out.push_back(os.attr("fsencode")(item).cast<std::string>());
  return out;
}

// The program name argparse would use: the base name of the interpreter's argv[0].
std::string programName() {
  py::module_ sys = py::module_::import("sys");
  py::list argv = sys.attr("argv");
  if (argv.empty()) return "";
  return py::module_::import("os.path").attr("basename")(argv[0]).cast<std::string>();
}

}  // namespace

PYBIND11_MODULE(gridcommit, m) {
  m.doc() = "Tessaloom guarded modern Apply bridge";
  py::module_::import("gridscribe");
  m.attr("MAX_STATE_BYTES") = tessaloom::python::load_transport_payload_limit();
  m.attr("MAX_PRIVATE_FILE_BYTES") = tessaloom::gridcommit::MAX_PRIVATE_FILE_BYTES;
  py::register_exception<tessaloom::gridcommit::ApplyBridgeError>(m, "ApplyBridgeError", PyExc_RuntimeError);

  m.def(
      "main",
      [](const py::object& argv) {
        std::vector<std::string> arguments = encodedArguments(argv);
        tessaloom::gridcommit::RunEnvironment environment;
        environment.prog = programName();
        environment.standard_output = &std::cout;
        environment.standard_error = &std::cerr;
        environment.actions = tessaloom::gridcommit::default_run_actions();
        py::gil_scoped_release released;
        return tessaloom::gridcommit::main(arguments, environment);
      },
      py::arg("argv") = py::none());
}
