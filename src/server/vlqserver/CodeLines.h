#pragma once
// The codes of a file seen so far, each with the line it came first on: a code twice in one
// file is a mistake in it. Keeps its own copy of the codes in one buffer, in an open
// addressing table, so a large file costs no allocation per row.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velquora::vlqserver {

class CodeLines {
public:
    explicit CodeLines(std::size_t expectedCodes);

    // nullopt when the code is new (it is remembered with its line); otherwise the line it
    // was first seen on.
    std::optional<std::size_t> add(std::string_view code, std::size_t line);

private:
    struct Entry {
        std::size_t offset, size, line, hash;
    };
    std::string_view code(const Entry& entry) const { return {bytes_.data() + entry.offset, entry.size}; }
    // The slot holding the code, or the empty slot where it belongs.
    std::size_t slotOf(std::string_view code, std::size_t hash) const;
    void grow();

    std::string bytes_;
    std::vector<Entry> entries_;
    std::vector<std::size_t> slots_;  // entry index + 1, 0 when empty; a power of two long
};

}  // namespace velquora::vlqserver
