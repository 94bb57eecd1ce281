/*
 * Converts between the compact ResultRows and the plain QueryResult, one value at a time. addValue
 * and value map each variant alternative to its cell kind and back, and the two whole-result
 * conversions are built on them.
 */
#include "server/store/ResultRows.h"

namespace velquora::store {

void ResultRows::addValue(const Value& value)
{
    if (const auto* i = std::get_if<int64_t>(&value))
        addInteger(*i);
    else if (const auto* d = std::get_if<double>(&value))
        addReal(*d);
    else if (const auto* s = std::get_if<std::string>(&value))
        addText(*s);
    else if (const auto* t = std::get_if<Timestamp>(&value))
        addTime(*t);
    else
        addNull();
}

Value ResultRows::value(std::size_t row, std::size_t column) const
{
    switch (kind(row, column)) {
        case Kind::Integer: return integer(row, column);
        case Kind::Real: return real(row, column);
        // text() gives a view into a block, so it is copied for the Value to own its characters.
        case Kind::Text: return std::string(text(row, column));
        case Kind::Time: return time(row, column);
        case Kind::Null: break;
    }
    return std::monostate{};
}

QueryResult ResultRows::toQueryResult() const
{
    QueryResult result;
    result.columns = columns;
    result.rows.reserve(rowCount());
    for (std::size_t r = 0; r < rowCount(); ++r) {
        std::vector<Value>& row = result.rows.emplace_back();
        row.reserve(columns.size());
        for (std::size_t c = 0; c < columns.size(); ++c) row.push_back(value(r, c));
    }
    return result;
}

ResultRows ResultRows::from(const QueryResult& result)
{
    ResultRows rows;
    rows.columns = result.columns;
    // Cells are found by row * columns + column, so each row must add exactly one value per
    // column: a short row is filled up with nulls and extra values are dropped.
    for (const auto& row : result.rows)
        for (std::size_t c = 0; c < rows.columns.size(); ++c)
            rows.addValue(c < row.size() ? row[c] : Value{});
    return rows;
}

}  // namespace velquora::store
