/*
 * Checks nesting before anything recursive runs: raw text is scanned ahead of parsing, and built
 * values are walked with a shrinking limit.
 */
#include "core/BoundedJson.h"

namespace BoundedJson {

bool textWithinDepth(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        // Brackets inside a string do not nest, and an escaped quote does not end it.
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Stray closers cannot push the depth below zero, which would let later openers exceed
            // the limit.
            --depth;
        }
    }
    return true;
}

nlohmann::json parse(std::string_view text, int limit) {
    if (!textWithinDepth(text, limit)) return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(text, nullptr, false);
}

bool withinDepth(const nlohmann::json& value, int limit) {
    if (!value.is_structured()) return true;
    // Each level uses up one of the limit: [[1]] passes with 2 and fails with 1.
    if (limit <= 0) return false;
    for (const auto& item : value)
        if (!withinDepth(item, limit - 1)) return false;
    return true;
}

}  // namespace BoundedJson
