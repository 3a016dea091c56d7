#include "platform/Plist.h"

#include <plist/plist.h>

#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/Handle.h"

bool PlistValue::Opaque::operator==(const Opaque& other) const {
    // Copies of one value share the node and are equal without asking the library; two empty ones
    // are equal here as well.
    if (node == other.node) return true;
    if (!node || !other.node) return false;
    const auto left = static_cast<plist_t>(node.get());
    const auto right = static_cast<plist_t>(other.node.get());
    // The types are compared first, so only values of the same kind reach the value comparison.
    return plist_get_node_type(left) == plist_get_node_type(right) && plist_compare_node_value(left, right) != 0;
}

namespace Plist {
namespace {

using Node = Handle<void, plist_free>;

void freeMemory(void* memory) { std::free(memory); }

// --- The binary form, walked before the library reads it --------------------

std::uint64_t bigEndian(const unsigned char* p, std::size_t size) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < size; ++i) v = v << 8 | p[i];
    return v;
}

// The binary form: objects in a table, containers holding references to
// others. The marker byte of an object gives its kind (high four bits) and
// a count (low four bits; 15 means that an integer object with the count
// follows): items of a container, bytes of an ASCII text, units of a
// UTF-16 text.
enum Kind : unsigned { integerKind = 0x1, dataKind = 0x4, asciiText = 0x5, utf16Text = 0x6, arrayKind = 0xA, setKind = 0xC, dictionaryKind = 0xD };

struct BinaryObject {
    unsigned kind = 0;
    std::uint64_t count = 0;
    std::uint64_t at = 0;  // where its contents begin
};

bool isContainer(unsigned kind) { return kind == arrayKind || kind == setKind || kind == dictionaryKind; }

// The library unfolds a shared object at every place that refers to it
// (copying a shared text each time), so what a list unfolds to is bounded
// in bytes as well as in depth: a few levels that each refer twice to the
// next would otherwise make billions of values, and one long text reached
// through a few shared arrays gigabytes.

class BinaryList {
public:
    explicit BinaryList(std::string_view bytes)
        : data_(reinterpret_cast<const unsigned char*>(bytes.data())), size_(bytes.size()) {}

