/*
 * Holds the tables that decide how each field type is named, grouped, stored and limited.
 * fieldClass() sorts types into conversion groups, and slotKind() derives storage from that group,
 * so a type's storage follows from its class. integerRange() works on the type itself, since types
 * of one class differ in width.
 */
#include "clientdata/FieldType.h"

#include "clientdata/FieldTraits.h"

namespace dvk::clientdata {

// The switch has no default, so compilers that warn about unhandled enumerators can point out a
// newly added type. The return after it serves values outside the enum, such as a number cast to
// FieldType.
std::string_view fieldTypeName(FieldType type)
{
    switch (type) {
        case FieldType::Int8: return "Int8";
        case FieldType::Int16: return "Int16";
        case FieldType::Int32: return "Int32";
        case FieldType::Int64: return "Int64";
        case FieldType::UInt8: return "UInt8";
        case FieldType::UInt16: return "UInt16";
        case FieldType::UInt32: return "UInt32";
        case FieldType::UInt64: return "UInt64";
        case FieldType::AutoInc: return "AutoInc";
        case FieldType::Single: return "Single";
        case FieldType::Double: return "Double";
        case FieldType::Money: return "Money";
        case FieldType::Bcd: return "Bcd";
        case FieldType::FmtBcd: return "FmtBcd";
        case FieldType::String: return "String";
        case FieldType::FixedChar: return "FixedChar";
        case FieldType::Guid: return "Guid";
        case FieldType::WideString: return "WideString";
        case FieldType::Date: return "Date";
        case FieldType::Time: return "Time";
        case FieldType::DateTime: return "DateTime";
        case FieldType::SqlTimeStamp: return "SqlTimeStamp";
        case FieldType::Boolean: return "Boolean";
        case FieldType::Bytes: return "Bytes";
        case FieldType::Blob: return "Blob";
        case FieldType::Memo: return "Memo";
        case FieldType::WideMemo: return "WideMemo";
        case FieldType::Graphic: return "Graphic";
        case FieldType::TypedBinary: return "TypedBinary";
    }
    return "Unknown";
}

// The conversion code switches on this class, so moving a type to another class changes both its
// storage and which reads and writes it accepts. AutoInc counts as a signed integer and Money as a
// Float. A value outside the enum is treated as Binary.
FieldClass fieldClass(FieldType type)
{
    switch (type) {
        case FieldType::Int8:
        case FieldType::Int16:
        case FieldType::Int32:
        case FieldType::Int64:
        case FieldType::AutoInc: return FieldClass::SignedInt;
        case FieldType::UInt8:
        case FieldType::UInt16:
        case FieldType::UInt32:
        case FieldType::UInt64: return FieldClass::UnsignedInt;
        case FieldType::Single:
        case FieldType::Double:
        case FieldType::Money: return FieldClass::Float;
        case FieldType::Bcd:
        case FieldType::FmtBcd: return FieldClass::Decimal;
        case FieldType::String:
        case FieldType::FixedChar:
        case FieldType::Guid:
        case FieldType::WideString: return FieldClass::Text;
        case FieldType::Memo:
        case FieldType::WideMemo: return FieldClass::Memo;
        case FieldType::Date:
        case FieldType::Time:
        case FieldType::DateTime:
        case FieldType::SqlTimeStamp: return FieldClass::DateTime;
        case FieldType::Boolean: return FieldClass::Boolean;
        case FieldType::Bytes:
        case FieldType::Blob:
        case FieldType::Graphic:
        case FieldType::TypedBinary: return FieldClass::Binary;
    }
    return FieldClass::Binary;
}

// Decimal values share the Bytes slot with text because they are kept as decimal text, not as a
// number. So FmtBcd becomes Decimal and then Bytes, while Money becomes Float and then Double.
SlotKind slotKind(FieldType type)
{
    switch (fieldClass(type)) {
        case FieldClass::SignedInt: return SlotKind::Int;
        case FieldClass::UnsignedInt: return SlotKind::UInt;
        case FieldClass::Float: return SlotKind::Double;
        case FieldClass::DateTime: return SlotKind::DateTime;
        case FieldClass::Boolean: return SlotKind::Bool;
        case FieldClass::Decimal:
        case FieldClass::Text:
        case FieldClass::Memo:
        case FieldClass::Binary: return SlotKind::Bytes;
    }
    return SlotKind::Bytes;
}

// Both ends are inclusive. UINT32_MAX, 4294967295, fits int64_t, so smaller unsigned types need no
// special care. The default gives Int64 its full range, and non-integer types the same, which
// amounts to no limit.
IntegerRange integerRange(FieldType type)
{
    switch (type) {
        case FieldType::Int8: return {-128, 127};
        case FieldType::Int16: return {-32768, 32767};
        case FieldType::Int32:
        case FieldType::AutoInc: return {INT32_MIN, INT32_MAX};
        case FieldType::UInt8: return {0, 255};
        case FieldType::UInt16: return {0, 65535};
        case FieldType::UInt32: return {0, UINT32_MAX};
        case FieldType::UInt64: return {0, INT64_MAX};  // the upper half is checked as unsigned
        default: return {INT64_MIN, INT64_MAX};
    }
}

}  // namespace dvk::clientdata
