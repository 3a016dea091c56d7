#pragma once

#include <cstdint>
#include <map>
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
    using Array = std::vector<PlistValue>;
    using Dictionary = std::map<std::string, PlistValue>;

    std::variant<std::int64_t, double, bool, std::string, Data, Array, Dictionary> value;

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

// Parses an XML or binary property list; nothing when it is not one.
std::optional<PlistValue> parse(std::string_view bytes);

// The value as an XML property list.
std::string toXML(const PlistValue& root);

}  // namespace Plist
