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

// What a list unfolds to once read, a shared object of the binary form
// counted at every place that refers to it: the bytes of its texts, keys
// and data, and unfoldedValueBytes for each value besides (what the library
// and this program hold beside the contents). Nothing this program reads
// comes near it; it keeps a list of a few megabytes from taking gigabytes.
constexpr std::uint64_t unfoldedValueBytes = 128;
constexpr std::uint64_t maxUnfoldedBytes = 8 * 1024 * 1024;

// Parses an XML or binary property list; nothing when it is not one, when
// it nests deeper than maxDepth or when it unfolds to more than
// maxUnfoldedBytes. Both are checked before the values are made: XML is
// walked with libxml2's reader (well-formed XML only; no entity expanded
// but the predefined ones and character references; nothing loaded from
// outside), the binary form's object graph before libplist reads it. A
// text holding NUL is read as a TextWithNul. Nothing either for XML
// holding a NUL byte (no XML reader accepts it) or for a dictionary key
// holding NUL (the library cuts it short, so it could stand for another
// key). Never throws.
std::optional<PlistValue> parse(std::string_view bytes);

// The value as an XML property list, every text written as it is; the
// empty text for a value nested deeper than maxDepth.
std::string toXML(const PlistValue& root);

// The value as a property list that reads back exactly as it is, with
// parse() and with other readers: XML when it does, else the binary form.
// XML cannot carry some characters as written (NUL and the other control
// characters but tab and line feed, carriage return, which XML readers turn
// into line feed, U+FFFE and U+FFFF), a keyed-archive identifier or a date's
// fraction of a second; the binary form holds those. The empty text when
// neither form reads back as the value: a value nested deeper than
// maxDepth, a key holding NUL, a text that is not UTF-8.
std::string encode(const PlistValue& root);

}  // namespace Plist
