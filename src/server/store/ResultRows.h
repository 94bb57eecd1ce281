#pragma once
// A query's rows held compactly: a kind and eight bytes per value, the values and the text
// in blocks (one growing buffer would need twice its size while it moves, and would copy
// itself each time). Blocks stay under malloc's first mmap threshold (128 KiB), so the next
// query reuses their memory instead of mapping and faulting in fresh pages each time.
// The same rows as QueryResult without an allocation per row or per text: what the engine
// turns into a packet, and what a store fills while it steps through a statement.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "server/store/QueryResult.h"

namespace velquora::store {

class ResultRows {
public:
    enum class Kind : uint8_t { Null, Integer, Real, Text, Time };

    std::vector<Column> columns;

    // Values are added row by row, each row's in column order.
    void addNull() { push(Cell{Kind::Null, 0, 0}); }
    void addInteger(int64_t value) { push(Cell{Kind::Integer, 0, static_cast<uint64_t>(value)}); }
    void addReal(double value)
    {
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        push(Cell{Kind::Real, 0, bits});
    }
    void addText(std::string_view text)
    {
        if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < text.size())
            blocks_.emplace_back().reserve(
                std::max(blocks_.empty() ? kFirstBlockBytes : kBlockBytes, text.size()));
        std::string& block = blocks_.back();
        push(Cell{Kind::Text, static_cast<uint32_t>(text.size()),
                  (static_cast<uint64_t>(blocks_.size() - 1) << 32) | block.size()});
        block.append(text);
        textBytes_ += text.size();
    }
    void addTime(const Timestamp& time)
    {
        push(Cell{Kind::Time, 0, times_.size()});
        times_.push_back(time);
    }
    void addValue(const Value& value);

    std::size_t rowCount() const { return columns.empty() ? 0 : cellCount_ / columns.size(); }
    // Bytes of text and blob values, all rows together.
    std::size_t textBytes() const { return textBytes_; }
    // About the memory the rows take, values and their cells together.
    std::size_t heldBytes() const
    {
        return textBytes_ + cellCount_ * sizeof(Cell) + times_.size() * sizeof(Timestamp);
    }

    Kind kind(std::size_t row, std::size_t column) const { return cell(row, column).kind; }
    int64_t integer(std::size_t row, std::size_t column) const
    {
        return static_cast<int64_t>(cell(row, column).payload);
    }
    double real(std::size_t row, std::size_t column) const
    {
        double value = 0;
        std::memcpy(&value, &cell(row, column).payload, sizeof value);
        return value;
    }
    std::string_view text(std::size_t row, std::size_t column) const
    {
        const Cell& c = cell(row, column);
        return std::string_view(blocks_[c.payload >> 32]).substr(c.payload & 0xFFFFFFFFU, c.length);
    }
    const Timestamp& time(std::size_t row, std::size_t column) const
    {
        return times_[cell(row, column).payload];
    }
    // A text value read as a date becomes that date; its text stays unused in the buffer.
    void setTime(std::size_t row, std::size_t column, const Timestamp& time)
    {
        cellAt(row * columns.size() + column) = Cell{Kind::Time, 0, times_.size()};
        times_.push_back(time);
    }

    Value value(std::size_t row, std::size_t column) const;
    QueryResult toQueryResult() const;
    static ResultRows from(const QueryResult& result);

private:
    struct Cell {
        Kind kind;
        uint32_t length;   // Text: bytes
        uint64_t payload;  // Integer, Real (its bits), Text (block << 32 | offset), Time (index)
    };
    static constexpr std::size_t kFirstBlockBytes = std::size_t{4} << 10;  // a small result's
    static constexpr std::size_t kBlockBytes = std::size_t{64} << 10;
    const Cell& cell(std::size_t row, std::size_t column) const
    {
        return cellAt(row * columns.size() + column);
    }
    const Cell& cellAt(std::size_t index) const
    {
        return chunks_[index >> kChunkShift][index & (kChunkCells - 1)];
    }
    Cell& cellAt(std::size_t index) { return chunks_[index >> kChunkShift][index & (kChunkCells - 1)]; }
    // The first chunk grows as a small result needs; the others are whole at once.
    void push(const Cell& cell)
    {
        if (cellCount_ % kChunkCells == 0 && cellCount_ / kChunkCells == chunks_.size())
            chunks_.emplace_back().reserve(chunks_.size() > 1 ? kChunkCells : 0);
        chunks_.back().push_back(cell);
        ++cellCount_;
    }

    static constexpr std::size_t kChunkShift = 12;  // 4,096 cells, 64 KiB
    static constexpr std::size_t kChunkCells = std::size_t{1} << kChunkShift;
    std::vector<std::vector<Cell>> chunks_;
    std::size_t cellCount_ = 0;
    std::vector<std::string> blocks_;  // never grown past their first capacity: texts stay put
    std::size_t textBytes_ = 0;
    std::vector<Timestamp> times_;
};

}  // namespace velquora::store
