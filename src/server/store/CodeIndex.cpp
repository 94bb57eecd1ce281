/*
 * Hash index over codes, using linear probing. slots_ holds positions in entries_, and each entry
 * points into bytes_, where the codes lie end to end. add() and contains() both search through
 * slotOf(); add() also calls grow() once the table is more than half full, which keeps an empty
 * slot available to end each search.
 */
#include "server/store/CodeIndex.h"

#include <algorithm>
#include <functional>

namespace velquora::store {

namespace {

constexpr std::size_t kFewestSlots = 64;
// The table never holds more than it can without growing, so a huge guess costs nothing.
constexpr std::size_t kMostReservedCodes = std::size_t{1} << 20;

// Doubling from 64 keeps the length a power of two, which the masks need: 100 codes give 256
// slots, since 128 is less than 200.
std::size_t slotsFor(std::size_t codes)
{
    std::size_t slots = kFewestSlots;
    while (slots < 2 * codes) slots *= 2;
    return slots;
}

}  // namespace

CodeIndex::CodeIndex(std::size_t expectedCodes)
{
    const std::size_t codes = std::min(expectedCodes, kMostReservedCodes);
    entries_.reserve(codes);
    bytes_.reserve(codes * 8);
    slots_.assign(slotsFor(codes), 0);
}

std::size_t CodeIndex::slotOf(std::string_view code, std::size_t hash) const
{
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const std::size_t held = slots_[slot];
        if (held == 0) return slot;
        const Entry& entry = entries_[held - 1];
        // Comparing the hashes first avoids most text comparisons; the text still decides, as
        // different codes can share a hash.
        if (entry.hash == hash && this->code(entry) == code) return slot;
    }
}

std::optional<std::size_t> CodeIndex::add(std::string_view code, std::size_t number)
{
    const std::size_t hash = std::hash<std::string_view>{}(code);
    const std::size_t slot = slotOf(code, hash);
    if (slots_[slot] != 0) return entries_[slots_[slot] - 1].number;
    // The offset is the buffer's length before the append, so the entry must be made first. After
    // the push, entries_.size() is this entry's index + 1, the form slots_ expects.
    entries_.push_back({bytes_.size(), code.size(), number, hash});
    bytes_.append(code);
    slots_[slot] = entries_.size();
    // At most half full keeps the probes short.
    if (2 * entries_.size() > slots_.size()) grow();
    return std::nullopt;
}

bool CodeIndex::contains(std::string_view code) const
{
    return slots_[slotOf(code, std::hash<std::string_view>{}(code))] != 0;
}

void CodeIndex::grow()
{
    slots_.assign(slots_.size() * 2, 0);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        // The codes are known to be distinct, so the stored hash and the first empty slot are
        // enough; no text is compared.
        std::size_t slot = entries_[i].hash & mask;
        while (slots_[slot] != 0) slot = (slot + 1) & mask;
        slots_[slot] = i + 1;
    }
}

}  // namespace velquora::store
