#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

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

// A binary list whose arrays share: object i (from 0, the root) is an array
// holding widths[i] references, all to object i + 1; the last object is a
// leaf of the given kind (high four bits of its marker: 0x4 data, 0x5 ASCII
// text, 0x6 UTF-16 text, whose `contents` are big-endian units) holding
// `contents`. The leaf is reached the product of the widths times.
// With `entries`, the root is instead a dictionary of those ASCII texts
// that holds the first array under "shared".
std::string sharedBinary(const std::string& contents, const std::vector<std::size_t>& widths, unsigned kind = 0x5,
                         const std::vector<std::pair<std::string, std::string>>& entries = {});

}  // namespace test
