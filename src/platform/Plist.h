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
// data, array and dictionary are all different.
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
    using Array = std::vector<PlistValue>;
    using Dictionary = std::map<std::string, PlistValue>;

    std::variant<std::int64_t, double, bool, std::string, Data, Array, Dictionary, Opaque> value;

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
// the library parses them, so no nesting can exhaust the stack.
std::optional<PlistValue> parse(std::string_view bytes);

// The value as an XML property list; the empty text for a value nested
// deeper than maxDepth.
std::string toXML(const PlistValue& root);

}  // namespace Plist
