// The module's arguments checked before any work, each message naming the
// argument: a wrong type is a TypeError, a value out of range a ValueError,
// as Python's own functions raise them.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>

namespace corvane::python {

namespace py = pybind11;

// A path as the system takes it: str, bytes or any os.PathLike, encoded as
// os.fsencode does. A null byte in it is a ValueError, as open() makes it,
// rather than a shorter path read in its place.
std::string PathArgument(const py::handle& path, const char* name);

// A whole number from `min` to `max`: an int or anything with __index__
// (numpy's integers), but not a bool, which would pass for 0 or 1 unseen.
std::uint64_t WholeNumber(const py::handle& value, const char* name, std::uint64_t min,
                          std::uint64_t max);

// The same for an argument that may be None, which gives nothing.
std::optional<std::uint64_t> OptionalWholeNumber(const py::handle& value, const char* name,
                                                 std::uint64_t min, std::uint64_t max);

// A real number above `low` and at most `high` (int or float, not bool), or
// nothing for None.
std::optional<double> OptionalNumberAbove(const py::handle& value, const char* name,
                                          double low, double high);

// The largest image an operation may take, in pixels: 1 to 2**64 - 1.
std::uint64_t MaxPixelsArgument(const py::handle& value);

// True or False, or anything numpy keeps as a truth value; not 0, 1 or None.
bool FlagArgument(const py::handle& value, const char* name);

}  // namespace corvane::python
