#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A URL or relative reference in the generic syntax (RFC 3986), parsed
// strictly: every character must be one the syntax allows, percent signs
// must start a two-digit escape, and the port must be a decimal number up to
// 65535. Components are kept as written (no case folding, no decoding), so
// "HTTPS://h/" keeps the scheme "HTTPS". Value type.
class URL {
public:
    // Parses an absolute URL or a relative reference; nothing when the text
    // breaks the syntax.
    static std::optional<URL> parse(std::string_view text);

    // The reference resolved against `base` (RFC 3986, section 5.2): nothing
    // when `base` has no scheme (a relative reference cannot be a base).
    std::optional<URL> resolved(const URL& base) const;

    // The text form of the components (scheme ":", "//" authority, path,
    // "?" query, "#" fragment).
    std::string absoluteString() const;

    // The same URL with `suffix` appended to the path and without query and
    // fragment (the signature address of a catalogue); nothing when the
    // result would not be a valid URL (an authority with a path that does
    // not start with "/", or a suffix with characters a path cannot hold).
    std::optional<URL> withPathSuffixNoQuery(std::string_view suffix) const;

    // The host when there is one and it is not empty.
    bool hasHost() const { return host && !host->empty(); }

    // Absent components are nothing; an empty path is "".
    std::optional<std::string> scheme;
    std::optional<std::string> user;  // the userinfo before "@", as written
    std::optional<std::string> host;  // present exactly when there is an authority
    std::optional<std::uint16_t> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool operator==(const URL&) const = default;
};
