/*
 * Walks a property list's raw bytes and throws a DataError if its structure breaks a limit,
 * building no tree of its own. Text that begins with the binary magic goes to BinaryPlist, and
 * everything else goes to a tag scan that counts open containers. The binary walk first reads the
 * trailer, whose sizes and table position every later object lookup depends on. It then follows
 * references from the top object with an explicit stack, so deep input does not deepen the call
 * stack.
 */
#include "assets/plist_check.h"

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "util/errors.h"
#include "util/nesting.h"

namespace quorrel {

namespace {

constexpr std::string_view BINARY_MAGIC = "bplist00";
constexpr std::size_t TRAILER_BYTES = 32;
// Shared references make a small file stand for a huge tree; libplist
// builds every copy. A level list has a few hundred objects.
constexpr std::uint64_t MAX_VISITS = 1'000'000;

[[noreturn]] void refuse(const std::string& source, const std::string& what) {
    throw DataError(source + ": " + what);
}

std::string depth_text() { return "containers nest more than " + std::to_string(MAX_NESTING) + " deep"; }

// `at` may equal the text's size but not pass it, or compare throws. A word cut off by the end of
// the text simply does not match.
bool starts_with_at(std::string_view text, std::size_t at, std::string_view word) {
    return text.compare(at, word.size(), word) == 0;
}

// Opening <dict> and <array> tags, less their closing tags; comments and
// character data hold no tags.
void check_xml(std::string_view text, const std::string& source) {
    std::size_t depth = 0;
    for (std::size_t i = text.find('<'); i != std::string_view::npos; i = text.find('<', i + 1)) {
        std::string_view skip_to;
        if (starts_with_at(text, i, "<!--")) skip_to = "-->";
        if (starts_with_at(text, i, "<![CDATA[")) skip_to = "]]>";
        if (!skip_to.empty()) {
            i = text.find(skip_to, i);
            if (i == std::string_view::npos) return;
            continue;
        }
        const bool closing = starts_with_at(text, i, "</");
        const std::size_t name = i + (closing ? 2 : 1);
        std::size_t len = 0;
        if (starts_with_at(text, name, "dict")) len = 4;
        if (starts_with_at(text, name, "array")) len = 5;
        if (len == 0) continue;
        const std::size_t end = text.find('>', name);
        if (end == std::string_view::npos) return;
        const char after = text[name + len];
        if (after != '>' && after != '/' && after != ' ' && after != '\t' && after != '\r' && after != '\n')
            continue;  // another element whose name starts the same way
        // A stray closing tag leaves the depth at 0 rather than wrapping it. A self-closing tag
        // opens nothing, so "<array><dict/></array>" peaks at 1.
        if (closing) {
            if (depth > 0) --depth;
        } else if (text[end - 1] != '/' && ++depth > MAX_NESTING) {
            refuse(source, depth_text());
        }
    }
}

// The binary form: objects found through an offset table, containers holding
// object references. See Apple's CFBinaryPList for the layout.
class BinaryPlist {
public:
    BinaryPlist(const Bytes& bytes, const std::string& source) : b_(bytes), source_(source) {}

