#pragma once

#include <span>
#include <string>
#include <string_view>

// Small text helpers of the pack code.
namespace PackText {

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates
// or values past U+10FFFF).
bool isUTF8(std::string_view bytes);

// The bytes with every ill-formed UTF-8 sequence replaced by U+FFFD, so that
// a Linux file name can always be shown.
std::string replacingInvalidUTF8(std::string_view bytes);

// The parts joined with "/".
std::string joined(std::span<const std::string> parts);

}  // namespace PackText
