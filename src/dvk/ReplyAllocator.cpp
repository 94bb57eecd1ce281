#include "dvk/ReplyAllocator.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "text/Error.h"
#include "text/Utf.h"

namespace dvk {

ReplyAllocator::~ReplyAllocator()
{
    for (const void* data : live_) {
        delete[] static_cast<const char16_t*>(data);
    }
}

std::unique_ptr<char16_t[]> ReplyAllocator::allocate(std::size_t n)
{
    if (n > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
        throw Error(ErrorKind::Platform, "The reply is too long for the client library");
    }
    auto units = std::make_unique_for_overwrite<char16_t[]>(n + 1);
    units[n] = u'\0';
    return units;
}

DVKVariant ReplyAllocator::hand(std::unique_ptr<char16_t[]> units, std::size_t n)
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
    auto units = allocate(text.size());
    text.copy(units.get(), text.size());
    return hand(std::move(units), text.size());
}

DVKVariant ReplyAllocator::wideFromUtf8(std::string_view utf8)
{
    // Room for the most units the text can give, one per byte: what the conversion does not
    // use is never touched, so it costs address space, not memory, and saves a counting pass.
    auto units = allocate(utf8.size());
    const std::size_t n = text::utf8ToUtf16(utf8, units.get());
    units[n] = u'\0';
    return hand(std::move(units), n);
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
            delete[] static_cast<const char16_t*>(value->data);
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
