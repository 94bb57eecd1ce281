#pragma once
// A query's result one value at a time, and the date-and-time value stores use.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace velquora::store {

struct Timestamp {
    int year = 1900, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

// What a result column is, from its declared type; Unknown when the store cannot tell
// (an expression), and the engine then looks at the values.
enum class ColumnKind { Unknown, Int32, Int64, Double, Text, Date, DateTime, Boolean, Bytes };

struct Column {
    std::string name;  // the select list's name or alias, as written
    ColumnKind kind = ColumnKind::Unknown;
    int size = 0;  // characters for Text when declared (VARCHAR(15) -> 15), else 0
};

using Value = std::variant<std::monostate, int64_t, double, std::string, Timestamp>;

struct QueryResult {
    std::vector<Column> columns;
    std::vector<std::vector<Value>> rows;
};

}  // namespace velquora::store
