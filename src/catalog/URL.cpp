/*
 * Splits a URL text into components, joins a relative reference to a base, and writes components
 * back as text. Parsing peels parts off a shrinking view in a fixed order: scheme, fragment,
 * query, authority, and what remains is the path. Delimiters are not stored, so an absent part and
 * an empty one stay different, and the text output relies on that. Resolving and suffixing can
 * yield combinations that would parse differently once written out, so both check their result
 * before returning it.
 */
#include "catalog/URL.h"
#include "core/Fault.h"

#include <charconv>

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) {
    switch (c) {
        case '!': case '$': case '&': case '\'': case '(': case ')':
        case '*': case '+': case ',': case ';': case '=':
            return true;
        default:
            return false;
    }
}

// Every character is allowed by `allowed` or starts a valid "%HH" escape.
template <typename Allowed>
bool validText(std::string_view text, Allowed allowed) {
    // An escape needs two characters after the percent sign: in "a%4" the sign is at 1 and 1 + 2
    // reaches the size 3, so the text fails before text[i + 2] is read. A valid escape is skipped
    // whole, so `allowed` never sees '%'. Empty text passes.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
            i += 2;
        } else if (!allowed(c)) {
            return false;
        }
    }
    return true;
}

bool isPathChar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '/'; }
bool isQueryChar(char c) { return isPathChar(c) || c == '?'; }
bool isUserChar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; }
// Unlike the userinfo set, this one has no ':', which leaves the colon free to start the port.
bool isRegNameChar(char c) { return isUnreserved(c) || isSubDelim(c); }

bool validScheme(std::string_view text) {
    if (text.empty() || !isAlpha(text[0])) return false;
    for (const char c : text)
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

// "[" IPv6address or IPvFuture "]", checked by its character set only.
bool validIPLiteral(std::string_view text) {
    // Three characters are the least that leave something between the brackets, so inside[0] below
    // exists.
    if (text.size() < 3 || text.front() != '[' || text.back() != ']') return false;
    const std::string_view inside = text.substr(1, text.size() - 2);
    if (inside[0] == 'v' || inside[0] == 'V') {
        const auto dot = inside.find('.');
        // At least one hex digit must stand between the "v" and the dot, and something must follow
        // the dot: "[v1.a]" passes, "[v.a]" and "[v1.]" do not.
        if (dot == std::string_view::npos || dot < 2 || dot + 1 >= inside.size()) return false;
        for (std::size_t i = 1; i < dot; ++i)
            if (!isHex(inside[i])) return false;
        for (std::size_t i = dot + 1; i < inside.size(); ++i)
            if (!isUnreserved(inside[i]) && !isSubDelim(inside[i]) && inside[i] != ':') return false;
        return true;
    }
    if (inside.find(':') == std::string_view::npos) return false;
    for (const char c : inside)
        if (!isHex(c) && c != ':' && c != '.') return false;
    return true;
}

// RFC 3986, section 5.2.4.
std::string removeDotSegments(std::string_view input) {
    // Moves segments from `in` to `out` until `in` is empty. "/a/b/../c" first puts "/a" and "/b"
    // into `out`, takes "/b" back at "/../", and ends as "/a/c".
    std::string in(input);
    std::string out;
    while (!in.empty()) {
        if (in.rfind("../", 0) == 0) {
            in.erase(0, 3);
        } else if (in.rfind("./", 0) == 0) {
            in.erase(0, 2);
        } else if (in.rfind("/./", 0) == 0) {
            // Erases two of the three characters, so the closing slash stays to begin the next
            // segment.
            in.erase(0, 2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.rfind("/../", 0) == 0 || in == "/..") {
            if (in == "/..")
                in = "/";
            else
                in.erase(0, 3);
            // Takes back the last segment together with its slash. When `out` is empty nothing is
            // removed, so "/../a" becomes "/a" and cannot climb above the root.
            const auto slash = out.rfind('/');
            out.erase(slash == std::string::npos ? 0 : slash);
        } else if (in == "." || in == "..") {
            in.clear();
        } else {
            // The search skips a leading slash so that it moves along with its segment; otherwise
            // `end` would be 0 and the loop would never finish.
            std::size_t end = in.find('/', in[0] == '/' ? 1 : 0);
            if (end == std::string::npos) end = in.size();
            out.append(in, 0, end);
            in.erase(0, end);
        }
    }
    return out;
}

}  // namespace

std::optional<URL> URL::parse(std::string_view text) {
    URL url;
    std::string_view rest = text;

    // Scheme: only when a ":" comes before any "/", "?" or "#".
    const auto firstDelimiter = rest.find_first_of(":/?#");
    // In "a/b:c" the slash comes first, so there is no scheme and the colon stays in the path.
    if (firstDelimiter != std::string_view::npos && rest[firstDelimiter] == ':') {
        const std::string_view scheme = rest.substr(0, firstDelimiter);
        if (!validScheme(scheme)) return std::nullopt;  // also a relative path whose first segment has ":"
        url.scheme = std::string(scheme);
        rest.remove_prefix(firstDelimiter + 1);
    }

    // Fragment and query.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        // The fragment is cut before the query because it may itself hold a '?': "p?q#r?s" has the
        // query "q" and the fragment "r?s".
        const std::string_view fragment = rest.substr(hash + 1);
        if (!validText(fragment, isQueryChar)) return std::nullopt;
        url.fragment = std::string(fragment);
        rest = rest.substr(0, hash);
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        const std::string_view query = rest.substr(question + 1);
        if (!validText(query, isQueryChar)) return std::nullopt;
        url.query = std::string(query);
        rest = rest.substr(0, question);
    }

    // Authority.
    if (rest.rfind("//", 0) == 0) {
        rest.remove_prefix(2);
        // Query and fragment are already cut off, so only a slash can end the authority; that
        // slash stays with the path.
        const auto slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        // Splits at the last '@'. An earlier one lands in the user part, whose character set lacks
        // it, so "a@b@h" is rejected.
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            const std::string_view user = authority.substr(0, at);
            if (!validText(user, isUserChar)) return std::nullopt;
            url.user = std::string(user);
            authority.remove_prefix(at + 1);
        }
        std::string_view host = authority;
        std::string_view port;
        bool hasPort = false;
        if (!authority.empty() && authority[0] == '[') {
            const auto close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            // The brackets stay in the host, so absoluteString() writes them back and the
            // address's own colons are not taken for a port.
            host = authority.substr(0, close + 1);
            const std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after[0] != ':') return std::nullopt;
                hasPort = true;
                port = after.substr(1);
            }
            if (!validIPLiteral(host)) return std::nullopt;
        } else {
            if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
                host = authority.substr(0, colon);
                port = authority.substr(colon + 1);
                hasPort = true;
            }
            if (!validText(host, isRegNameChar)) return std::nullopt;
        }
        if (hasPort) {
            // Five digits at most keep the value below 100000, so from_chars cannot overflow and
            // its result needs no check. A colon with no port after it is rejected.
            if (port.empty() || port.size() > 5) return std::nullopt;
            for (const char c : port)
                if (!isDigit(c)) return std::nullopt;
            unsigned value = 0;
            std::from_chars(port.data(), port.data() + port.size(), value);
            if (value > 65535) return std::nullopt;
            url.port = static_cast<std::uint16_t>(value);
        }
        url.host = std::string(host);
    } else if (rest.rfind("//", 0) == 0) {
        return std::nullopt;
    }

    if (!validText(rest, isPathChar)) return std::nullopt;
    url.path = std::string(rest);
    return url;
}