    // Whether the structure holds together, nests no deeper than `limit`,
    // unfolds to no more than maxUnfoldedBytes and has no dictionary key
    // holding NUL. Walks the graph from the root without recursion, each
    // object once (shared objects are common); a reference cycle counts as
    // too deep.
    bool readable(int limit) {
        if (!readTrailer()) return false;
        enum : unsigned char { unseen, open, done };
        std::vector<unsigned char> state(count_, unseen);
        std::vector<int> height(count_, 0);  // container levels from an object down
        std::vector<std::uint64_t> unfolded(count_, 0);  // bytes from an object down, itself included
        struct Frame {
            std::uint64_t object;
            std::vector<std::uint64_t> children;
            std::size_t next = 0;
            int tallest = 0;
            std::uint64_t bytes = unfoldedValueBytes;
        };
        std::vector<Frame> stack;  // containers only
        // Both sides are at most maxUnfoldedBytes: the sum cannot overflow.
        auto addChild = [](Frame& parent, int childHeight, std::uint64_t childBytes) {
            parent.tallest = std::max(parent.tallest, childHeight);
            parent.bytes += childBytes;
            return parent.bytes <= maxUnfoldedBytes;
        };
        // Steps into an object; false when it breaks the structure or a
        // limit.
        auto enter = [&](std::uint64_t index) {
            const auto found = object(index);
            if (!found) return false;
            if (!isContainer(found->kind)) {
                state[index] = done;
                return fitsSigned64(*found);
            }
            auto children = references(*found);
            if (!children || (found->kind == dictionaryKind && anyKeyHoldsNul(*children, found->count))) return false;
            state[index] = open;
            stack.push_back(Frame{index, std::move(*children), 0, 0, unfoldedValueBytes});
            return static_cast<int>(stack.size()) <= limit;
        };
        if (!enter(root_)) return false;
        if (state[root_] == done) return payload(*object(root_)) <= maxUnfoldedBytes - unfoldedValueBytes;
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.next == top.children.size()) {
                const std::uint64_t index = top.object;
                height[index] = top.tallest + 1;
                unfolded[index] = top.bytes;
                state[index] = done;
                stack.pop_back();
                if (!stack.empty() && !addChild(stack.back(), height[index], unfolded[index])) return false;
                continue;
            }
            const std::uint64_t child = top.children[top.next++];
            if (child >= count_ || state[child] == open) return false;
            if (state[child] == done) {
                if (static_cast<int>(stack.size()) + height[child] > limit) return false;
                if (!addChild(top, height[child], unfolded[child])) return false;
                continue;
            }
            if (!enter(child)) return false;
            // A scalar is finished at once (a container is counted when it is).
            if (state[child] == done) {
                const auto found = object(child);
                unfolded[child] = unfoldedValueBytes + std::min(payload(*found), maxUnfoldedBytes);
                if (!addChild(stack.back(), 0, unfolded[child])) return false;
            }
        }
        return true;
    }

    // Valid once readable() said yes.
    std::uint64_t root() const { return root_; }

    // The object at an index; nothing when it lies outside the data.
    std::optional<BinaryObject> object(std::uint64_t index) const {
        if (index >= count_) return std::nullopt;
        const std::uint64_t offset = bigEndian(data_ + table_ + index * offsetSize_, offsetSize_);
        if (offset >= body()) return std::nullopt;
        const unsigned char marker = data_[offset];
        BinaryObject found{static_cast<unsigned>(marker >> 4), marker & 0x0Fu, offset + 1};
        const bool counted = isContainer(found.kind) || found.kind == dataKind || found.kind == asciiText || found.kind == utf16Text;
        if (counted && found.count == 0x0F) {
            const std::uint64_t at = found.at;
            if (at >= body() || (data_[at] >> 4) != 0x1) return std::nullopt;
            const std::uint64_t width = std::uint64_t{1} << (data_[at] & 0x0F);
            if (width > 8 || at + 1 + width > body()) return std::nullopt;
            found.count = bigEndian(data_ + at + 1, width);
            found.at = at + 1 + width;
        }
        return found;
    }

    // Whether an object other than a 16-byte integer, or one whose value
    // lies within a signed 64-bit number. Writers store an unsigned value
    // above the signed range in 16 bytes; the library keeps only the low
    // eight, which would read back as a negative number. The XML form
    // refuses such a value too.
    bool fitsSigned64(const BinaryObject& scalar) const {
        if (scalar.kind != integerKind || scalar.count != 4) return true;
        if (scalar.at > body() || body() - scalar.at < 16) return false;
        const std::uint64_t high = bigEndian(data_ + scalar.at, 8);
        const std::uint64_t low = bigEndian(data_ + scalar.at + 8, 8);
        return high == ((low >> 63) != 0 ? UINT64_MAX : 0);
    }

    // The references a container holds (keys, then values, for a
    // dictionary); nothing when they lie outside the data.
    std::optional<std::vector<std::uint64_t>> references(const BinaryObject& container) const {
        const std::uint64_t items = container.count;
        const std::uint64_t refs = container.kind == dictionaryKind ? items * 2 : items;
        if (items > body() || refs > (body() - container.at) / refSize_) return std::nullopt;
        std::vector<std::uint64_t> out;
        out.reserve(refs);
        for (std::uint64_t i = 0; i < refs; ++i) out.push_back(bigEndian(data_ + container.at + i * refSize_, refSize_));
        return out;
    }

    // The bytes the library makes of a scalar object's contents: a text's
    // (up to three of UTF-8 for each unit of UTF-16) or data's.
    static std::uint64_t payload(const BinaryObject& scalar) {
        switch (scalar.kind) {
        case dataKind:
        case asciiText: return scalar.count;
        case utf16Text: return scalar.count > UINT64_MAX / 3 ? UINT64_MAX : scalar.count * 3;
        default: return 0;
        }
    }

    // The bytes of an ASCII text object; nothing for any other object.
    std::optional<std::string_view> ascii(std::uint64_t index) const {
        const auto found = object(index);
        if (!found || found->kind != asciiText || found->count > body() - found->at) return std::nullopt;
        return std::string_view(reinterpret_cast<const char*>(data_ + found->at), found->count);
    }

    // Whether an object is a text, ASCII or UTF-16, that holds NUL.
    bool holdsNul(std::uint64_t index) const {
        if (const auto bytes = ascii(index)) return bytes->find('\0') != std::string_view::npos;
        const auto found = object(index);
        if (!found || found->kind != utf16Text || found->count > (body() - found->at) / 2) return false;
        for (std::uint64_t i = 0; i < found->count; ++i)
            if (data_[found->at + 2 * i] == 0 && data_[found->at + 2 * i + 1] == 0) return true;
        return false;
    }

