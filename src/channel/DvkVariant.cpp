/*
 * A tagged C value becomes a Variant that owns its text, one case per type. Both text cases go
 * through checkedLength() before they read any data.
 */
#include "channel/DvkVariant.h"

#include <cstring>
#include <string>

#include "text/Error.h"

namespace dvk::channel {
namespace {

// A null pointer passes when the length is 0, so callers must not read the data then.
size_t checkedLength(const DVKVariant& value)
{
    if (value.length < 0 || (value.length > 0 && value.data == nullptr))
        throw Error(ErrorKind::Platform, "The client library returned a malformed reply value");
    return static_cast<size_t>(value.length);
}

}  // namespace

Variant variantFromDvk(const DVKVariant& value)
{
    switch (value.type) {
        case DVK_VT_EMPTY: return Variant();
        case DVK_VT_NULL: return Variant::null();
        case DVK_VT_STR: {
            const size_t length = checkedLength(value);
            return Variant::ansi(length == 0 ? std::string()
                                             : std::string(static_cast<const char*>(value.data), length));
        }
        case DVK_VT_WSTR: {
            // The length counts UTF-16 units, not bytes, hence the multiplication below: 3 units
            // copy 6 bytes.
            std::u16string units(checkedLength(value), u'\0');
            // memcpy: the C side promises no alignment for a const void*.
            if (!units.empty()) std::memcpy(units.data(), value.data, units.size() * sizeof(char16_t));
            return Variant::wide(std::move(units));
        }
        default: throw Error(ErrorKind::Platform, "Invalid variant type conversion");
    }
}

}  // namespace dvk::channel
