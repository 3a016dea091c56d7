/*
 * Converts between property-list bytes and PlistValue by way of libplist nodes. On the way in,
 * parse() first scans the bytes for their nesting, then lets the library build a node tree, which
 * fromNode() copies into values. On the way out, toXML() checks the value's depth, builds a tree
 * with toNode() and has the library print it. In both directions a Node owns the root and frees
 * the whole tree at the end, so a returned PlistValue must not point into it.
 */
#include "platform/Plist.h"

#include <plist/plist.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>
#include <limits>
#include <memory>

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

// --- Depth of the bytes, before the library sees them ----------------------

// XML: the nesting of elements. Comments, processing instructions,
// declarations and character data sections are passed over; a value at
// maxDepth lies inside <plist> and holds one more element (a leaf), hence
// the two extra levels.
bool xmlWithinDepth(std::string_view text, int limit) {
    int depth = 0;
    std::size_t at = 0;
    auto skipPast = [&](std::string_view end) {
        const std::size_t found = text.find(end, at);
        // A construct without its end moves `at` to the end of the text, which finishes the scan.
        at = found == std::string_view::npos ? text.size() : found + end.size();
    };
    while ((at = text.find('<', at)) != std::string_view::npos) {
        const std::string_view rest = text.substr(at);
        if (rest.starts_with("<!--")) {
            skipPast("-->");
        } else if (rest.starts_with("<![CDATA[")) {
            skipPast("]]>");
        } else if (rest.starts_with("<?")) {
            skipPast("?>");
        } else if (rest.starts_with("<!")) {
            skipPast(">");
        } else if (rest.starts_with("</")) {
            if (depth > 0) --depth;
            skipPast(">");
        } else {
            const std::size_t end = text.find('>', at);
            // An unfinished tag ends the count; whether such text is acceptable is left to the
            // library.
            if (end == std::string_view::npos) break;
            // A self-closing tag such as <array/> opens nothing. With limit 32, <plist>, 32 nested
            // arrays and a <string> make 34 and pass; a 33rd array around the <string> makes 35
            // and fails.
            if (text[end - 1] != '/' && ++depth > limit + 2) return false;
            at = end + 1;
        }
    }
    return true;
}

std::uint64_t bigEndian(const unsigned char* p, std::size_t size) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < size; ++i) v = v << 8 | p[i];
    return v;
}

// The binary form: objects in a table, containers holding references to
// others. Walks the graph from the root without recursion, each object
// once (shared objects are common); a reference cycle, or any structure
// that does not hold together, counts as too deep. The library unfolds a
// shared object at every place that refers to it, so the values once
// unfolded are bounded too (a few levels that each refer twice to the next
// would otherwise make billions).
constexpr std::uint64_t maxUnfoldedValues = 1'000'000;

class BinaryDepth {
public:
    // Keeps only a pointer to the bytes, which must outlive this object.
    explicit BinaryDepth(std::string_view bytes)
        : data_(reinterpret_cast<const unsigned char*>(bytes.data())), size_(bytes.size()) {}