private:
    std::uint64_t body() const { return size_ - 32; }

    bool readTrailer() {
        if (size_ < 8 + 32) return false;
        const unsigned char* trailer = data_ + size_ - 32;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        count_ = bigEndian(trailer + 8, 8);
        root_ = bigEndian(trailer + 16, 8);
        table_ = bigEndian(trailer + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return false;
        if (count_ == 0 || count_ > body() || root_ >= count_) return false;
        return table_ <= body() && count_ <= (body() - table_) / offsetSize_;
    }

    // The library cuts an ASCII key short at its NUL and stops at a UTF-16
    // one; either way the key would not be the one stored.
    bool anyKeyHoldsNul(const std::vector<std::uint64_t>& refs, std::uint64_t keys) const {
        for (std::uint64_t i = 0; i < keys; ++i)
            if (holdsNul(refs[i])) return true;
        return false;
    }

    const unsigned char* data_;
    std::uint64_t size_;
    std::size_t offsetSize_ = 0;
    std::size_t refSize_ = 0;
    std::uint64_t count_ = 0;
    std::uint64_t root_ = 0;
    std::uint64_t table_ = 0;
};

bool isBinary(std::string_view bytes) { return bytes.starts_with("bplist"); }

// --- The XML form, read with libxml2 ---------------------------------------

