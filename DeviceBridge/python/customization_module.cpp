// customization as the interpreter sees it: the read worker's `main(argv=None)`, and what
// the provisioning worker takes from it: `read_device_identifier`, the failure types
// `ProbeError` and `ReadFailure`, `failure_receipt`, `_source_provenance`,
// `exit_when_orphaned`, `silence_native_output` and `worker_crash`. Loading it imports
// transport through the interpreter and reads its payload limit; touches no file and no
// device. The run holds no interpreter lock.
#include <pybind11/eval.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "DeviceBridge/customization/child_supervision.h"
#include "DeviceBridge/customization/identifier_input.h"
#include "DeviceBridge/customization/read_failure.h"
#include "DeviceBridge/customization/read_run.h"
#include "DeviceBridge/customization/source_provenance.h"
#include "DeviceBridge/python/module_loading.h"
#include "DeviceBridge/python/worker_arguments.h"
#include "DeviceBridge/transport/transport_error.h"

namespace py = pybind11;
namespace customization = tessaloom::customization;

namespace {

// The failure types as interpreter classes, so that provisioning can raise them with
// positional arguments and read their parts back.
constexpr const char* FAILURE_CLASSES = R"(
class ReadFailure(Exception):
    """A read that failed in a way the worker can name."""

    def __init__(self, message, category, stage=None, native_code=None, exit_code=None):
        super().__init__(message)
        self.category = category
        self.stage = stage
        self.native_code = native_code
        self.exit_code = exit_code


class ProbeError(Exception):
    """A refusal before any device work: the worker was not given what it needs."""

    category = "configuration"
)";

// The classes, kept for the module's life (never released: the module is never unloaded).
py::handle read_failure_class;
py::handle probe_error_class;

// An exact int (never a bool) that fits 64 bits; none for anything else.
std::optional<int64_t> exact_integer(py::handle value) {
  if (value.is_none() || Py_TYPE(value.ptr()) != &PyLong_Type) return std::nullopt;
  int overflow = 0;
  const long long number = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  if (overflow != 0 || (number == -1 && PyErr_Occurred())) {
    PyErr_Clear();
    return std::nullopt;
  }
  return static_cast<int64_t>(number);
}

std::optional<std::string> exact_text(py::handle value) {
  if (value.is_none() || Py_TYPE(value.ptr()) != &PyUnicode_Type) return std::nullopt;
  Py_ssize_t size = 0;
  const char* bytes = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
  if (bytes == nullptr) {
    PyErr_Clear();
    return std::nullopt;
  }
  return std::string(bytes, static_cast<size_t>(size));
}

py::object member(py::handle error, const char* name) { return py::getattr(error, name, py::none()); }

tessaloom::common::NativeCode native_code(py::handle value) {
  if (std::optional<int64_t> code = exact_integer(value)) return *code;
  return {};
}

// The receipt of an interpreter error: its parts read the way the C++ failure holds them.
std::string receipt_of(py::handle error) {
  if (py::isinstance(error, read_failure_class)) {
    py::object category = member(error, "category");
    customization::ReadFailure failure("", exact_text(category).value_or(customization::CATEGORY_UNKNOWN),
                                       exact_text(member(error, "stage")), native_code(member(error, "native_code")),
                                       exact_integer(member(error, "exit_code")));
    return customization::failure_receipt(failure);
  }
  if (py::isinstance(error, probe_error_class)) return customization::failure_receipt(customization::ProbeError(""));
  py::object transport_error = py::module_::import("transport").attr("TransportError");
  if (py::isinstance(error, transport_error)) {
    tessaloom::transport::TransportError failure("", exact_text(member(error, "stage")).value_or(""),
                                                 native_code(member(error, "native_code")));
    return customization::failure_receipt(failure);
  }
  return customization::failure_receipt(std::runtime_error(""));
}

py::object python_code(const tessaloom::common::NativeCode& code) {
  if (const int64_t* value = std::get_if<int64_t>(&code)) return py::int_(*value);
  if (const bool* value = std::get_if<bool>(&code)) return py::bool_(*value);
  if (const double* value = std::get_if<double>(&code)) return py::float_(*value);
  return py::none();
}

