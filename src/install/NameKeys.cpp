/*
 * Builds comparison keys that ignore letter case and Unicode composition, and sorts file
 * extensions into chart and music kinds.
 */
#include "install/NameKeys.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace InstallKeys {

// A precomposed "é" and an "e" with a combining accent give the same key. If normalizing fails,
// the text is only case-folded.
std::string key(std::string_view name) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(text, status) : text;
    if (U_FAILURE(status)) decomposed = text;
    decomposed.foldCase(U_FOLD_CASE_DEFAULT);
    std::string out;
    decomposed.toUTF8String(out);
    return out;
}

// "Song.SM" gives "sm"; ".sm", "sm" and "song." give an empty string.
std::string extension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string ext(name.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return ext;
}

// Expects lower case without the dot, as extension returns it.
bool isChartExtension(const std::string& ext) { return ext == "sm" || ext == "ssc" || ext == "dwi"; }
bool isMusicExtension(const std::string& ext) {
    return ext == "ogg" || ext == "mp3" || ext == "wav" || ext == "flac";
}

}  // namespace InstallKeys
