#pragma once

#include <filesystem>
#include <ostream>
#include <string>

#include "platform/Plist.h"

// Other programs that read and write property lists: Python's plistlib and
// xmllint. What Kelvane writes must read back in them as it was meant, and
// lists they write are the outside data Kelvane meets.
namespace test {

// The property list of a Python literal (such as "{'a': 'x\\x00y'}") as
// plistlib writes it, in the binary form or as XML.
std::string pythonPlist(const std::string& literal, bool binary);

// What plistlib reads from a file, as a canonical text that tells types
// apart (1, 1.0 and True differ; dictionaries sorted); "refused: ..." when
// it does not read it.
std::string pythonReads(const std::filesystem::path& file);

// The same canonical text for a Python literal, for comparing with
// pythonReads.
std::string pythonCanonical(const std::string& literal);

// Whether xmllint finds the file well-formed XML.
bool xmllintAccepts(const std::filesystem::path& file);

}  // namespace test

// GoogleTest prints a value in failure messages as a Python-like text.
void PrintTo(const PlistValue& value, std::ostream* out);
