// Python values as the workers' checks read them: exactly a bool, an int, a float, a str,
// bytes, a datetime, a list or a dict with str keys, nested in any way. Subclasses and
// every other type are refused (TypeError), so that a check meets only the kinds a decoded
// property list holds and tells them apart as exactly as the interpreter's rules do.
// Text keeps unpaired surrogates (encoded as their three bytes), so that a check refuses
// it as text that cannot be encoded.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "DeviceBridge/common/python_datetime.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::python {

namespace detail {

namespace py = pybind11;

// Deeper nesting than this is refused (RecursionError), a list that holds itself included.
inline constexpr int MAX_NESTING = 512;

// The UTF-8 bytes of a str, unpaired surrogates kept.
inline std::string text_bytes(py::handle text) {
  py::object encoded =
      py::reinterpret_steal<py::object>(PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogatepass"));
  if (!encoded) throw py::error_already_set();
  return std::string(PyBytes_AS_STRING(encoded.ptr()), static_cast<size_t>(PyBytes_GET_SIZE(encoded.ptr())));
}

// Days from 2001-01-01 to the given day of the proleptic Gregorian calendar.
inline int64_t days_from_2001(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  constexpr int64_t days_1970_to_2001 = 11'323;
  return era * 146'097 + day_of_era - 719'468 - days_1970_to_2001;
}

// A naive datetime as seconds after 2001-01-01, as plistlib writes it.
inline plist::Value date_value(py::handle value) {
  if (!value.attr("tzinfo").is_none() || value.attr("fold").cast<int>() != 0) {
    throw py::value_error("a datetime with a time zone or a fold has no property-list form");
  }
  const auto field = [&](const char* name) { return value.attr(name).cast<int64_t>(); };
  const int64_t days = days_from_2001(field("year"), field("month"), field("day"));
  const int64_t microseconds = ((days * 24 + field("hour")) * 60 + field("minute")) * 60'000'000 +
                               field("second") * 1'000'000 + field("microsecond");
  return plist::Value::date(common::python_datetime::seconds_from_microseconds(microseconds));
}

inline plist::Value integer_value(py::handle value) {
  int overflow = 0;
  const long long number = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  if (overflow == 0) {
    if (number == -1 && PyErr_Occurred()) throw py::error_already_set();
    return plist::Value::integer(number);
  }
  if (overflow > 0) {
    const unsigned long long large = PyLong_AsUnsignedLongLong(value.ptr());
    if (!(large == static_cast<unsigned long long>(-1) && PyErr_Occurred()))
      return plist::Value::unsignedInteger(large);
    PyErr_Clear();
  }
  throw py::value_error("an int outside the 64-bit range has no property-list form");
}

inline plist::Value convert(py::handle value, int depth) {
  if (depth > MAX_NESTING) {
    PyErr_SetString(PyExc_RecursionError, "a value nested too deeply");
    throw py::error_already_set();
  }
  PyObject* object = value.ptr();
  if (PyBool_Check(object)) return plist::Value(object == Py_True);
  if (PyLong_CheckExact(object)) return integer_value(value);
  if (PyFloat_CheckExact(object)) return plist::Value::real(PyFloat_AS_DOUBLE(object));
  if (PyUnicode_CheckExact(object)) return plist::Value(text_bytes(value));
  if (PyBytes_CheckExact(object)) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(object));
    return plist::Value(plist::Data(bytes, bytes + PyBytes_GET_SIZE(object)));
  }
  if (PyList_CheckExact(object)) {
    plist::Array items;
    for (py::handle item : py::reinterpret_borrow<py::list>(value)) items.push_back(convert(item, depth + 1));
    return plist::Value(std::move(items));
  }
  if (PyDict_CheckExact(object)) {
    plist::Dictionary entries;
    for (auto [key, item] : py::reinterpret_borrow<py::dict>(value)) {
      if (!PyUnicode_CheckExact(key.ptr())) throw py::type_error("a dict key that is not a str");
      entries.set(text_bytes(key), convert(item, depth + 1));
    }
    return plist::Value(std::move(entries));
  }
  const py::object datetime = py::module_::import("datetime").attr("datetime");
  if (value.get_type().is(datetime)) return date_value(value);
  throw py::type_error("unsupported value type: " + py::str(value.get_type().attr("__name__")).cast<std::string>());
}

}  // namespace detail

// `value` as a property-list value of the same kinds.
inline plist::Value plist_from_python(pybind11::handle value) { return detail::convert(value, 0); }

// The items of a list or tuple, each converted.
inline plist::Array plist_items_from_python(pybind11::handle sequence) {
  if (!PyList_CheckExact(sequence.ptr()) && !PyTuple_CheckExact(sequence.ptr())) {
    throw pybind11::type_error("expected a list or a tuple");
  }
  plist::Array items;
  for (pybind11::handle item : sequence) items.push_back(plist_from_python(item));
  return items;
}

// A collection of operation names (list, tuple, set or frozenset of str) as a set.
inline gridcommit::NameSet names_from_python(pybind11::handle collection) {
  PyObject* object = collection.ptr();
  if (!PyList_CheckExact(object) && !PyTuple_CheckExact(object) && !PyAnySet_CheckExact(object)) {
    throw pybind11::type_error("expected a list, tuple, set or frozenset of str");
  }
  gridcommit::NameSet names;
  for (pybind11::handle item : collection) {
    if (!PyUnicode_CheckExact(item.ptr())) throw pybind11::type_error("an operation name that is not a str");
    names.insert(detail::text_bytes(item));
  }
  return names;
}

}  // namespace tessaloom::python
