/*
 * Scales a byte count by repeated division by 1000 and prints it with one decimal below 100 and
 * none from there on.
 */
#include "core/FormatBytes.h"

#include <array>
#include <charconv>

std::string formatBytes(std::int64_t count) {
    // Negative counts also end here and are printed unscaled.
    if (count < 1000) return std::to_string(count) + " bytes";

    static constexpr std::array<const char*, 4> units = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(count) / 1000.0;
    std::size_t unit = 0;
    // Stops at TB, so 5,000,000,000,000,000 becomes "5000 TB".
    while (value >= 1000.0 && unit + 1 < units.size()) {
        value /= 1000.0;
        ++unit;
    }

    // to_chars rounds to nearest with ties to even and never looks at the locale.
    std::array<char, 64> digits{};
    // Chosen before rounding: 99,999 gives 99.999 and so "100.0 KB".
    const int precision = value < 100.0 ? 1 : 0;
    auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value,
                                std::chars_format::fixed, precision);
    std::string text(digits.data(), result.ptr);
    text += ' ';
    text += units[unit];
    return text;
}
