#include "dvk/ReplyAllocator.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "text/Error.h"

namespace dvk {

ReplyAllocator::~ReplyAllocator()
{
    for (const void* data : live_) {
        delete[] static_cast<const char16_t*>(data);
    }
}

DVKVariant ReplyAllocator::wide(std::u16string_view text)
{
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
        throw Error(ErrorKind::Platform, "The reply is too long for the client library");
    }
    auto units = std::make_unique<char16_t[]>(text.size() + 1);  // value-initialised: the NUL is there
    text.copy(units.get(), text.size());
    {
        std::lock_guard lock(mutex_);
        live_.insert(units.get());
    }
    DVKVariant value{};
    value.type = DVK_VT_WSTR;
    value.length = static_cast<int32_t>(text.size());
    value.data = units.release();
    return value;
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
