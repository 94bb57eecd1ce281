#pragma once
// Compact row storage: one fixed-size record per row (a null bitmap, then one 8-byte slot per
// column) and one shared byte pool for text and blobs. No per-value allocation.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "text/DateTime.h"

namespace dvk::clientdata {

// What a column's slot holds.
enum class SlotKind : uint8_t { Int, UInt, Double, DateTime, Bool, Bytes };

class RowStore {
public:
    RowStore() = default;
    explicit RowStore(std::vector<SlotKind> kinds);

    int columnCount() const { return static_cast<int>(kinds_.size()); }
    int rowCount() const { return rowCount_; }
    SlotKind kind(int column) const { return kinds_[static_cast<size_t>(column)]; }

    void reserve(int rows, size_t poolBytes);
    size_t poolSize() const { return pool_.size(); }
    int appendRow();  // every column null; returns its index
    void eraseRow(int row);
    void clear();
    // Reorders rows: new row i is old row order[i]; rows not named are dropped.
    void reorder(const std::vector<int>& order);
    // Copies one row of a store with the same columns over row `row` of this one.
    void copyRowFrom(const RowStore& source, int sourceRow, int row);
    // Gives back spare capacity when it is a sizeable share (after a bulk load).
    void shrinkToFit();
    // Bytes held: records plus pool.
    size_t memoryUsed() const { return records_.capacity() + pool_.capacity(); }

    bool isNull(int row, int column) const
    {
        return (record(row)[static_cast<size_t>(column) >> 3] & (1u << (column & 7))) == 0;
    }
    int64_t getInt(int row, int column) const { return load<int64_t>(row, column); }
    uint64_t getUInt(int row, int column) const { return load<uint64_t>(row, column); }
    double getDouble(int row, int column) const { return load<double>(row, column); }
    bool getBool(int row, int column) const { return load<uint64_t>(row, column) != 0; }
    text::DateTime getDateTime(int row, int column) const;
    std::string_view getBytes(int row, int column) const;

    void setNull(int row, int column);
    void setInt(int row, int column, int64_t value) { store(row, column, value); }
    void setUInt(int row, int column, uint64_t value) { store(row, column, value); }
    void setDouble(int row, int column, double value) { store(row, column, value); }
    void setBool(int row, int column, bool value) { store(row, column, uint64_t{value ? 1u : 0u}); }
    void setDateTime(int row, int column, const text::DateTime& value);
    void setBytes(int row, int column, std::string_view bytes);
    // Lets `fill(std::string& out)` append the value straight into the pool (no temporary).
    // If fill throws, nothing changes.
    template <typename Fill>
    void setBytesWith(int row, int column, Fill&& fill)
    {
        const size_t start = pool_.size();
        try {
            fill(pool_);
        } catch (...) {
            pool_.resize(start);
            throw;
        }
        if (pool_.size() > kPoolLimit) {
            std::string value = pool_.substr(start);
            pool_.resize(start);
            setBytes(row, column, value);
            return;
        }
        forgetText(row, column);
        store(row, column,
              TextRef{static_cast<uint32_t>(start), static_cast<uint32_t>(pool_.size() - start)});
        compactIfWasteful();
    }

private:
    static constexpr size_t kPoolLimit = UINT32_MAX;  // offsets are 32-bit
    struct TextRef {
        uint32_t offset;
        uint32_t length;
    };

    unsigned char* record(int row) { return records_.data() + static_cast<size_t>(row) * rowSize_; }
    const unsigned char* record(int row) const
    {
        return records_.data() + static_cast<size_t>(row) * rowSize_;
    }
    size_t slotOffset(int column) const { return nullBytes_ + static_cast<size_t>(column) * 8; }

    template <typename T>
    T load(int row, int column) const
    {
        T value;
        std::memcpy(&value, record(row) + slotOffset(column), sizeof value);
        return value;
    }
    template <typename T>
    void store(int row, int column, T value)
    {
        static_assert(sizeof(T) <= 8);
        unsigned char* rec = record(row);
        std::memcpy(rec + slotOffset(column), &value, sizeof value);
        rec[static_cast<size_t>(column) >> 3] |= static_cast<unsigned char>(1u << (column & 7));
    }
    void forgetText(int row, int column)
    {
        if (kinds_[static_cast<size_t>(column)] == SlotKind::Bytes && !isNull(row, column)) {
            garbage_ += load<TextRef>(row, column).length;
        }
    }
    void compactIfWasteful();
    void compact();

    std::vector<SlotKind> kinds_;
    size_t nullBytes_ = 0;
    size_t rowSize_ = 0;
    int rowCount_ = 0;
    std::vector<unsigned char> records_;
    std::string pool_;
    size_t garbage_ = 0;  // pool bytes no slot refers to any more
};

}  // namespace dvk::clientdata