void appendBigEndian(std::string& out, std::uint64_t value, std::size_t width) {
    for (std::size_t i = width; i-- > 0;) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

// The library node of a binary list holding one object (its marker byte and
// contents); null when the library reads none. The library's own makers
// take C strings and whole seconds, so texts holding NUL and dates are made
// this way.
plist_t singleObject(const std::string& object) {
    std::string list = "bplist00" + object;
    const std::uint64_t table = list.size();
    list.push_back(8);                // the one object's offset
    list.append(6, '\0');             // trailer: unused
    list.push_back(1);                // offset size
    list.push_back(1);                // reference size
    appendBigEndian(list, 1, 8);      // objects
    appendBigEndian(list, 0, 8);      // root
    appendBigEndian(list, table, 8);  // offset table
    if (list.size() > std::numeric_limits<uint32_t>::max()) return nullptr;
    plist_t node = nullptr;
    plist_from_bin(list.data(), static_cast<uint32_t>(list.size()), &node);
    return node;
}

// A date: seconds since 2001-01-01 00:00:00 UTC.
plist_t dateNode(double seconds) {
    std::string object(1, '\x33');
    appendBigEndian(object, std::bit_cast<std::uint64_t>(seconds), 8);
    return singleObject(object);
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// "<integer>": decimal or "0x" hexadecimal, with an optional sign, as a
// signed 64-bit number.
std::optional<std::int64_t> integerText(std::string_view text) {
    text = trimmed(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    constexpr std::uint64_t largest = std::numeric_limits<std::int64_t>::max();
    if (negative ? magnitude > largest + 1 : magnitude > largest) return std::nullopt;
    return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

// "<real>": a decimal number, "nan", "inf" or "infinity" with an optional
// sign.
std::optional<double> realText(std::string_view text) {
    text = trimmed(text);
    if (text.starts_with('+')) text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "<date>": "YYYY-MM-DDTHH:MM:SSZ", as seconds since 2001.
std::optional<double> dateText(std::string_view text) {
    text = trimmed(text);
    const char* shape = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != std::strlen(shape)) return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return std::nullopt;
    }
    const auto number = [&](std::size_t at, std::size_t length) {
        int v = 0;
        for (std::size_t i = at; i < at + length; ++i) v = v * 10 + (text[i] - '0');
        return v;
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const auto days = std::chrono::sys_days(date).time_since_epoch().count();
    constexpr std::int64_t from1970To2001 = 978'307'200;
    return static_cast<double>(std::int64_t{days} * 86'400 + hour * 3'600 + minute * 60 + second - from1970To2001);
}

// "<data>": base64, white space anywhere.
std::optional<std::string> dataText(std::string_view text) {
    std::string out;
    std::uint32_t bits = 0;
    int held = 0, padding = 0;
    for (char c : text) {
        if (isSpace(c)) continue;
        int v = -1;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else if (c == '=') {
            ++padding;
            continue;
        }
        if (v < 0 || padding > 0) return std::nullopt;
        bits = bits << 6 | static_cast<std::uint32_t>(v);
        if (++held == 4) {
            for (int shift : {16, 8, 0}) out.push_back(static_cast<char>(bits >> shift & 0xFF));
            bits = 0;
            held = 0;
        }
    }
    if (held == 1 || padding > 2 || (padding > 0 && (held + padding) % 4 != 0)) return std::nullopt;
    if (held == 2) out.push_back(static_cast<char>(bits >> 4 & 0xFF));
    if (held == 3) {
        out.push_back(static_cast<char>(bits >> 10 & 0xFF));
        out.push_back(static_cast<char>(bits >> 2 & 0xFF));
    }
    return out;
}

void initialiseXML() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// Errors are the parse's to tell, never standard error's.
void noteError(void* failed, xmlErrorPtr error) {
    if (error && error->level >= XML_ERR_ERROR) *static_cast<bool*>(failed) = true;
}

// Walks an XML property list with libxml2's reader, the one XML parser
// here: well-formed XML only, no network, no entity expanded but the five
// predefined ones and character references, no DTD loaded, libxml2's own
// limits on names and texts left in place. The values are made as they
// come; the walk stops at the first element nesting deeper than maxDepth
// or at the first value beyond maxUnfoldedBytes, so neither the stack nor
// the memory grows with what the file claims.
class XMLReader {
public:
    std::optional<PlistValue> read(std::string_view bytes) {
        initialiseXML();
        if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
        const Handle<xmlTextReader, xmlFreeTextReader> reader(
            xmlReaderForMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                               XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
        if (!reader) return std::nullopt;
        reader_ = reader.get();
        xmlTextReaderSetStructuredErrorHandler(reader_, noteError, &failed_);
        int status = 0;
        while ((status = xmlTextReaderRead(reader_)) == 1 && !failed_) {
            if (!step()) return std::nullopt;
        }
        if (status != 0 || failed_ || !root_ || !open_.empty() || (plist_ && !plistClosed_)) return std::nullopt;
        return std::move(root_);
    }

private:
    struct Container {
        bool dictionary = false;
        PlistValue::Array items;
        PlistValue::Dictionary entries;
        std::optional<std::string> key;  // read, waiting for its value
    };

    std::string_view name() const {
        const xmlChar* n = xmlTextReaderConstName(reader_);  // with its prefix, if any
        return n ? reinterpret_cast<const char*>(n) : "";
    }

    bool charge(std::uint64_t bytes) {
        if (bytes > maxUnfoldedBytes - unfolded_) return false;
        unfolded_ += bytes;
        return true;
    }

    // One node of the reader.
    bool step() {
        switch (xmlTextReaderNodeType(reader_)) {
        case XML_READER_TYPE_ELEMENT: return element();
        case XML_READER_TYPE_END_ELEMENT: return endElement();
        case XML_READER_TYPE_WHITESPACE:
        case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
        case XML_READER_TYPE_COMMENT:
        case XML_READER_TYPE_PROCESSING_INSTRUCTION:
        case XML_READER_TYPE_DOCUMENT_TYPE:
        case XML_READER_TYPE_XML_DECLARATION: return true;
        default: return false;  // text between values, entity references
        }
    }

    bool element() {
        const std::string_view tag = name();
        const bool empty = xmlTextReaderIsEmptyElement(reader_) == 1;
        if (tag == "plist" && !plist_ && !root_ && open_.empty()) {
            plist_ = true;
            return !empty;
        }
        if (plistClosed_ || (root_ && open_.empty())) return false;
        if (tag == "array" || tag == "dict") {
            if (open_.size() >= static_cast<std::size_t>(maxDepth) || !charge(unfoldedValueBytes)) return false;
            if (!open_.empty() && open_.back().dictionary && !open_.back().key) return false;
            open_.push_back(Container{tag == "dict", {}, {}, std::nullopt});
            return !empty || endContainer();
        }
        auto content = text(empty);
        if (!content || !charge(unfoldedValueBytes)) return false;
        if (tag == "key") {
            if (open_.empty() || !open_.back().dictionary || open_.back().key || !charge(content->size())) return false;
            open_.back().key = std::move(*content);
            return true;
        }
        if (tag == "string") return charge(content->size()) && add(PlistValue(std::move(*content)));
        if (tag == "true" || tag == "false") return trimmed(*content).empty() && add(PlistValue(tag == "true"));
        if (tag == "integer") {
            const auto v = integerText(*content);
            return v && add(PlistValue(*v));
        }
        if (tag == "real") {
            const auto v = realText(*content);
            return v && add(PlistValue(*v));
        }
        if (tag == "date") {
            const auto seconds = dateText(*content);
            plist_t node = seconds ? dateNode(*seconds) : nullptr;
            return node && add(PlistValue(PlistValue::Opaque{std::shared_ptr<void>(node, FreeWith<plist_free>())}));
        }
        if (tag == "data") {
            auto bytes = dataText(*content);
            return bytes && charge(bytes->size()) && add(PlistValue(PlistValue::Data{std::move(*bytes)}));
        }
        return false;
    }

    // The text of the element just entered, which ends it; nothing when it
    // holds an element or an entity reference.
    std::optional<std::string> text(bool empty) {
        std::string out;
        if (empty) return out;
        while (xmlTextReaderRead(reader_) == 1 && !failed_) {
            switch (xmlTextReaderNodeType(reader_)) {
            case XML_READER_TYPE_TEXT:
            case XML_READER_TYPE_CDATA:
            case XML_READER_TYPE_WHITESPACE:
            case XML_READER_TYPE_SIGNIFICANT_WHITESPACE: {
                const xmlChar* value = xmlTextReaderConstValue(reader_);
                const std::string_view part = value ? reinterpret_cast<const char*>(value) : "";
                if (part.size() > maxUnfoldedBytes - out.size()) return std::nullopt;
                out += part;
                break;
            }
            case XML_READER_TYPE_COMMENT:
            case XML_READER_TYPE_PROCESSING_INSTRUCTION: break;
            case XML_READER_TYPE_END_ELEMENT: return out;
            default: return std::nullopt;
            }
        }
        return std::nullopt;
    }

    bool endElement() {
        if (name() == "plist" && plist_ && open_.empty() && !plistClosed_) {
            plistClosed_ = true;
            return static_cast<bool>(root_);
        }
        return !open_.empty() && endContainer();
    }

    bool endContainer() {
        Container done = std::move(open_.back());
        open_.pop_back();
        if (done.key) return false;  // a key without its value
        return done.dictionary ? add(PlistValue(std::move(done.entries))) : add(PlistValue(std::move(done.items)));
    }

    // Puts a finished value in its place.
    bool add(PlistValue value) {
        if (open_.empty()) {
            if (root_) return false;
            root_ = std::move(value);
            return true;
        }
        Container& into = open_.back();
        if (!into.dictionary) {
            into.items.push_back(std::move(value));
            return true;
        }
        if (!into.key) return false;  // a value without its key
        into.entries.insert_or_assign(std::move(*into.key), std::move(value));
        into.key.reset();
        return true;
    }

    xmlTextReaderPtr reader_ = nullptr;
    bool failed_ = false;
    bool plist_ = false;        // inside <plist>
    bool plistClosed_ = false;  // after </plist>
    std::vector<Container> open_;
    std::optional<PlistValue> root_;
    std::uint64_t unfolded_ = 0;
};

// --- Reading: library nodes into values ------------------------------------

// Walks the library's tree of a parsed binary list and the objects of the
// bytes in step (the library builds the tree in their order), because the
// library ends an ASCII text at its first NUL: such a text is read from the
// bytes instead. Where the two walks disagree the list is not read.
class Reader {
public:
    explicit Reader(const BinaryList& binary) : binary_(binary) {}

    std::optional<PlistValue> value(plist_t node, int depth, std::uint64_t object) const {
        if (!node) return std::nullopt;
        const plist_type type = plist_get_node_type(node);
        if (!inStep(type, object)) return std::nullopt;
        switch (type) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return PlistValue(b != 0);
        }
        case PLIST_UINT: {
            // This libplist keeps every integer as 64 unsigned bits; negative
            // numbers come back in two's complement.
            uint64_t u = 0;
            plist_get_uint_val(node, &u);
            return PlistValue(static_cast<std::int64_t>(u));
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            return PlistValue(d);
        }
        case PLIST_STRING:
            return text(node, object);
        case PLIST_DATA: {
            uint64_t length = 0;
            const char* bytes = plist_get_data_ptr(node, &length);
            return PlistValue(PlistValue::Data{std::string(bytes ? bytes : "", bytes ? length : 0)});
        }
        case PLIST_ARRAY:
            return depth < maxDepth ? array(node, depth, object) : std::nullopt;
        case PLIST_DICT:
            return depth < maxDepth ? dictionary(node, depth, object) : std::nullopt;
        default:
            // Dates, keyed-archive identifiers and whatever else the library
            // knows: kept as they are.
            return PlistValue(PlistValue::Opaque{std::shared_ptr<void>(plist_copy(node), FreeWith<plist_free>())});
        }
    }

private:
    // Whether the object of the bytes is of the node's kind.
    bool inStep(plist_type type, std::uint64_t object) const {
        const auto found = binary_.object(object);
        if (!found) return false;
        switch (type) {
        case PLIST_STRING: return found->kind == asciiText || found->kind == utf16Text;
        case PLIST_ARRAY: return found->kind == arrayKind || found->kind == setKind;
        case PLIST_DICT: return found->kind == dictionaryKind;
        default: return !isContainer(found->kind);
        }
    }

    // Texts are read with their length, never up to a NUL.
    std::optional<PlistValue> text(plist_t node, std::uint64_t object) const {
        uint64_t length = 0;
        const char* bytes = plist_get_string_ptr(node, &length);
        const std::string_view read(bytes ? bytes : "", bytes ? length : 0);
        if (const auto stored = binary_.ascii(object)) {
            const std::size_t nul = stored->find('\0');
            if (nul != std::string_view::npos) {
                // Only ASCII is read from the bytes: what the library would
                // make of other bytes in an ASCII text is not known here.
                const bool plain = std::all_of(stored->begin(), stored->end(), [](char c) { return (c & 0x80) == 0; });
                if (!plain || read != stored->substr(0, nul)) return std::nullopt;
                return PlistValue(PlistValue::TextWithNul{std::string(*stored)});
            }
        }
        if (read.find('\0') != std::string_view::npos) return PlistValue(PlistValue::TextWithNul{std::string(read)});
        return PlistValue(std::string(read));
    }

    // The objects of a container's items in the bytes, given how many the
    // node has; nothing when the bytes hold another number.
    std::optional<std::vector<std::uint64_t>> itemsOf(std::uint64_t object, std::size_t expected) const {
        const auto found = binary_.object(object);
        auto refs = found ? binary_.references(*found) : std::nullopt;
        if (!refs || refs->size() != expected) return std::nullopt;
        return refs;
    }

    std::optional<PlistValue> array(plist_t node, int depth, std::uint64_t object) const {
        const uint32_t count = plist_array_get_size(node);
        const auto objects = itemsOf(object, count);
        if (!objects) return std::nullopt;
        PlistValue::Array items;
        for (uint32_t i = 0; i < count; ++i) {
            auto item = value(plist_array_get_item(node, i), depth + 1, (*objects)[i]);
            if (!item) return std::nullopt;
            items.push_back(std::move(*item));
        }
        return PlistValue(std::move(items));
    }

    // Keys are read by the library up to a NUL; parse() has made sure
    // that none holds one.
    std::optional<PlistValue> dictionary(plist_t node, int depth, std::uint64_t object) const {
        const uint32_t count = plist_dict_get_size(node);
        const auto objects = itemsOf(object, std::size_t{count} * 2);
        if (!objects) return std::nullopt;
        PlistValue::Dictionary entries;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        const Handle<void, freeMemory> iterator(it);
        for (uint32_t i = 0; i < count; ++i) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, it, &key, &item);
            const Handle<char, freeMemory> keyOwner(key);
            if (!key) return std::nullopt;
            auto read = value(item, depth + 1, (*objects)[count + i]);
            if (!read) return std::nullopt;
            entries.insert_or_assign(key, std::move(*read));
        }
        return PlistValue(std::move(entries));
    }

    const BinaryList& binary_;
};

// --- Writing: values into library nodes ------------------------------------

bool valueWithinDepth(const PlistValue& v, int limit) {
    if (const auto* array = v.get<PlistValue::Array>()) {
        if (limit <= 0) return false;
        for (const auto& item : *array)
            if (!valueWithinDepth(item, limit - 1)) return false;
    } else if (const auto* dict = v.get<PlistValue::Dictionary>()) {
        if (limit <= 0) return false;
        for (const auto& [key, item] : *dict)
            if (!valueWithinDepth(item, limit - 1)) return false;
    }
    return true;
}

// The next code point of strict UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF); false at the end or at a byte that starts none.
bool nextCodePoint(std::string_view text, std::size_t& at, char32_t& point) {
    if (at >= text.size()) return false;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 1;
    char32_t least = 0;
    if (lead < 0x80) {
        point = lead;
    } else if (lead >= 0xC2 && lead < 0xE0) {
        length = 2;
        point = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 3;
        point = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead < 0xF5) {
        length = 4;
        point = lead & 0x07;
        least = 0x10000;
    } else {
        return false;
    }
    if (text.size() - at < length) return false;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return false;
        point = point << 6 | (byte(at + i) & 0x3F);
    }
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point < 0xE000)) return false;
    at += length;
    return true;
}

