#pragma once
// The reply values libdvk hands over the C boundary, and their release.
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "DVK.h"
#include "text/Utf.h"

namespace dvk {

// UTF-8 text given piece by piece, turned into UTF-16 in a reply's memory as each piece comes:
// a reply of megabytes is never held whole as UTF-8 beside its UTF-16. The same units as
// converting the whole text at once, wherever the pieces end.
class WideText {
public:
    WideText() = default;
    // A piece may end inside a character; its start waits for the next piece.
    void append(std::string_view utf8);

private:
    friend class ReplyAllocator;
    struct Free {
        void operator()(char16_t* units) const noexcept { std::free(units); }
    };
    // The units so far, the text's end included; then the NUL after them.
    std::size_t finish();
    void reserve(std::size_t units);
    void convert(std::string_view utf8);

    std::unique_ptr<char16_t, Free> units_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    text::Utf8Pieces pieces_;
};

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
    // The same for UTF-8 text that came in pieces.
    DVKVariant wideFrom(WideText text);
    // Frees what wide() allocated and zeroes the value. Memory it did not hand out, or already
    // took back, is not freed; a NULL pointer does nothing.
    void release(DVKVariant* value) noexcept;
    // A reply that needs no memory, for when even an error text cannot be allocated.
    static DVKVariant outOfMemory() noexcept;

private:
    DVKVariant hand(std::unique_ptr<char16_t, WideText::Free> units, std::size_t n);

    std::mutex mutex_;
    std::unordered_set<const void*> live_;
};

}  // namespace dvk
