#pragma once
// Text of up to many megabytes built by appending (a reply converted as it comes), without the
// zero-filling of a string resized ahead. Grown with realloc, which moves a large block's
// pages rather than copying its bytes.
#include <cstddef>
#include <string_view>

namespace dvk::text {

class LargeText {
public:
    LargeText() noexcept = default;
    explicit LargeText(std::string_view text);
    ~LargeText();
    LargeText(LargeText&& other) noexcept;
    LargeText& operator=(LargeText&& other) noexcept;
    LargeText(const LargeText&) = delete;
    LargeText& operator=(const LargeText&) = delete;

    // Room for `more` bytes past the end, and where it starts. Throws std::bad_alloc.
    char* room(std::size_t more);
    // The first n bytes of the room are now text.
    void grew(std::size_t n) noexcept { size_ += n; }
    // Keeps the first n bytes (all of them when there are fewer).
    void truncate(std::size_t n) noexcept
    {
        if (n < size_) size_ = n;
    }

    std::string_view view() const noexcept { return {data_, size_}; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

private:
    void release() noexcept;

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;  // bytes allocated
};

}  // namespace dvk::text
