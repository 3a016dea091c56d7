#pragma once

#include <string>

// The text with its ASCII letters in lower case; every other byte, UTF-8
// sequences included, stays as it is.
inline std::string lowerASCII(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}
