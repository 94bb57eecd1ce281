/*
 * Builds UTF-16 replies in malloc memory and keeps track of the blocks handed to callers. WideText
 * collects UTF-8 pieces into one growing buffer; wideFrom ends it and passes the block to hand,
 * which records the address in live_. release frees a block only if it finds it there, and the
 * destructor frees whatever is left.
 */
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

}  // namespace

// The extra unit is for the terminator. With a capacity of 100, asking for 120 units gives
// max(121, 200) = 200.
void WideText::reserve(std::size_t units)
{
    if (units + 1 <= capacity_) return;
    requireLength(units);
    // Doubling keeps the moves few; a large block grows where it lies, and room never written
    // costs address space, not memory.
    const std::size_t capacity = std::max(units + 1, capacity_ * 2);
    // On failure realloc leaves the old block alone and units_ still owns it. On success the old
    // pointer is already dead, so it must be released, not freed, before the new one is stored.
    void* grown = std::realloc(units_.get(), capacity * sizeof(char16_t));
    if (grown == nullptr) throw std::bad_alloc();
    (void)units_.release();
    units_.reset(static_cast<char16_t*>(grown));
    capacity_ = capacity;
}

void WideText::append(std::string_view utf8)
{
    pieces_.append(utf8, [this](std::string_view ready) { convert(ready); });
}

void WideText::convert(std::string_view utf8)
{
    // Never more units than bytes.
    reserve(size_ + utf8.size());
    size_ += text::utf8ToUtf16(utf8, units_.get() + size_);
}

std::size_t WideText::finish()
{
    pieces_.finish([this](std::string_view rest) { convert(rest); });
    // Needed even for an empty reply, which still gets a block holding the terminator.
    reserve(size_);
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
        // Recorded while units still owns the block: if the insert throws, the block is freed and
        // no caller has seen it.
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
            // Erasing under the lock lets one of two racing releases win, so a block is freed
            // once.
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
    // Static text that is never in live_, so release clears the variant without freeing it.
    static constexpr char16_t text[] = u"Out of memory in the client library";
    DVKVariant value{};
    value.type = DVK_VT_WSTR;
    value.length = static_cast<int32_t>(std::char_traits<char16_t>::length(text));
    value.data = text;
    return value;
}

}  // namespace dvk
