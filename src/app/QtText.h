#pragma once

#include <string_view>

#include <QString>

// One of our texts (UTF-8) as a Qt text.
inline QString qtText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
