// provisioning as the interpreter sees it: `main(argv=None)`, the USB device listing and
// inspection worker, and `child_main()`, the entry of the device child it starts. Loading
// it imports customization and transport through the interpreter (a missing one makes
// the import fail); their code is linked in, so a run is plain C++ and holds no
// interpreter lock.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <iostream>
#include <string>
#include <vector>

#include "DeviceBridge/common/errors.h"
#include "DeviceBridge/provisioning/isolated_worker.h"
#include "DeviceBridge/provisioning/run.h"
#include "DeviceBridge/python/worker_arguments.h"

namespace py = pybind11;

PYBIND11_MODULE(provisioning, m) {
  m.doc() = "Tessaloom USB device provisioning worker";
  py::module_::import("customization");
  py::module_::import("transport");

  m.def(
      "main",
      [](const py::object& argv) {
        std::vector<std::string> arguments = tessaloom::python::encoded_arguments(argv);
        tessaloom::provisioning::ProvisioningEnvironment environment;
        environment.prog = tessaloom::python::program_name();
        environment.standard_output = &std::cout;
        environment.standard_error = &std::cerr;
        environment.actions = tessaloom::provisioning::default_provisioning_actions();
        int status = 0;
        try {
          py::gil_scoped_release released;
          status = tessaloom::provisioning::main(arguments, environment);
        } catch (const tessaloom::common::Interruption& interruption) {
          // An option error or a help request ends the run from inside the parser.
          PyErr_SetObject(PyExc_SystemExit, py::int_(interruption.status()).ptr());
          throw py::error_already_set();
        }
        return status;
      },
      py::arg("argv") = py::none());

  m.def("child_main", [] {
    py::gil_scoped_release released;
    return tessaloom::provisioning::child_main();
  });
}
