// gridcommit as the interpreter sees it: `main(argv=None)`, and the two checks it offers
// without a caller of its own, `validate_widget_candidate` and
// `_validate_structural_native_geometry`, which take Python values of exact kinds and
// return the very `modern` object they were given. Loading it imports gridscribe and
// transport through the interpreter and reads the payload limit; their code is linked in,
// so a run or a check is plain C++ and holds no interpreter lock.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <iostream>
#include <string>
#include <vector>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/entry/run_flow.h"
#include "DeviceBridge/gridcommit/targets/native_geometry_witness.h"
#include "DeviceBridge/gridcommit/targets/widget_candidate.h"
#include "DeviceBridge/python/module_loading.h"
#include "DeviceBridge/python/plist_from_python.h"
#include "DeviceBridge/python/worker_arguments.h"

namespace py = pybind11;

PYBIND11_MODULE(gridcommit, m) {
  m.doc() = "Tessaloom guarded modern Apply bridge";
  // Imported only for its effect, as the result is dropped; if it fails, loading this module fails
  // too.
  py::module_::import("gridscribe");
  // Raises ImportError when the transport module's limit differs from the one linked in here.
  m.attr("MAX_STATE_BYTES") = tessaloom::python::load_transport_payload_limit();
  m.attr("MAX_PRIVATE_FILE_BYTES") = tessaloom::gridcommit::MAX_PRIVATE_FILE_BYTES;
  // Lets an ApplyBridgeError thrown in the functions below reach the interpreter as a subclass of
  // RuntimeError.
  py::register_exception<tessaloom::gridcommit::ApplyBridgeError>(m, "ApplyBridgeError", PyExc_RuntimeError);

  m.def(
      "main",
      [](const py::object& argv) {
        // Reads interpreter objects, so it has to come before the lock is released.
        std::vector<std::string> arguments = tessaloom::python::encoded_arguments(argv);
        tessaloom::gridcommit::RunEnvironment environment;
        environment.prog = tessaloom::python::program_name();
        environment.standard_output = &std::cout;
        environment.standard_error = &std::cerr;
        environment.actions = tessaloom::gridcommit::default_run_actions();
        // Declared last, so it is destroyed first: the lock is held again before the locals above
        // go away, and before a result or an exception is turned into a Python object.
        py::gil_scoped_release released;
        return tessaloom::gridcommit::main(arguments, environment);
      },
      py::arg("argv") = py::none());

  // Nothing is taken back from the check, so a refusal can show only as an exception; returning at
  // all means that the candidate passed.
  m.def(
      "validate_widget_candidate",
      [](const py::object& baseline, const py::object& expected, const py::object& modern) {
        // The three conversions build C++ values while the lock is held. They run in this order,
        // so when several arguments hold unsupported types, the error for the earliest one is
        // raised.
        const tessaloom::plist::Value baseline_value = tessaloom::python::plist_from_python(baseline);
        const tessaloom::plist::Value expected_value = tessaloom::python::plist_from_python(expected);
        const tessaloom::plist::Value modern_value = tessaloom::python::plist_from_python(modern);
        {
          // The inner block ends the release before the return, because copying the Python object
          // changes its reference count and needs the lock.
          py::gil_scoped_release released;
          tessaloom::gridcommit::validate_widget_candidate(baseline_value, expected_value, modern_value);
        }
        return modern;
      },
      py::arg("baseline"), py::arg("expected"), py::arg("modern"));

  // Same pattern as above with more inputs: convert everything under the lock, check without it,
  // then hand back the caller's own object rather than a rebuilt copy.
  m.def(
      "_validate_structural_native_geometry",
      [](const py::object& native_geometry, const py::object& baseline_raw, const py::object& baseline,
         const py::object& expected, const py::object& baseline_page_ids, const py::object& draft_page_ids,
         const py::object& modern, const py::object& metrics, const py::object& operations,
         const py::object& folder_locations) {
        using tessaloom::python::plist_from_python;
        // These eight arguments take only the exact kinds that plist_from_python knows, so page
        // ids given as a tuple raise TypeError where a list is accepted.
        const tessaloom::plist::Value native_geometry_value = plist_from_python(native_geometry);
        const tessaloom::plist::Value baseline_raw_value = plist_from_python(baseline_raw);
        const tessaloom::plist::Value baseline_value = plist_from_python(baseline);
        const tessaloom::plist::Value expected_value = plist_from_python(expected);
        const tessaloom::plist::Value baseline_page_ids_value = plist_from_python(baseline_page_ids);
        const tessaloom::plist::Value draft_page_ids_value = plist_from_python(draft_page_ids);
        const tessaloom::plist::Value modern_value = plist_from_python(modern);
        const tessaloom::plist::Value metrics_value = plist_from_python(metrics);
        // Becomes a set, so order and duplicates among the operation names do not reach the check.
        const tessaloom::gridcommit::NameSet operation_names = tessaloom::python::names_from_python(operations);
        // The outer collection may be a tuple, which the empty default relies on; a tuple nested
        // inside an item is still refused.
        const tessaloom::plist::Array bindings = tessaloom::python::plist_items_from_python(folder_locations);
        {
          // From here the check must use only the converted values, since touching a Python object
          // without the lock is not allowed.
          py::gil_scoped_release released;
          tessaloom::gridcommit::detail::validate_structural_native_geometry(
              native_geometry_value, baseline_raw_value, baseline_value, expected_value, baseline_page_ids_value,
              draft_page_ids_value, modern_value, metrics_value, operation_names, bindings);
        }
        return modern;
      },
      py::arg("native_geometry"), py::arg("baseline_raw"), py::arg("baseline"), py::arg("expected"),
      py::arg("baseline_page_ids"), py::arg("draft_page_ids"), py::arg("modern"), py::arg("metrics"),
      py::arg("operations"), py::arg("folder_locations") = py::tuple());
}
