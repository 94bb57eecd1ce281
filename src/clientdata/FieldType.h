#pragma once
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
    TypedBinary,
};

std::string_view fieldTypeName(FieldType type);  // for messages and `vlq packet`

}  // namespace dvk::clientdata
