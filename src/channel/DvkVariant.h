#pragma once
// Copies a DVKVariant from the client library into a Variant; the caller still frees it.
#include "dvk/Variant.h"
#include "dvk/include/DVK.h"

namespace dvk::channel {

// An unknown type raises dvk::Error(Platform, "Invalid variant type conversion"); a negative
// length, or a missing data pointer with a non-zero length, raises dvk::Error(Platform)
// naming the malformed reply. Text is copied as it is: the library already converted it.
Variant variantFromDvk(const DVKVariant& value);

}  // namespace dvk::channel
