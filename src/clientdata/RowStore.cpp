/*
 * Keeps table rows as fixed-size records in one byte vector, with the variable-length values of
 * Bytes columns in a shared pool that slots point into by offset and length. Replacing, nulling or
 * deleting such a value only adds its length to a garbage count; the pool bytes stay until a
 * compaction copies the live ones to a new pool and rewrites the offsets. Old text must therefore
 * be counted before its slot or null bit is overwritten. Views returned from the pool last only
 * until the pool next changes.
 */
#include "clientdata/RowStore.h"

#include <limits>
#include <utility>

#include "text/Error.h"

namespace dvk::clientdata {

namespace {
// Compaction rewrites every text slot, so it waits until the waste is worth it.
constexpr size_t kMinGarbageToCompact = size_t{1} << 16;
}  // namespace

// The bitmap takes one bit per column, rounded up to whole bytes: 9 columns need 2 bytes, so a
// record is 2 + 72 = 74 bytes. Slots may thus be unaligned, which is why they are accessed through
// memcpy.
RowStore::RowStore(std::vector<SlotKind> kinds)
    : kinds_(std::move(kinds)), nullBytes_((kinds_.size() + 7) / 8), rowSize_(nullBytes_ + kinds_.size() * 8)
{
}

void RowStore::reserve(int rows, size_t poolBytes)
{
    records_.reserve(static_cast<size_t>(rows) * rowSize_);
    pool_.reserve(poolBytes);
}

int RowStore::appendRow()
{
    if (rowCount_ == std::numeric_limits<int>::max()) {
        throw Error(ErrorKind::Platform, "Too many rows for one table");
    }
    // Zero bytes leave every presence bit clear, so the new row starts out all null.
    records_.resize(records_.size() + rowSize_, 0);
    return rowCount_++;
}

void RowStore::eraseRow(int row)
{
    // Must run before the record is erased, since the text lengths are read from its slots.
    for (int c = 0; c < columnCount(); ++c) {
        forgetText(row, c);
    }
    auto first = records_.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(row) * rowSize_);
    records_.erase(first, first + static_cast<std::ptrdiff_t>(rowSize_));
    --rowCount_;
    compactIfWasteful();
}

void RowStore::clear()
{
    records_.clear();
    pool_.clear();
    rowCount_ = 0;
    garbage_ = 0;
}

void RowStore::reorder(const std::vector<int>& order)
{
    std::vector<unsigned char> next;
    next.reserve(order.size() * rowSize_);
    std::vector<bool> kept(static_cast<size_t>(rowCount_), false);
    for (int from : order) {
        const unsigned char* rec = record(from);
        next.insert(next.end(), rec, rec + rowSize_);
        kept[static_cast<size_t>(from)] = true;
    }
    // Dropped rows are still readable here because records_ is replaced only afterwards; their
    // text becomes garbage, while kept rows carry their pool references along unchanged.
    for (int r = 0; r < rowCount_; ++r) {
        if (!kept[static_cast<size_t>(r)]) {
            for (int c = 0; c < columnCount(); ++c) {
                forgetText(r, c);
            }
        }
    }
    records_ = std::move(next);
    rowCount_ = static_cast<int>(order.size());
    compactIfWasteful();
}

void RowStore::shrinkToFit()
{
    compactIfWasteful();
    if (records_.capacity() > records_.size() + records_.size() / 4) {
        records_.shrink_to_fit();
    }
    if (pool_.capacity() > pool_.size() + pool_.size() / 4) {
        pool_.shrink_to_fit();
    }
}

