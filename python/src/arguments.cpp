/*
 * Turns the Python objects a caller passed into C++ values, or throws the pybind11 exception that
 * becomes a TypeError or ValueError. The kind of an object is settled before its value is
 * converted, and the range is looked at last. The messages are built from Python's own type names
 * and reprs, so these functions need the GIL. The optional forms deal with None first and hold the
 * rest to the same checks.
 */
#include "arguments.h"

namespace corvane::python {
namespace {

std::string TypeName(const py::handle& value) {
  return py::str(py::type::handle_of(value).attr("__name__"));
}

std::string Repr(const py::handle& value) { return py::repr(value); }

std::string Repr(double value) { return py::repr(py::float_(value)); }

// Throws in every case, which lets a caller such as FlagArgument end with it and return nothing.
[[noreturn]] void WrongType(const py::handle& value, const char* name, const char* wanted) {
  throw py::type_error(std::string(name) + " must be " + wanted + ", not " + TypeName(value));
}

bool IsNumpyBool(const py::handle& value) {
  return TypeName(value) == "bool_" &&
         py::str(py::type::handle_of(value).attr("__module__")).cast<std::string>() == "numpy";
}

}  // namespace

std::string PathArgument(const py::handle& path, const char* name) {
  if (!py::isinstance<py::str>(path) && !py::isinstance<py::bytes>(path) &&
      !py::hasattr(path, "__fspath__"))
    WrongType(path, name, "a path (str, bytes or os.PathLike)");
  // fsencode calls __fspath__ itself, encodes str and passes bytes through, so one cast to
  // std::string serves all three kinds.
  const py::object encoded = py::module_::import("os").attr("fsencode")(path);
  std::string text = encoded.cast<std::string>();
  if (text.find('\0') != std::string::npos)
    throw py::value_error(std::string(name) + ": embedded null byte");
  return text;
}

std::uint64_t WholeNumber(const py::handle& value, const char* name, std::uint64_t min,
                          std::uint64_t max) {
  if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr()))
    WrongType(value, name, "an int");
  // PyNumber_Index gives a new reference, which the steal takes over without another count. Null
  // means that __index__ raised, and that pending error is passed on as it is.
  const py::object number = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!number) throw py::error_already_set();
  // Compared as Python ints, which have no width limit: 2**64 against a max of 2**64 - 1 is found
  // too large here, with the argument named, rather than failing in the conversion below.
  const py::int_ low(min), high(max);
  if (number < low || number > high)
    throw py::value_error(std::string(name) + " must be from " + std::to_string(min) + " to " +
                          std::to_string(max) + ", not " + Repr(number));
  // Cannot overflow, since the value lies between two 64-bit bounds by now.
  return PyLong_AsUnsignedLongLong(number.ptr());
}

std::optional<std::uint64_t> OptionalWholeNumber(const py::handle& value, const char* name,
                                                 std::uint64_t min, std::uint64_t max) {
  if (value.is_none()) return std::nullopt;
  return WholeNumber(value, name, min, max);
}

std::optional<double> OptionalNumberAbove(const py::handle& value, const char* name, double low,
                                          double high) {
  if (value.is_none()) return std::nullopt;
  if (PyBool_Check(value.ptr()) || !(PyFloat_Check(value.ptr()) || PyIndex_Check(value.ptr())))
    WrongType(value, name, "a number");
  // -1.0 is a valid result as well as the sign of failure, so it counts as one only with an error
  // pending. A plain -1 goes on to the range check.
  const double number = PyFloat_AsDouble(value.ptr());
  if (number == -1.0 && PyErr_Occurred()) throw py::error_already_set();  // an int beyond double
  if (!(number > low && number <= high))  // NaN fails too
    throw py::value_error(std::string(name) + " must be above " + Repr(low) + " and at most " +
                          Repr(high) + ", not " + Repr(value));
  return number;
}

std::uint64_t MaxPixelsArgument(const py::handle& value) {
  return WholeNumber(value, "max_pixels", 1, UINT64_MAX);
}

bool FlagArgument(const py::handle& value, const char* name) {
  // True and False are single objects, so the address alone gives the value.
  if (PyBool_Check(value.ptr())) return value.ptr() == Py_True;
  if (IsNumpyBool(value)) return py::cast<bool>(value);
  WrongType(value, name, "True or False");
}

}  // namespace corvane::python