    bool within(int limit) {
        // An 8-byte header and a 32-byte trailer are the least a binary list has; the trailer
        // pointer below relies on this.
        if (size_ < 8 + 32) return false;
        const unsigned char* trailer = data_ + size_ - 32;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        count_ = bigEndian(trailer + 8, 8);
        const std::uint64_t root = bigEndian(trailer + 16, 8);
        table_ = bigEndian(trailer + 24, 8);
        const std::uint64_t body = size_ - 32;
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return false;
        // Every object takes at least one byte, so a larger count is false. This also bounds the
        // vectors below by the size of the input.
        if (count_ == 0 || count_ > body || root >= count_) return false;
        // The test of table_ must come first, or the subtraction would wrap; dividing instead of
        // multiplying keeps a huge count from overflowing.
        if (table_ > body || count_ > (body - table_) / offsetSize_) return false;

        // An object becomes open when its frame is pushed and done when its last child has been
        // counted. Its height and unfolded entries may be relied on only once it is done; scalars
        // keep the initial 0 and 1.
        enum : unsigned char { unseen, open, done };
        std::vector<unsigned char> state(count_, unseen);
        std::vector<int> height(count_, 0);  // container levels from an object down
        std::vector<std::uint64_t> unfolded(count_, 1);  // values from an object down, itself included
        struct Frame {
            std::uint64_t object;
            std::vector<std::uint64_t> children;
            std::size_t next = 0;
            int tallest = 0;
            std::uint64_t values = 1;
        };
        std::vector<Frame> stack;  // containers only
        auto addChild = [](Frame& parent, int childHeight, std::uint64_t childValues) {
            parent.tallest = std::max(parent.tallest, childHeight);
            // The running sum and the child's count are each at most maxUnfoldedValues here, so
            // the addition cannot overflow. If each level refers twice to the next, the count
            // roughly doubles per level and passes a million after about twenty.
            parent.values += childValues;
            return parent.values <= maxUnfoldedValues;
        };
        // Steps into an object; false when it breaks the structure or the
        // limit.
        auto enter = [&](std::uint64_t object) {
            Frame frame{object, {}, 0, 0, 1};
            bool container = false;
            if (!children(object, container, frame.children)) return false;
            if (!container) {
                state[object] = done;
                return true;
            }
            state[object] = open;
            stack.push_back(std::move(frame));
            // The stack holds exactly the containers from the root down to this one, so its size
            // is the nesting depth, with the root counting as 1.
            return static_cast<int>(stack.size()) <= limit;
        };
        if (!enter(root)) return false;
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.next == top.children.size()) {
                // Copied out because pop_back destroys the frame that `top` refers to.
                const std::uint64_t object = top.object;
                height[object] = top.tallest + 1;
                unfolded[object] = top.values;
                state[object] = done;
                stack.pop_back();
                if (!stack.empty() && !addChild(stack.back(), height[object], unfolded[object])) return false;
                continue;
            }
            const std::uint64_t child = top.children[top.next++];
            // The index comes from the data, so its range is checked before `state` is read. An
            // open child is one of the containers now on the stack, which means a cycle.
            if (child >= count_ || state[child] == open) return false;
            if (state[child] == done) {
                // A shared object is not walked again, but it may now hang deeper than before:
                // with 30 containers on the stack and a child of height 3, the depth is 33 and
                // fails a limit of 32.
                if (static_cast<int>(stack.size()) + height[child] > limit) return false;
                if (!addChild(top, height[child], unfolded[child])) return false;
                continue;
            }
            // Entering a container pushes a frame and may move the stack's storage, so `top` must
            // not be used after this call; the line below asks for stack.back() again.
            if (!enter(child)) return false;
            // A scalar is finished at once (a container is counted when it is).
            if (state[child] == done && !addChild(stack.back(), 0, 1)) return false;
        }
        return true;
    }

private:
    // The references an object holds (keys and values of a dictionary);
    // none for a scalar. False when the object lies outside the data.
    bool children(std::uint64_t object, bool& container, std::vector<std::uint64_t>& out) const {
        const std::uint64_t body = size_ - 32;
        // The checks in within() guarantee that this table entry lies before the trailer; the
        // offset it holds is unchecked data until the next line.
        const std::uint64_t offset = bigEndian(data_ + table_ + object * offsetSize_, offsetSize_);
        if (offset >= body) return false;
        const unsigned char marker = data_[offset];
        const unsigned kind = marker >> 4;
        container = kind == 0xA || kind == 0xC || kind == 0xD;  // array, set, dictionary
        if (!container) return true;
        std::uint64_t items = marker & 0x0F;
        std::uint64_t at = offset + 1;
        // A low half of 0xF means that the count follows as an integer object. For the bytes AF 11
        // 01 2C the width is 1 << 1 = 2 and the count 0x012C = 300, so the references start 4
        // bytes after the marker.
        if (items == 0x0F) {
            if (at >= body || (data_[at] >> 4) != 0x1) return false;
            const std::uint64_t width = std::uint64_t{1} << (data_[at] & 0x0F);
            if (width > 8 || at + 1 + width > body) return false;
            items = bigEndian(data_ + at + 1, width);
            at += 1 + width;
        }
        const std::uint64_t refs = kind == 0xD ? items * 2 : items;
        // Doubling a huge count may have wrapped `refs`, but such a count also exceeds body and is
        // refused here. `at` is at most body by now, so the subtraction cannot wrap, and the
        // reservation stays within the input's size.
        if (items > body || refs > (body - at) / refSize_) return false;
        out.reserve(refs);
        for (std::uint64_t i = 0; i < refs; ++i) out.push_back(bigEndian(data_ + at + i * refSize_, refSize_));
        return true;
    }

    const unsigned char* data_;
    std::uint64_t size_;
    std::size_t offsetSize_ = 0;
    std::size_t refSize_ = 0;
    std::uint64_t count_ = 0;
    std::uint64_t table_ = 0;
};

bool withinDepth(std::string_view bytes, int limit) {
    if (bytes.starts_with("bplist")) return BinaryDepth(bytes).within(limit);
    return xmlWithinDepth(bytes, limit);
}

// --- Library nodes and values ----------------------------------------------

