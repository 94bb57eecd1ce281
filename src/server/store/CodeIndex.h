#pragma once
// Codes, each with the number it came first with (a file's line, say): for many codes
// checked at once, such as a file's codes against each other or against those stored. Keeps
// its own copy of the codes in one buffer, in an open addressing table, so a large set
// costs no allocation per code.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velquora::store {

class CodeIndex {
public:
    explicit CodeIndex(std::size_t expectedCodes);

    // nullopt when the code is new (it is remembered with the number); otherwise the number
    // it came first with.
    std::optional<std::size_t> add(std::string_view code, std::size_t number);
    bool contains(std::string_view code) const;

private:
    struct Entry {
        std::size_t offset, size, number, hash;
    };
    std::string_view code(const Entry& entry) const { return {bytes_.data() + entry.offset, entry.size}; }
    // The slot holding the code, or the empty slot where it belongs.
    std::size_t slotOf(std::string_view code, std::size_t hash) const;
    void grow();

    std::string bytes_;
    std::vector<Entry> entries_;
    std::vector<std::size_t> slots_;  // entry index + 1, 0 when empty; a power of two long
};

}  // namespace velquora::store
