#include "support/PlistReaders.h"

#include <stdexcept>

#include "support/TestSupport.h"

namespace test {
namespace {

// A Python value as a text that keeps types apart, dictionaries sorted.
const char* const canonical =
    "import ast, plistlib, sys\n"
    "def c(v):\n"
    "    if isinstance(v, dict): return ('dict', sorted((k, c(x)) for k, x in v.items()))\n"
    "    if isinstance(v, list): return ('list', [c(x) for x in v])\n"
    "    return (type(v).__name__, v)\n";

std::string python(const std::string& script, const std::string& argument) {
    const auto result = run({"/usr/bin/python3", "-c", std::string(canonical) + script, argument});
    if (result.exitCode != 0) return "refused: " + result.err;
    return result.out;
}

}  // namespace

std::string pythonPlist(const std::string& literal, bool binary) {
    const std::string format = binary ? "plistlib.FMT_BINARY" : "plistlib.FMT_XML";
    const std::string out =
        python("sys.stdout.buffer.write(plistlib.dumps(ast.literal_eval(sys.argv[1]), fmt=" + format + "))", literal);
    if (out.starts_with("refused: ")) throw std::runtime_error("plistlib cannot write " + literal + ": " + out);
    return out;
}

std::string pythonReads(const std::filesystem::path& file) {
    return python("print(ascii(c(plistlib.load(open(sys.argv[1], 'rb')))))", file.string());
}

std::string pythonCanonical(const std::string& literal) {
    return python("print(ascii(c(ast.literal_eval(sys.argv[1]))))", literal);
}

bool xmllintAccepts(const std::filesystem::path& file) {
    return run({"/usr/bin/xmllint", "--noout", file.string()}).exitCode == 0;
}

}  // namespace test