py::object python_failure(const customization::ReadFailure& failure) {
  py::object stage = failure.stage() ? py::object(py::str(*failure.stage())) : py::none();
  py::object exit_code = failure.exit_code() ? py::object(py::int_(*failure.exit_code())) : py::none();
  return read_failure_class(failure.what(), failure.category(), stage, python_code(failure.native_code()), exit_code);
}

// The scope `silence_native_output()` opens.
class NativeOutputSilence {
 public:
  void enter() {
    // What the interpreter has buffered is its own output and leaves before the mute.
    py::module_ sys = py::module_::import("sys");
    for (const char* stream : {"stdout", "stderr"}) {
      py::object handle = sys.attr(stream);
      if (!handle.is_none()) handle.attr("flush")();
    }
    mute_.emplace();
  }
  void exit() {
    if (!mute_) return;
    mute_->restore();
    mute_.reset();
  }

 private:
  std::optional<customization::NativeOutputSilence> mute_;
};

}  // namespace

PYBIND11_MODULE(customization, m) {
  m.doc() = "Tessaloom read worker";
  m.attr("MAX_STATE_BYTES") = tessaloom::python::load_transport_payload_limit();

  py::exec(FAILURE_CLASSES, m.attr("__dict__"));
  read_failure_class = py::object(m.attr("ReadFailure")).release();
  probe_error_class = py::object(m.attr("ProbeError")).release();
  py::register_exception_translator([](std::exception_ptr pointer) {
    try {
      if (pointer) std::rethrow_exception(pointer);
    } catch (const customization::ReadFailure& failure) {
      py::object error = python_failure(failure);
      PyErr_SetObject(read_failure_class.ptr(), error.ptr());
    } catch (const customization::ProbeError& failure) {
      PyErr_SetString(probe_error_class.ptr(), failure.what());
    }
  });

  m.def(
      "main",
      [](const py::object& argv) {
        std::vector<std::string> arguments = tessaloom::python::encoded_arguments(argv);
        customization::ReadEnvironment environment;
        environment.prog = tessaloom::python::program_name();
        environment.standard_output = &std::cout;
        environment.standard_error = &std::cerr;
        environment.actions = customization::default_read_actions();
        py::gil_scoped_release released;
        return customization::main(arguments, environment);
      },
      py::arg("argv") = py::none());

  m.def("read_device_identifier", [] {
    std::string identifier;
    {
      py::gil_scoped_release released;
      identifier = customization::read_device_identifier(0);
    }
    return py::str(identifier);
  });

  m.def(
      "failure_receipt", [](const py::handle& error) { return receipt_of(error); }, py::arg("error"));

  m.def(
      "_source_provenance",
      [](const std::string& label, bool require_source_record) {
        const std::string directory = customization::module_directory();
        py::gil_scoped_release released;
        customization::source_provenance(label, require_source_record, directory);
      },
      py::arg("label"), py::kw_only(), py::arg("require_source_record") = false);

  m.def("exit_when_orphaned", [] { customization::exit_when_orphaned(); });

  py::class_<NativeOutputSilence>(m, "_NativeOutputSilence")
      .def("__enter__",
           [](NativeOutputSilence& self) {
             self.enter();
             return py::none();
           })
      .def("__exit__", [](NativeOutputSilence& self, const py::args&) {
        self.exit();
        return false;
      });
  m.def("silence_native_output", [] { return std::make_unique<NativeOutputSilence>(); });

  // The crash of a child process object of the interpreter's process facility (one with
  // `join(timeout)` and `exitcode`): waits up to a second for it to end; a non-zero exit
  // code (minus the signal number for a signal) is the failure, anything else none.
  m.def(
      "worker_crash",
      [](const py::object& child) -> py::object {
        child.attr("join")(1.0);
        std::optional<int64_t> code = exact_integer(child.attr("exitcode"));
        if (!code || *code == 0) return py::none();
        return python_failure(customization::ReadFailure(
            customization::WORKER_CRASHED_MESSAGE, customization::CATEGORY_WORKER_CRASHED, std::nullopt, {}, *code));
      },
      py::arg("child"));
}
