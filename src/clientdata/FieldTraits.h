#pragma once
// How each field type is stored and converted; shared by the table and the packet code.
#include <cstdint>

#include "clientdata/FieldType.h"
#include "clientdata/RowStore.h"

namespace dvk::clientdata {

enum class FieldClass { SignedInt, UnsignedInt, Float, Decimal, Text, Memo, DateTime, Boolean, Binary };

FieldClass fieldClass(FieldType type);
SlotKind slotKind(FieldType type);

// Values a signed or unsigned integer field accepts (UInt64 also above INT64_MAX).
struct IntegerRange {
    int64_t min;
    int64_t max;
};
IntegerRange integerRange(FieldType type);

}  // namespace dvk::clientdata
