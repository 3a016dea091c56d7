#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A property-list value that keeps its type: integer, real, Boolean, text,
// data, array and dictionary are all different. A text (std::string) never
// holds NUL; one that does is a TextWithNul.
struct PlistValue {
    struct Data {
        std::string bytes;
        bool operator==(const Data&) const = default;
    };
    // A value of a type not modelled here (a date, a keyed-archive
    // identifier), kept exactly as it was read so that writing the list
    // back writes it unchanged. No reader takes it for any of the types
    // above: code that expects a number or a text sees something else.
    struct Opaque {
        std::shared_ptr<void> node;  // the library's own copy of the value
        bool operator==(const Opaque& other) const;
    };
    // A text that holds the NUL character (U+0000), as UTF-8. It is kept
    // exactly so that writing the list back keeps it, but no reader takes
    // it for text: most programs end a text at its first NUL, so for them
    // it is some other, shorter text.
    struct TextWithNul {
        std::string text;
        bool operator==(const TextWithNul&) const = default;
    };
    using Array = std::vector<PlistValue>;
    using Dictionary = std::map<std::string, PlistValue>;

    std::variant<std::int64_t, double, bool, std::string, Data, Array, Dictionary, Opaque, TextWithNul> value;

    PlistValue() : value(std::int64_t{0}) {}
    template <typename T>
        requires(!std::is_same_v<std::decay_t<T>, PlistValue>)
    PlistValue(T&& v) : value(std::forward<T>(v)) {}
    PlistValue(int v) : value(std::int64_t{v}) {}
    PlistValue(const char* v) : value(std::string(v)) {}

    bool operator==(const PlistValue&) const = default;

    template <typename T>
    const T* get() const { return std::get_if<T>(&value); }
};

namespace Plist {

// Arrays and dictionaries inside one another, the outermost counting as 1.
// Nothing this program reads (an Info.plist, a settings value) needs more
// than a few levels.
constexpr int maxDepth = 32;

// Parses an XML or binary property list; nothing when it is not one or when
// it nests deeper than maxDepth. The depth is checked on the bytes before
// the library parses them, so no nesting can exhaust the stack. A text
// holding NUL is read as a TextWithNul. Nothing either for XML holding a
// NUL byte (no XML reader accepts it, and the library garbles the text
// around it) or for a dictionary key holding NUL (the library cuts it
// short, so it could stand for another key).
std::optional<PlistValue> parse(std::string_view bytes);

// The value as an XML property list, every text written as it is; the
// empty text for a value nested deeper than maxDepth.
std::string toXML(const PlistValue& root);

// The value as a property list that other readers read back as it is: XML,
// unless a text or key holds a character that XML 1.0 cannot carry as
// written (NUL and the other control characters but tab and line feed,
// carriage return, which XML readers turn into line feed, U+FFFE and
// U+FFFF); then the binary form, which holds any Unicode text. A text that
// is not UTF-8 cannot be put into the binary form; with one, the list is
// written as XML (the library reads it back as it was). The empty text when
// there is no faithful form: a value nested deeper than maxDepth, a key
// holding NUL, a text with NUL beside one that is not UTF-8, or a binary
// form that does not read back as the value.
std::string encode(const PlistValue& root);

}  // namespace Plist