std::optional<PlistValue> fromNode(plist_t node, int depth) {
    // The node is only borrowed: the tree stays with the caller, and everything returned is a
    // copy. A null node, as after a failed parse, gives nothing.
    if (!node) return std::nullopt;
    switch (plist_get_node_type(node)) {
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
    case PLIST_STRING: {
        char* s = nullptr;
        plist_get_string_val(node, &s);
        std::string text = s ? s : "";
        // The library hands out its own allocation, which has to be freed once the text is copied.
        std::free(s);
        return PlistValue(std::move(text));
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        // The length is passed explicitly because data may contain zero bytes.
        PlistValue::Data data{std::string(bytes ? bytes : "", bytes ? length : 0)};
        std::free(bytes);
        return PlistValue(std::move(data));
    }
    case PLIST_ARRAY: {
        // The root has depth 0, so containers at depths 0 to 31 are accepted, which makes 32
        // levels; a scalar may still lie below the last one.
        if (depth >= maxDepth) return std::nullopt;
        PlistValue::Array items;
        const uint32_t count = plist_array_get_size(node);
        for (uint32_t i = 0; i < count; ++i) {
            auto item = fromNode(plist_array_get_item(node, i), depth + 1);
            // One element that cannot be converted fails the whole list; leaving it out would
            // shift the others and lose data unnoticed.
            if (!item) return std::nullopt;
            items.push_back(std::move(*item));
        }
        return PlistValue(std::move(items));
    }
    case PLIST_DICT: {
        if (depth >= maxDepth) return std::nullopt;
        PlistValue::Dictionary entries;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        bool whole = true;
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            // A null key is how the iterator reports the end.
            if (!key) break;
            auto item = fromNode(value, depth + 1);
            if (item)
                entries.insert_or_assign(key, std::move(*item));
            else
                whole = false;
            std::free(key);
            // A failure leaves the loop instead of returning, so that the key and then the
            // iterator are freed first.
            if (!whole) break;
        }
        std::free(it);
        if (!whole) return std::nullopt;
        return PlistValue(std::move(entries));
    }
    // A copy is needed because the tree being read is freed when parse() returns; the shared
    // pointer frees the copy with its last user.
    default:
        // Dates, keyed-archive identifiers and whatever else the library
        // knows: kept as they are.
        return PlistValue(PlistValue::Opaque{std::shared_ptr<void>(plist_copy(node), FreeWith<plist_free>())});
    }
}

// `limit` is the number of container levels still allowed: with 32 at the root, the 32nd level
// sees 1 and passes, and a 33rd sees 0 and fails. This matches the limit in fromNode().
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

// The caller owns the returned node. Arrays and dictionaries take over the nodes added to them, so
// freeing the root frees them all, and no child may be freed separately.
plist_t toNode(const PlistValue& v) {
    return std::visit(
        [](const auto& x) -> plist_t {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::int64_t>) {
                // The conversion keeps the bits: -1 becomes 2^64 - 1, which the cast in fromNode()
                // turns back into -1.
                return plist_new_uint(static_cast<uint64_t>(x));
            } else if constexpr (std::is_same_v<T, double>) {
                return plist_new_real(x);
            } else if constexpr (std::is_same_v<T, bool>) {
                return plist_new_bool(x ? 1 : 0);
            } else if constexpr (std::is_same_v<T, std::string>) {
                return plist_new_string(x.c_str());
            } else if constexpr (std::is_same_v<T, PlistValue::Data>) {
                return plist_new_data(x.bytes.data(), x.bytes.size());
            } else if constexpr (std::is_same_v<T, PlistValue::Opaque>) {
                // The tree frees its nodes, while the value keeps its own, so the tree needs a
                // separate copy.
                return x.node ? plist_copy(static_cast<plist_t>(x.node.get())) : plist_new_string("");
            } else if constexpr (std::is_same_v<T, PlistValue::Array>) {
                plist_t array = plist_new_array();
                for (const auto& item : x) plist_array_append_item(array, toNode(item));
                return array;
            } else {
                plist_t dict = plist_new_dict();
                for (const auto& [key, item] : x) plist_dict_set_item(dict, key.c_str(), toNode(item));
                return dict;
            }
        },
        v.value);
}

}  // namespace

std::optional<PlistValue> parse(std::string_view bytes) {
    // The library takes a 32-bit length; without this test the cast below would cut a larger size
    // and parse only part of the bytes.
    if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    if (!withinDepth(bytes, maxDepth)) return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    // Takes ownership before the conversion, so the tree is freed whether fromNode() succeeds or
    // not.
    Node owner(root);
    return fromNode(root, 0);
}

std::string toXML(const PlistValue& root) {
    // Must come before toNode(), which recurses once per level and has no limit of its own.
    if (!valueWithinDepth(root, maxDepth)) return {};
    Node node(toNode(root));
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node.get(), &xml, &length);
    // The text is the library's allocation; this frees it after the returned string has been built
    // from it.
    const Handle<char, plist_to_xml_free> owner(xml);
    return std::string(xml ? xml : "", xml ? length : 0);
}

}  // namespace Plist