void RowStore::copyRowFrom(const RowStore& source, int sourceRow, int row)
{
    // Pool offsets mean nothing in another store, so text is copied by value. This precedes the
    // bitmap copy because setNull and setBytes need this row's old null bits to count the replaced
    // text.
    for (int c = 0; c < columnCount(); ++c) {
        if (kinds_[static_cast<size_t>(c)] == SlotKind::Bytes) {
            if (source.isNull(sourceRow, c)) {
                setNull(row, c);
            } else {
                setBytes(row, c, source.getBytes(sourceRow, c));
            }
        }
    }
    // Bytes slots were copied through the pool above; everything else is copied as is.
    const unsigned char* from = source.record(sourceRow);
    unsigned char* to = record(row);
    for (size_t i = 0; i < nullBytes_; ++i) {
        to[i] = from[i];
    }
    for (int c = 0; c < columnCount(); ++c) {
        if (kinds_[static_cast<size_t>(c)] != SlotKind::Bytes) {
            std::memcpy(to + slotOffset(c), from + slotOffset(c), 8);
        }
    }
}

text::DateTime RowStore::getDateTime(int row, int column) const
{
    text::DateTime value;
    const unsigned char* slot = record(row) + slotOffset(column);
    std::memcpy(&value.days, slot, 4);
    std::memcpy(&value.msecs, slot + 4, 4);
    return value;
}

void RowStore::setDateTime(int row, int column, const text::DateTime& value)
{
    unsigned char* rec = record(row);
    std::memcpy(rec + slotOffset(column), &value.days, 4);
    std::memcpy(rec + slotOffset(column) + 4, &value.msecs, 4);
    rec[static_cast<size_t>(column) >> 3] |= static_cast<unsigned char>(1u << (column & 7));
}

std::string_view RowStore::getBytes(int row, int column) const
{
    // A null and an empty text both give an empty view; isNull tells them apart.
    if (isNull(row, column)) {
        return {};
    }
    TextRef ref = load<TextRef>(row, column);
    return std::string_view(pool_).substr(ref.offset, ref.length);
}

void RowStore::setBytes(int row, int column, std::string_view bytes)
{
    if (pool_.size() + bytes.size() > kPoolLimit) {
        std::string copy(bytes);  // compaction moves the pool `bytes` may point into
        // Nulling first lets the compaction drop the old value too, and the repeated call below
        // then finds no text to count twice.
        setNull(row, column);
        compact();
        if (pool_.size() + copy.size() > kPoolLimit) {
            throw Error(ErrorKind::Platform, "Too much text for one table (4 GB)");
        }
        setBytes(row, column, copy);
        return;
    }
    forgetText(row, column);
    TextRef ref{static_cast<uint32_t>(pool_.size()), static_cast<uint32_t>(bytes.size())};
    pool_.append(bytes);
    store(row, column, ref);
    compactIfWasteful();
}

void RowStore::setNull(int row, int column)
{
    forgetText(row, column);
    unsigned char* rec = record(row);
    rec[static_cast<size_t>(column) >> 3] &= static_cast<unsigned char>(~(1u << (column & 7)));
    std::memset(rec + slotOffset(column), 0, 8);
}

void RowStore::compactIfWasteful()
{
    // Both conditions must hold: with a 200,000-byte pool, 70,000 garbage bytes wait, but 100,000
    // trigger a compaction.
    if (garbage_ >= kMinGarbageToCompact && garbage_ * 2 >= pool_.size()) {
        compact();
    }
}

void RowStore::compact()
{
    std::string next;
    next.reserve(pool_.size() - garbage_);
    for (int r = 0; r < rowCount_; ++r) {
        for (int c = 0; c < columnCount(); ++c) {
            if (kinds_[static_cast<size_t>(c)] != SlotKind::Bytes || isNull(r, c)) {
                continue;
            }
            TextRef ref = load<TextRef>(r, c);
            TextRef moved{static_cast<uint32_t>(next.size()), ref.length};
            next.append(pool_, ref.offset, ref.length);
            // Only the reference changes; the presence bit is already set.
            std::memcpy(record(r) + slotOffset(c), &moved, sizeof moved);
        }
    }
    pool_ = std::move(next);
    garbage_ = 0;
}

}  // namespace dvk::clientdata
