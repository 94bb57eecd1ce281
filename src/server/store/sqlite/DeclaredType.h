#pragma once
// What a column's declared SQL type means for a result column.
#include <string_view>

#include "server/store/Store.h"

namespace velquora::store::sqlite {

struct DeclaredType {
    ColumnKind kind = ColumnKind::Unknown;
    int size = 0;
};

// "VARCHAR(15)" -> Text 15; "INTEGER" -> Int32; "BIGINT" -> Int64; "DOUBLE" -> Double;
// "DATETIME" -> DateTime; empty (an expression) -> Unknown. Case-insensitive.
DeclaredType declaredType(std::string_view declared);

}  // namespace velquora::store::sqlite
