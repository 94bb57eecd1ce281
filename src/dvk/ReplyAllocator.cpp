#include "dvk/ReplyAllocator.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "text/Error.h"
#include "text/Utf.h"

namespace dvk {

namespace {

void requireLength(std::size_t n)
{
    if (n > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
        throw Error(ErrorKind::Platform, "The reply is too long for the client library");
    }
}

// Where the bytes that can be converted now end: before a last character the text cuts short.
// Bytes before a lead byte decode the same whatever follows it, so the cut changes nothing.
std::size_t completeUpTo(std::string_view utf8)
{
    const std::size_t size = utf8.size();
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, size); ++back) {
        const auto b = static_cast<unsigned char>(utf8[size - back]);
        if ((b & 0xC0) == 0x80) continue;  // a follower: look further back
        const std::size_t length = b >= 0xF0 && b <= 0xF4   ? 4
                                   : b >= 0xE0 && b <= 0xEF ? 3
                                   : b >= 0xC2 && b <= 0xDF ? 2
                                                            : 1;
        return length > back ? size - back : size;
    }
    return size;
}

}  // namespace

void WideText::reserve(std::size_t units)
{
    if (units + 1 <= capacity_) return;
    requireLength(units);
    // Doubling keeps the moves few; a large block grows where it lies, and room never written
    // costs address space, not memory.
    const std::size_t capacity = std::max(units + 1, capacity_ * 2);
    void* grown = std::realloc(units_.get(), capacity * sizeof(char16_t));
    if (grown == nullptr) throw std::bad_alloc();
    (void)units_.release();
    units_.reset(static_cast<char16_t*>(grown));
    capacity_ = capacity;
}

void WideText::append(std::string_view utf8)
{
    std::string joined;
    if (!pending_.empty()) {
        joined = std::move(pending_);
        pending_.clear();
        joined.append(utf8);
        utf8 = joined;
    }
    const std::size_t now = completeUpTo(utf8);
    // Never more units than bytes.
    reserve(size_ + now);
    size_ += text::utf8ToUtf16(utf8.substr(0, now), units_.get() + size_);
    pending_.assign(utf8.substr(now));
}

std::size_t WideText::finish()
{
    reserve(size_ + pending_.size());
    size_ += text::utf8ToUtf16(pending_, units_.get() + size_);
    pending_.clear();
    units_.get()[size_] = u'\0';
    return size_;
}

ReplyAllocator::~ReplyAllocator()
{
    for (const void* data : live_) {
        std::free(const_cast<void*>(data));
    }
}

DVKVariant ReplyAllocator::hand(std::unique_ptr<char16_t, WideText::Free> units, std::size_t n)
{
    {
        std::lock_guard lock(mutex_);
        live_.insert(units.get());
    }
    DVKVariant value{};
    value.type = DVK_VT_WSTR;
    value.length = static_cast<int32_t>(n);
    value.data = units.release();
    return value;
}

DVKVariant ReplyAllocator::wide(std::u16string_view text)
{
    requireLength(text.size());
    std::unique_ptr<char16_t, WideText::Free> units(
        static_cast<char16_t*>(std::malloc((text.size() + 1) * sizeof(char16_t))));
    if (!units) throw std::bad_alloc();
    text.copy(units.get(), text.size());
    units.get()[text.size()] = u'\0';
    return hand(std::move(units), text.size());
}

DVKVariant ReplyAllocator::wideFromUtf8(std::string_view utf8)
{
    WideText text;
    text.append(utf8);
    return wideFrom(std::move(text));
}

DVKVariant ReplyAllocator::wideFrom(WideText text)
{
    const std::size_t n = text.finish();
    return hand(std::move(text.units_), n);
}

void ReplyAllocator::release(DVKVariant* value) noexcept
{
    if (value == nullptr) {
        return;
    }
    if (value->data != nullptr) {
        bool owned = false;
        {
            std::lock_guard lock(mutex_);
            owned = live_.erase(value->data) == 1;
        }
        // A payload that is not ours (a stale copy, a static text) is not freed, only forgotten.
        if (owned) {
            std::free(const_cast<void*>(value->data));
        }
    }
    *value = DVKVariant{};
}

DVKVariant ReplyAllocator::outOfMemory() noexcept
{
    static constexpr char16_t text[] = u"Out of memory in the client library";
    DVKVariant value{};
    value.type = DVK_VT_WSTR;
    value.length = static_cast<int32_t>(std::char_traits<char16_t>::length(text));
    value.data = text;
    return value;
}

}  // namespace dvk
