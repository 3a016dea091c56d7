#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

// JSON from files and the network, with its nesting bounded.
//
// nlohmann::json copies, compares and writes values recursively, so a value
// nested a hundred thousand levels deep ends the program by stack overflow,
// and a pretty-printed one grows with the square of its depth. Nothing this
// program stores or reads (an install record, a catalogue entry) needs more
// than a few levels; deeper text is treated as damaged before anything
// recursive touches it.
namespace BoundedJson {

// Arrays and objects inside one another, the outermost counting as 1.
constexpr int maxDepth = 32;

// The parsed value, or a discarded value (is_discarded()) when the text is
// not valid JSON or nests deeper than `limit`. Never throws for bad input.
nlohmann::json parse(std::string_view text, int limit = maxDepth);

// Whether the text's arrays and objects nest at most `limit` levels; a
// linear scan that knows strings and their escapes and nothing else.
bool textWithinDepth(std::string_view text, int limit = maxDepth);

// The same for a value built in memory; looks no deeper than `limit` + 1.
bool withinDepth(const nlohmann::json& value, int limit = maxDepth);

}  // namespace BoundedJson