// What the texts and keys of a value ask of the form it is written in.
struct TextSurvey {
    bool nul = false;        // a text holds NUL
    bool nulKey = false;     // a key holds NUL
    bool beyondXML = false;  // a character XML cannot carry as written
    bool notUTF8 = false;    // a text or key that is not UTF-8
};

void surveyText(std::string_view text, TextSurvey& found) {
    std::size_t at = 0;
    char32_t point = 0;
    while (nextCodePoint(text, at, point)) {
        if (point == 0) found.nul = true;
        if ((point < 0x20 && point != '\t' && point != '\n') || point == 0xFFFE || point == 0xFFFF)
            found.beyondXML = true;
    }
    if (at != text.size()) {
        found.notUTF8 = true;
        if (text.find('\0', at) != std::string_view::npos) found.nul = true;
    }
}

void surveyValue(const PlistValue& v, TextSurvey& found) {
    if (const auto* text = v.get<std::string>()) {
        surveyText(*text, found);
    } else if (const auto* odd = v.get<PlistValue::TextWithNul>()) {
        surveyText(odd->text, found);
    } else if (const auto* array = v.get<PlistValue::Array>()) {
        for (const auto& item : *array) surveyValue(item, found);
    } else if (const auto* dict = v.get<PlistValue::Dictionary>()) {
        for (const auto& [key, item] : *dict) {
            if (key.find('\0') != std::string::npos) found.nulKey = true;
            surveyText(key, found);
            surveyValue(item, found);
        }
    }
}

