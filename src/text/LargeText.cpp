#include "text/LargeText.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace dvk::text {
namespace {

constexpr std::size_t kSmallBytes = std::size_t{64} << 10;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kSpareLimit = std::size_t{64} << 20;

std::size_t roundUp(std::size_t n, std::size_t unit)
{
    return (n + unit - 1) / unit * unit;
}

// The memory of the last large text gone on this thread, kept for the next one: fresh pages
// cost a fault and zeroing each, and a reply of megabytes comes with every lookup. One at most,
// and none above kSpareLimit, so what stays is one reply's worth.
struct Spare {
    char* data = nullptr;
    std::size_t capacity = 0;

    ~Spare() { drop(); }
    void drop() noexcept
    {
        if (data != nullptr) munmap(data, capacity);
        data = nullptr;
        capacity = 0;
    }
};

thread_local Spare spare;

}  // namespace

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
    if (data_ != nullptr) {
        if (capacity_ > kSmallBytes && capacity_ <= kSpareLimit && capacity_ >= spare.capacity) {
            spare.drop();
            spare.data = data_;
            spare.capacity = capacity_;
        } else {
            munmap(data_, capacity_);
        }
    }
    data_ = nullptr;
    size_ = capacity_ = 0;
}

char* LargeText::room(std::size_t more)
{
    if (more > capacity_ - size_) {
        if (more > std::numeric_limits<std::size_t>::max() / 4 - size_) throw std::bad_alloc();
        const std::size_t need = std::max(size_ + more, capacity_ * 2);
        // Whole huge pages once it is large: the system then places the mapping on a huge-page
        // boundary, where they can back it.
        const bool huge = need > kSmallBytes;
        const std::size_t capacity = huge ? roundUp(need, kHugePage) : kSmallBytes;
        if (huge && spare.capacity >= capacity) {
            if (size_ > 0) std::memcpy(spare.data, data_, size_);
            if (data_ != nullptr) munmap(data_, capacity_);
            data_ = std::exchange(spare.data, nullptr);
            capacity_ = std::exchange(spare.capacity, 0);
            return data_ + size_;
        }
        void* grown = data_ == nullptr ? mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                       : mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
        if (grown == MAP_FAILED) throw std::bad_alloc();
        // Only a hint: without huge pages the text is the same, just slower to fill.
        if (huge) (void)madvise(grown, capacity, MADV_HUGEPAGE);
        data_ = static_cast<char*>(grown);
        capacity_ = capacity;
    }
    return data_ + size_;
}

}  // namespace dvk::text
