// The evidence module as the interpreter sees it: the installed-app inventory read with a
// Browse the caller supplies, its stages and its error type with the failing stage.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "DeviceBridge/evidence/inventory_read.h"
#include "platform/plist/PlistCodec.h"

namespace py = pybind11;
using namespace py::literals;

namespace {

// The Python class of InventoryError; set once at load and kept for the process.
PyObject* inventory_error_type = nullptr;

// One Browse answer as a property-list value, carried through the interpreter's own
// binary writer. An answer it cannot write is no inventory.
tessaloom::plist::Value browse_answer(const py::object& answer, const py::module_& plistlib) {
  py::bytes encoded;
  try {
    encoded = plistlib.attr("dumps")(answer, "fmt"_a = plistlib.attr("FMT_BINARY"), "sort_keys"_a = false);
  } catch (py::error_already_set& error) {
    if (!error.matches(PyExc_Exception)) throw;
    throw tessaloom::evidence::InventoryError("The installed-app inventory has an unsupported shape.",
                                              tessaloom::evidence::INVENTORY_VALIDATION_STAGE);
  }
  std::string bytes = encoded;
  try {
    return tessaloom::plist::readBinary(tessaloom::plist::bytesOf(bytes));
  } catch (const std::exception&) {
    throw tessaloom::evidence::InventoryError("The installed-app inventory has an unsupported shape.",
                                              tessaloom::evidence::INVENTORY_VALIDATION_STAGE);
  }
}

}  // namespace

PYBIND11_MODULE(evidence, m) {
  using namespace tessaloom::evidence;
  m.doc() = "Installed-app inventory evidence: browsed twice, compared";
  m.attr("INVENTORY_VALIDATION_STAGE") = INVENTORY_VALIDATION_STAGE;
  m.attr("INVENTORY_CONSISTENCY_STAGE") = INVENTORY_CONSISTENCY_STAGE;

  // RuntimeError with `stage`; None on an instance made from the interpreter without it.
  inventory_error_type = PyErr_NewException("evidence.InventoryError", PyExc_RuntimeError, nullptr);
  if (inventory_error_type == nullptr) throw py::error_already_set();
  py::handle type(inventory_error_type);
  type.attr("stage") = py::none();
  m.attr("InventoryError") = type;
  py::register_local_exception_translator([](std::exception_ptr error) {
    try {
      if (error) std::rethrow_exception(error);
    } catch (const InventoryError& e) {
      py::object instance = py::handle(inventory_error_type)(e.what());
      instance.attr("stage") = e.stage();
      PyErr_SetObject(inventory_error_type, instance.ptr());
    }
  });

  // Calls `browse` twice; returns {"records": the first answer, "encoded": it as a binary
  // property list, "repeat_equal": True}. Failures of `browse` pass unchanged.
  m.def(
      "read_installed_inventory",
      [](const py::object& browse, int64_t max_records) {
        py::module_ plistlib = py::module_::import("plistlib");
        InventoryEvidence evidence =
            read_installed_inventory([&] { return browse_answer(browse(), plistlib); }, max_records);
        py::bytes encoded(reinterpret_cast<const char*>(evidence.encoded.data()), evidence.encoded.size());
        return py::dict("records"_a = plistlib.attr("loads")(encoded), "encoded"_a = encoded,
                        "repeat_equal"_a = evidence.repeat_equal);
      },
      py::arg("browse"), py::arg("max_records"));
}
