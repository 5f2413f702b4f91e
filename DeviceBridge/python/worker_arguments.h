// What the worker modules' `main(argv=None)` share: the arguments as the operating system
// would see them, and the program name the command-line parser shows.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

namespace tessaloom::python {

// The arguments as bytes (`os.fsencode` of each, text or bytes); none means the
// interpreter's own arguments after the program name.
inline std::vector<std::string> encoded_arguments(const pybind11::object& argv) {
  namespace py = pybind11;
  py::module_ os = py::module_::import("os");
  py::object items = argv;
  if (argv.is_none()) items = py::module_::import("sys").attr("argv").attr("__getitem__")(py::slice(1, {}, {}));
  std::vector<std::string> out;
  for (py::handle item : items) out.push_back(os.attr("fsencode")(item).cast<std::string>());
  return out;
}

// The program name argparse would use: the base name of the interpreter's argv[0].
inline std::string program_name() {
  namespace py = pybind11;
  py::module_ sys = py::module_::import("sys");
  py::list argv = sys.attr("argv");
  if (argv.empty()) return "";
  return py::module_::import("os.path").attr("basename")(argv[0]).cast<std::string>();
}

}  // namespace tessaloom::python
