#pragma once
// The reply values libdvk hands over the C boundary, and their release.
#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_set>

#include "DVK.h"

namespace dvk {

// Every payload it hands out is remembered until released, so releasing a value the
// library does not own (a stale copy of a freed value, a caller's own struct) does nothing
// instead of corrupting the heap. Safe to use from any thread.
class ReplyAllocator {
public:
    ReplyAllocator() = default;
    ReplyAllocator(const ReplyAllocator&) = delete;
    ReplyAllocator& operator=(const ReplyAllocator&) = delete;
    ~ReplyAllocator();

    // DVK_VT_WSTR holding the text, NUL-terminated after its length. Throws std::bad_alloc,
    // or dvk::Error when the text is too long for a 32-bit length.
    DVKVariant wide(std::u16string_view text);
    // The same for UTF-8 text, converted straight into the reply's memory.
    DVKVariant wideFromUtf8(std::string_view utf8);
    // Frees what wide() allocated and zeroes the value. Memory it did not hand out, or already
    // took back, is not freed; a NULL pointer does nothing.
    void release(DVKVariant* value) noexcept;
    // A reply that needs no memory, for when even an error text cannot be allocated.
    static DVKVariant outOfMemory() noexcept;

private:
    // n units and the NUL after them, remembered as ours.
    std::unique_ptr<char16_t[]> allocate(std::size_t n);
    DVKVariant hand(std::unique_ptr<char16_t[]> units, std::size_t n);

    std::mutex mutex_;
    std::unordered_set<const void*> live_;
};

}  // namespace dvk