    void check() {
        // Without this check the subtraction below could wrap; the smallest input let through is 8
        // + 32 = 40 bytes.
        if (b_.size() < BINARY_MAGIC.size() + TRAILER_BYTES) bad("is too short");
        const std::size_t t = b_.size() - TRAILER_BYTES;
        offset_size_ = b_[t + 6];
        ref_size_ = b_[t + 7];
        count_ = be(t + 8, 8);
        const std::uint64_t top = be(t + 16, 8);
        table_ = be(t + 24, 8);
        if (offset_size_ < 1 || offset_size_ > 8 || ref_size_ < 1 || ref_size_ > 8) bad("has bad sizes");
        // Dividing the room before the trailer avoids a product that could overflow: with 10 bytes
        // left and 2-byte offsets, at most 5 objects fit. A count of zero fails too, since no top
        // is below it.
        if (top >= count_ || table_ >= t || count_ > (t - table_) / offset_size_)
            bad("has a bad offset table");

        std::uint64_t visits = 0;
        // Each entry pairs an object with its depth, the top being 1. Objects are not marked as
        // seen, so a shared one counts again for every reference, and a container that holds
        // itself ends at one of the two limits.
        std::vector<std::pair<std::uint64_t, std::size_t>> stack{{top, 1}};
        while (!stack.empty()) {
            const auto [object, depth] = stack.back();
            stack.pop_back();
            if (++visits > MAX_VISITS) refuse(source_, "the property list refers to its objects too often");
            const std::size_t at = offset_of(object);
            const unsigned kind = b_[at] >> 4;
            if (kind != 0xA && kind != 0xB && kind != 0xC && kind != 0xD) continue;
            // Tested for containers alone, so a plain value inside the deepest permitted container
            // still passes.
            if (depth > MAX_NESTING) refuse(source_, depth_text());
            std::size_t refs = 0;
            const std::uint64_t n = length(at, refs);
            const std::uint64_t total = kind == 0xD ? 2 * n : n;
            if (total > (b_.size() - refs) / ref_size_) bad("has a container past its end");
            for (std::uint64_t k = 0; k < total; ++k) {
                const std::uint64_t child = be(refs + k * ref_size_, ref_size_);
                // Must come before check_key and the push, because offset_of relies on an index
                // below count_.
                if (child >= count_) bad("refers to an object it does not have");
                // A dictionary stores all its key references first, then its values: with 3 pairs,
                // k runs from 0 to 5 and 0 to 2 are keys.
                if (kind == 0xD && k < n) check_key(child);
                stack.emplace_back(child, depth + 1);
            }
        }
    }

private:
    [[noreturn]] void bad(const char* what) const {
        refuse(source_, std::string("the binary property list ") + what);
    }

    // Reads n bytes, high byte first, so 01 02 gives 258. The bounds test subtracts instead of
    // adding, so a huge n cannot wrap past it.
    std::uint64_t be(std::size_t at, std::size_t n) const {
        if (at > b_.size() || n > b_.size() - at) bad("ends early");
        std::uint64_t v = 0;
        for (std::size_t k = 0; k < n; ++k) v = v << 8 | b_[at + k];
        return v;
    }

    std::size_t offset_of(std::uint64_t object) const {
        const std::uint64_t at = be(static_cast<std::size_t>(table_ + object * offset_size_), offset_size_);
        // An object has to start after the magic and before the trailer, which also makes reading
        // its first byte valid.
        if (at < BINARY_MAGIC.size() || at >= b_.size() - TRAILER_BYTES) bad("has an object out of bounds");
        return static_cast<std::size_t>(at);
    }

    // The element count of the object at `at`; `data` is where its body starts.
    std::uint64_t length(std::size_t at, std::size_t& data) const {
        // Counts up to 14 sit in the low four bits; 15 means an integer object follows with the
        // real count. For AF 11 01 00 the marker 11 gives 2 bytes, the count is 256 and the body
        // starts at `at` + 4.
        const unsigned small = b_[at] & 0xF;
        if (small != 0xF) {
            data = at + 1;
            return small;
        }
        const std::uint8_t marker = static_cast<std::uint8_t>(be(at + 1, 1));
        if (marker >> 4 != 0x1 || (marker & 0xF) > 3) bad("has a bad length");
        const std::size_t n = std::size_t{1} << (marker & 0xF);
        data = at + 2 + n;
        return be(at + 2, n);
    }

    // libplist asserts on a UTF-16 key holding U+0000: its text, once
    // converted, is shorter than the length it keeps.
    void check_key(std::uint64_t object) const {
        const std::size_t at = offset_of(object);
        const unsigned kind = b_[at] >> 4;
        if (kind != 0x5 && kind != 0x6) refuse(source_, "a dictionary key is not text");
        if (kind != 0x6) return;
        std::size_t data = 0;
        const std::uint64_t n = length(at, data);
        // The count is in 16-bit units, hence the halved room; this bound keeps the loop's direct
        // indexing inside the bytes.
        if (n > (b_.size() - data) / 2) bad("has a key past its end");
        for (std::size_t c = data; c < data + 2 * n; c += 2)
            if (b_[c] == 0 && b_[c + 1] == 0) refuse(source_, "a dictionary key holds a NUL");
    }

    // Both references are borrowed, so the bytes and the source name must outlive this object.
    const Bytes& b_;
    const std::string& source_;
    std::size_t offset_size_ = 0;
    std::size_t ref_size_ = 0;
    std::uint64_t count_ = 0;
    std::uint64_t table_ = 0;
};

}  // namespace

void check_plist(const Bytes& bytes, const std::string& source) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.starts_with(BINARY_MAGIC))
        BinaryPlist(bytes, source).check();
    else
        check_xml(text, source);
}

}  // namespace quorrel