std::optional<URL> URL::resolved(const URL& base) const {
    if (!base.scheme) return std::nullopt;
    URL target;
    if (scheme) {
        target = *this;
        // A reference with its own scheme takes nothing from the base; only its dot segments are
        // removed.
        target.path = removeDotSegments(path);
    } else {
        if (host) {
            target.user = user;
            target.host = host;
            target.port = port;
            target.path = removeDotSegments(path);
            target.query = query;
        } else {
            if (path.empty()) {
                target.path = base.path;
                target.query = query ? query : base.query;
            } else {
                if (path[0] == '/') {
                    target.path = removeDotSegments(path);
                } else {
                    std::string merged;
                    if (base.host && base.path.empty()) {
                        merged = "/" + path;
                    } else {
                        const auto slash = base.path.rfind('/');
                        // What follows the base's last slash gives way to the reference: "/a/b"
                        // and "c" merge to "/a/c".
                        merged = slash == std::string::npos ? path : base.path.substr(0, slash + 1) + path;
                    }
                    target.path = removeDotSegments(merged);
                }
                target.query = query;
            }
            target.user = base.user;
            target.host = base.host;
            target.port = base.port;
        }
        target.scheme = base.scheme;
    }
    // The base's fragment is never inherited, even when the reference is otherwise empty.
    target.fragment = fragment;
    // A result that would read differently as text is no valid URL.
    if (target.host && !target.path.empty() && target.path[0] != '/') return std::nullopt;
    // Removing dot segments can expose a double slash: "..//b" against "s:/a" gives the path
    // "//b", which as text would name a host "b".
    if (!target.host && target.path.rfind("//", 0) == 0) return std::nullopt;
    return target;
}

std::string URL::absoluteString() const {
    std::string text;
    if (scheme) {
        text += *scheme;
        text += ':';
    }
    if (host) {
        text += "//";
        if (user) {
            text += *user;
            text += '@';
        }
        text += *host;
        if (port) {
            text += ':';
            text += std::to_string(*port);
        }
    }
    text += path;
    if (query) {
        text += '?';
        text += *query;
    }
    if (fragment) {
        text += '#';
        text += *fragment;
    }
    return text;
}

std::optional<URL> URL::withPathSuffixNoQuery(std::string_view suffix) const {
    // A '?' or '#' in the suffix would start a new component once written out, so it is refused
    // here.
    if (!validText(suffix, isPathChar)) return std::nullopt;
    URL url = *this;
    url.path += suffix;
    if (!KELVANE_FAULT("signature-query")) url.query.reset();
    url.fragment.reset();
    if (url.host && !url.path.empty() && url.path[0] != '/') return std::nullopt;
    if (!url.host && url.path.rfind("//", 0) == 0) return std::nullopt;
    return url;
}
