// The transport module as the interpreter sees it: its bounds, the device libraries it
// opens, the device identifier's form, the USB device listing and inspection, and its
// error type with the failing stage and native code.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <variant>
#include <vector>

#include "DeviceBridge/common/library_paths.h"
#include "DeviceBridge/transport/limits.h"
#include "DeviceBridge/transport/transport_error.h"
#include "DeviceBridge/transport/usb_devices.h"

namespace py = pybind11;

namespace {

// The Python class of TransportError; set once at load and kept for the process.
PyObject* transport_error_type = nullptr;

// The regular expression `common::matches_udid` keeps to, for `fullmatch`.
constexpr const char* UDID_PATTERN = "[0-9A-Fa-f]{40}|[0-9A-Fa-f]{8}-[0-9A-Fa-f]{16}";

py::object native_code_object(const tessaloom::common::NativeCode& code) {
  return std::visit(
      [](const auto& value) -> py::object {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return py::none();
        } else {
          return py::cast(value);
        }
      },
      code);
}

// The libraries map: a dict of str names to str or bytes paths, in its own order.
tessaloom::common::LibraryPaths library_paths(const py::handle& libraries) {
  if (!PyDict_Check(libraries.ptr())) throw py::type_error("the libraries map must be a dict");
  py::module_ os = py::module_::import("os");
  tessaloom::common::LibraryPaths paths;
  for (auto [name, path] : py::reinterpret_borrow<py::dict>(libraries)) {
    if (!PyUnicode_Check(name.ptr())) throw py::type_error("a library name must be a str");
    paths.emplace_back(name.cast<std::string>(), os.attr("fsencode")(path).cast<std::string>());
  }
  return paths;
}

}  // namespace

PYBIND11_MODULE(transport, m) {
  using namespace tessaloom::transport;
  m.doc() = "Device transport: payload bounds, the USB device listing and inspection";
  m.attr("MAX_PAYLOAD_BYTES") = MAX_PAYLOAD_BYTES;
  m.attr("MAX_INSTALLED_APP_RECORDS") = MAX_INSTALLED_APP_RECORDS;

  py::dict versions;
  for (const auto& [name, version] : LIBRARY_VERSIONS) versions[py::str(std::string(name))] = std::string(version);
  m.attr("LIBRARY_VERSIONS") = versions;
  // `_UDID` is compiled on first use, and kept: importing the interpreter's regular
  // expressions costs every worker start far more than its own work, and no worker run
  // asks for the pattern (the C++ side matches identifiers itself).
  m.def("__getattr__", [](const py::str& name) -> py::object {
    if (name.cast<std::string>() != "_UDID") {
      PyErr_Format(PyExc_AttributeError, "module 'transport' has no attribute '%U'", name.ptr());
      throw py::error_already_set();
    }
    py::object pattern = py::module_::import("re").attr("compile")(UDID_PATTERN);
    py::module_::import("transport").attr("_UDID") = pattern;
    return pattern;
  });

  // RuntimeError with `stage` and `native_code`; both are None on an instance made from
  // the interpreter without them.
  transport_error_type = PyErr_NewException("transport.TransportError", PyExc_RuntimeError, nullptr);
  if (transport_error_type == nullptr) throw py::error_already_set();
  py::handle type(transport_error_type);
  type.attr("stage") = py::none();
  type.attr("native_code") = py::none();
  m.attr("TransportError") = type;
  py::register_local_exception_translator([](std::exception_ptr error) {
    try {
      if (error) std::rethrow_exception(error);
    } catch (const TransportError& e) {
      py::object instance = py::handle(transport_error_type)(e.what());
      instance.attr("stage") = e.stage();
      instance.attr("native_code") = native_code_object(e.native_code());
      PyErr_SetObject(transport_error_type, instance.ptr());
    }
  });

  m.def(
      "list_usb_devices",
      [](const py::handle& libraries) {
        tessaloom::common::LibraryPaths paths = library_paths(libraries);
        std::vector<std::string> udids;
        {
          py::gil_scoped_release released;
          udids = list_usb_devices(paths);
        }
        return udids;
      },
      py::arg("libraries"));
  m.def(
      "inspect_usb_device",
      [](const std::string& udid, const py::handle& libraries) {
        tessaloom::common::LibraryPaths paths = library_paths(libraries);
        tessaloom::plist::Dictionary identity;
        {
          py::gil_scoped_release released;
          identity = inspect_usb_device(udid, paths);
        }
        py::dict result;
        for (const auto& [key, value] : identity) result[py::str(key)] = *value.asString();
        return result;
      },
      py::arg("udid"), py::arg("libraries"));
}
