#pragma once

#include <cstddef>
#include <string>

// Property lists nested deeply, to test the nesting bound of their readers.
namespace test {

// `part` written `times` times.
std::string repeated(const std::string& part, std::size_t times);

// An XML property list of `levels` arrays inside one another around `leaf`.
std::string nestedXML(std::size_t levels, const std::string& leaf = "<true/>");

// The same in the binary form, written by hand: object i is an array that
// holds object i + 1 (`width` references each, all to the same object), the
// last an empty array. With `cycle`, the last refers back to the first.
std::string nestedBinary(std::size_t levels, std::size_t width = 1, bool cycle = false);

}  // namespace test