// The library makes texts from C strings, which end at the first NUL. A
// text holding NUL is therefore read from a list of one object, the text in
// UTF-16, made here; nothing when the text is not UTF-8 or does not come
// back as it went in.
plist_t textNode(std::string_view text) {
    std::u16string units;
    std::size_t at = 0;
    char32_t point = 0;
    while (nextCodePoint(text, at, point)) {
        if (point < 0x10000) {
            units.push_back(static_cast<char16_t>(point));
        } else {
            units.push_back(static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF)));
        }
    }
    if (at != text.size() || units.size() > std::numeric_limits<uint32_t>::max() / 4) return nullptr;

    std::string object;
    if (units.size() < 15) {
        object.push_back(static_cast<char>(0x60 | units.size()));
    } else {
        object.push_back(static_cast<char>(0x6F));
        object.push_back(static_cast<char>(0x13));  // an integer of 8 bytes follows
        appendBigEndian(object, units.size(), 8);
    }
    for (char16_t unit : units) appendBigEndian(object, unit, 2);
    plist_t node = singleObject(object);
    Node owner(node);
    uint64_t length = 0;
    const char* bytes = plist_get_string_ptr(node, &length);
    if (!bytes || std::string_view(bytes, length) != text) return nullptr;
    return owner.release();
}

