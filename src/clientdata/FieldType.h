#pragma once
#include <cstddef>
#include <string_view>

namespace dvk::clientdata {

// Every type the data-packet format carries; declared tables use Int32, Double, String, DateTime.
enum class FieldType {
    Int8,
    Int16,
    Int32,
    Int64,
    UInt8,
    UInt16,
    UInt32,
    UInt64,
    AutoInc,
    Single,
    Double,
    Money,
    Bcd,
    FmtBcd,
    String,
    FixedChar,
    Guid,
    WideString,
    Date,
    Time,
    DateTime,
    SqlTimeStamp,
    Boolean,
    Bytes,
    Blob,
    Memo,
    WideMemo,
    Graphic,
    TypedBinary,  // the last: kFieldTypeCount counts from it
};

inline constexpr std::size_t kFieldTypeCount = static_cast<std::size_t>(FieldType::TypedBinary) + 1;

std::string_view fieldTypeName(FieldType type);  // for messages and `vlq packet`

}  // namespace dvk::clientdata
