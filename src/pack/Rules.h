#pragma once

#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The pack vocabulary: which extensions are packs, charts, music, images and
// other song media, which names and folder types make a pack dangerous, which
// names are operating-system junk or readme/licence texts, which archive
// paths are safe, and how outside text is cleaned before it is shown.
// Everything here is pure and thread-safe.
namespace PackRules {

// A set of lower-case names that can be searched with a std::string_view.
using NameSet = std::set<std::string, std::less<>>;

// Constant sets, built once on first use. Members are lower-case and are
// compared with `extension(name)` or with a lower-cased name.
const NameSet& packExtensions();      // zip smzip rar 7z
const NameSet& chartExtensions();     // sm ssc dwi
const NameSet& musicExtensions();     // ogg mp3 wav flac
const NameSet& imageExtensions();     // png jpg jpeg bmp gif
const NameSet& allowedMedia();        // charts, music, images, avi mpg mpeg mp4 txt lrc
const NameSet& blockedExtensions();   // programs, scripts, installers, links
const NameSet& bundleExtensions();    // folder types that are programs or plug-ins
const NameSet& junkNames();           // .ds_store thumbs.db desktop.ini "icon\r"

// The extension of one path component: its lower-cased text after the last
// "."; empty when there is no "." or the only "." is the first character.
std::string extension(std::string_view name);

// Unicode lower case without a locale; bytes that are not valid UTF-8 stay
// unchanged.
std::string lower(std::string_view text);

// Whether lower(text) is `name` (lower case already); a text too long to
// lower to it is not lowered at all.
bool lowerIs(std::string_view text, std::string_view name);

// A path split at every "/", empty parts kept ("" gives one empty part).
std::vector<std::string> components(std::string_view path);

// Operating-system clutter (__MACOSX folders, AppleDouble "._" files,
// .DS_Store and friends). An empty list is not junk.
bool isJunk(const std::vector<std::string>& components);

// A program, script or link file (last component), or anything inside a
// folder that is an application or plug-in bundle. An empty list is not
// blocked.
bool isBlocked(const std::vector<std::string>& components);

// A readme or licence text by its name (one component).
bool isDocument(std::string_view name);

// Checks one archive path, already split at "/" with empty parts kept, and
// throws a KelvaneError ("unsafe_path", "too_deep" or "bad_name") at the
// first failure; display is the path as quoted in the message.
void checkComponents(const std::vector<std::string>& components, std::string_view display);

// Keeps TAB, line feed and every scalar from U+0020 on except U+007F and the
// bidirectional embeddings, overrides and isolates; drops the rest. Bytes
// that are not valid UTF-8 come out as U+FFFD.
std::string plainText(std::string_view text);

}  // namespace PackRules

// The comparison key of a name or of a relative path joined with "/": the
// canonical decomposition (NFD), then locale-free Unicode case folding. Two
// names are "the same name" exactly when their keys are equal. Bytes that are
// not valid UTF-8 are kept unchanged in the key, so distinct raw names keep
// distinct keys.
std::string nameKey(std::string_view text);

// Appends nameKey(text) to out.
void appendNameKey(std::string& out, std::string_view text);

// The key of a component list: the keys of the components joined with "/"
// (equal to nameKey of the joined path). Use std::span(v).first(n) for a
// prefix.
std::string nameKey(std::span<const std::string> components);