// A library node of the value; null when a part of it cannot be made (a
// key holding NUL, a text with NUL that is not UTF-8).
plist_t toNode(const PlistValue& v) {
    return std::visit(
        [](const auto& x) -> plist_t {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::int64_t>) {
                return plist_new_uint(static_cast<uint64_t>(x));
            } else if constexpr (std::is_same_v<T, double>) {
                return plist_new_real(x);
            } else if constexpr (std::is_same_v<T, bool>) {
                return plist_new_bool(x ? 1 : 0);
            } else if constexpr (std::is_same_v<T, std::string>) {
                return x.find('\0') == std::string::npos ? plist_new_string(x.c_str()) : textNode(x);
            } else if constexpr (std::is_same_v<T, PlistValue::TextWithNul>) {
                return textNode(x.text);
            } else if constexpr (std::is_same_v<T, PlistValue::Data>) {
                return plist_new_data(x.bytes.data(), x.bytes.size());
            } else if constexpr (std::is_same_v<T, PlistValue::Opaque>) {
                return x.node ? plist_copy(static_cast<plist_t>(x.node.get())) : plist_new_string("");
            } else if constexpr (std::is_same_v<T, PlistValue::Array>) {
                Node array(plist_new_array());
                for (const auto& item : x) {
                    plist_t child = toNode(item);
                    if (!child) return nullptr;
                    plist_array_append_item(array.get(), child);
                }
                return array.release();
            } else {
                Node dict(plist_new_dict());
                for (const auto& [key, item] : x) {
                    plist_t child = key.find('\0') == std::string::npos ? toNode(item) : nullptr;
                    if (!child) return nullptr;
                    plist_dict_set_item(dict.get(), key.c_str(), child);
                }
                return dict.release();
            }
        },
        v.value);
}

