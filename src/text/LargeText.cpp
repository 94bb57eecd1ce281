/*
 * Keeps one growing block of bytes that is filled in two steps: room() makes space after the text
 * and returns where to write, then grew() counts what was written. A pointer from room() or view()
 * holds only until the next growth, as realloc may move the block. Moving hands the block over and
 * leaves the source empty.
 */
#include "text/LargeText.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace dvk::text {

LargeText::LargeText(std::string_view text)
{
    if (text.empty()) return;
    std::memcpy(room(text.size()), text.data(), text.size());
    grew(text.size());
}

LargeText::~LargeText()
{
    release();
}

LargeText::LargeText(LargeText&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0))
{
}

LargeText& LargeText::operator=(LargeText&& other) noexcept
{
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

void LargeText::release() noexcept
{
    std::free(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
}

char* LargeText::room(std::size_t more)
{
    if (more > capacity_ - size_) {
        // Keeps size_ + more from wrapping round to a small capacity.
        if (more > std::numeric_limits<std::size_t>::max() / 4 - size_) throw std::bad_alloc();
        constexpr std::size_t kFirst = 4096;
        const std::size_t capacity = std::max({size_ + more, capacity_ * 2, kFirst});
        // realloc, not new and a copy: a large block grows where it lies (its own mapping).
        void* grown = std::realloc(data_, capacity);
        // A failed realloc leaves the old block allocated, so data_ changes only after this check
        // and the text so far survives.
        if (grown == nullptr) throw std::bad_alloc();
        data_ = static_cast<char*>(grown);
        capacity_ = capacity;
    }
    return data_ + size_;
}

}  // namespace dvk::text
