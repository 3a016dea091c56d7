/*
 * Runs python3 and xmllint as child processes through test::run, so that property lists can be
 * checked against readers and writers other than the program's own. The Python calls share one
 * helper that puts the canonical function c before a short script and turns a failed run into text
 * starting with "refused: ". PrintTo stands apart from them: it walks a PlistValue recursively and
 * writes it as text.
 */
#include "support/PlistReaders.h"

#include <stdexcept>
#include <type_traits>
#include <variant>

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

// The argument reaches the script as sys.argv[1], not as part of its source, so quotes and
// backslashes in it need no escaping.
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
    // Real output cannot be mistaken for a refusal: plistlib's binary form starts with "bplist00"
    // and its XML with "<?xml".
    if (out.starts_with("refused: ")) throw std::runtime_error("plistlib cannot write " + literal + ": " + out);
    return out;
}

// ascii() escapes everything outside ASCII, so the text does not depend on the child's locale. A
// file holding {'a': 1} gives ('dict', [('a', ('int', 1))]) and a newline.
std::string pythonReads(const std::filesystem::path& file) {
    return python("print(ascii(c(plistlib.load(open(sys.argv[1], 'rb')))))", file.string());
}

std::string pythonCanonical(const std::string& literal) {
    return python("print(ascii(c(ast.literal_eval(sys.argv[1]))))", literal);
}

// A program that cannot be started exits with 127 in run, so that gives false as well.
bool xmllintAccepts(const std::filesystem::path& file) {
    return run({"/usr/bin/xmllint", "--noout", file.string()}).exitCode == 0;
}

}  // namespace test

void PrintTo(const PlistValue& value, std::ostream* out) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                *out << '"';
                for (unsigned char c : v) {
                    // Bytes are escaped one by one, not as characters: "é" in UTF-8 prints as
                    // \xc3\xa9. The unsigned type keeps c >> 4 within the 16 digits.
                    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
                        static const char* hex = "0123456789abcdef";
                        *out << "\\x" << hex[c >> 4] << hex[c & 15];
                    } else {
                        *out << static_cast<char>(c);
                    }
                }
                *out << '"';
            } else if constexpr (std::is_same_v<T, PlistValue::TextWithNul>) {
                *out << "nul";
                // Wrapped again as a plain string, so the text gets the same quoting and escapes
                // after the "nul" mark.
                PrintTo(PlistValue(v.text), out);
            } else if constexpr (std::is_same_v<T, PlistValue::Data>) {
                *out << "data(" << v.bytes.size() << " bytes)";
            } else if constexpr (std::is_same_v<T, PlistValue::Opaque>) {
                *out << "opaque";
            } else if constexpr (std::is_same_v<T, PlistValue::Array>) {
                *out << '[';
                for (const auto& item : v) {
                    PrintTo(item, out);
                    *out << ", ";
                }
                *out << ']';
            } else if constexpr (std::is_same_v<T, PlistValue::Dictionary>) {
                *out << '{';
                for (const auto& [key, item] : v) {
                    PrintTo(PlistValue(key), out);
                    *out << ": ";
                    PrintTo(item, out);
                    *out << ", ";
                }
                *out << '}';
            } else if constexpr (std::is_same_v<T, bool>) {
                *out << (v ? "true" : "false");
            } else if constexpr (std::is_same_v<T, double>) {
                *out << v << 'r';
            } else {
                *out << v;
            }
        },
        value.value);
}