// The value written by one of libplist's writers (plist_to_bin or
// plist_to_xml, with the function that frees its buffer); empty when it
// cannot be written.
template <auto Write, auto Free>
std::string written(const PlistValue& root) {
    const Node node(toNode(root));
    if (!node) return {};
    char* bytes = nullptr;
    uint32_t length = 0;
    Write(node.get(), &bytes, &length);
    const Handle<char, Free> owner(bytes);
    return std::string(bytes ? bytes : "", bytes ? length : 0);
}

std::string binaryForm(const PlistValue& root) { return written<plist_to_bin, plist_to_bin_free>(root); }
std::string xmlForm(const PlistValue& root) { return written<plist_to_xml, plist_to_xml_free>(root); }

// Whether two values are the same to the bit: unlike ==, a real NaN is the
// same as itself and -0.0 is not 0.0.
bool same(const PlistValue& a, const PlistValue& b) {
    if (a.value.index() != b.value.index()) return false;
    if (const auto* x = a.get<double>()) return std::bit_cast<std::uint64_t>(*x) == std::bit_cast<std::uint64_t>(*b.get<double>());
    if (const auto* x = a.get<PlistValue::Array>()) {
        const auto& y = *b.get<PlistValue::Array>();
        return x->size() == y.size() && std::equal(x->begin(), x->end(), y.begin(), same);
    }
    if (const auto* x = a.get<PlistValue::Dictionary>()) {
        const auto& y = *b.get<PlistValue::Dictionary>();
        return x->size() == y.size() && std::equal(x->begin(), x->end(), y.begin(), [](const auto& l, const auto& r) {
                   return l.first == r.first && same(l.second, r.second);
               });
    }
    return a == b;
}

bool readsBackAs(const std::string& bytes, const PlistValue& value) {
    if (bytes.empty()) return false;
    const auto reread = parse(bytes);
    return reread && same(*reread, value);
}

}  // namespace

std::optional<PlistValue> parse(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    try {
        if (!isBinary(bytes)) {
            // No XML reader accepts NUL; libxml2 would take it for the end.
            if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
            return XMLReader().read(bytes);
        }
        BinaryList binary(bytes);
        if (!binary.readable(maxDepth)) return std::nullopt;
        plist_t root = nullptr;
        plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
        const Node owner(root);
        return Reader(binary).value(root, 0, binary.root());
    } catch (const std::bad_alloc&) {
        return std::nullopt;  // what cannot be held is not read
    }
}

std::string toXML(const PlistValue& root) {
    if (!valueWithinDepth(root, maxDepth)) return {};
    return xmlForm(root);
}

std::string encode(const PlistValue& root) {
    if (!valueWithinDepth(root, maxDepth)) return {};
    TextSurvey texts;
    surveyValue(root, texts);
    if (texts.nulKey || (texts.nul && texts.notUTF8)) return {};
    try {
        // Each form is used only when it reads back as the value: XML cannot
        // carry every character, a keyed-archive identifier (the library
        // writes it as a dictionary) or a date's fraction of a second (it
        // writes whole seconds); the library's binary writer takes two texts
        // that are equal up to a NUL for one when their hashes meet, and
        // writes one object for both.
        if (!texts.beyondXML) {
            std::string xml = xmlForm(root);
            if (readsBackAs(xml, root)) return xml;
        }
        std::string binary = binaryForm(root);
        if (readsBackAs(binary, root)) return binary;
    } catch (const std::bad_alloc&) {
    }
    return {};
}

}  // namespace Plist
