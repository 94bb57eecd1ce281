#pragma once
// ROWDATA: ROW elements into compact rows, before-images and deleted rows left out.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

#include "clientdata/FieldTraits.h"
#include "clientdata/RowStore.h"
#include "clientdata/packet/PacketMetadata.h"
#include "clientdata/packet/PacketText.h"

namespace dvk::clientdata::packet {

class RowReader {
public:
    RowReader(const PacketMetadata& metadata, const TextDecoder& decoder, RowStore& rows);

    // The ROW elements among `parent`'s children, in order; may be called once per piece.
    void read(const pugi::xml_node& parent);
    // Puts each current version where its original stood (CHANGE_LOG); call after the last piece.
    void finish();

private:
    void readRow(const pugi::xml_node& row);
    int columnFor(const char* name, int expected) const;
    void store(int row, int column, std::string_view raw);
    // A value of a column that is not text, as it stands; false when it does not fit.
    bool storeTyped(int row, int column, std::string_view value);
    std::string whyInvalid(int column) const;
    void decode(int column, std::string_view raw, std::string& out) const;
    std::string shown(std::string_view raw) const;
    [[noreturn]] void valueError(int column, std::string_view raw, const std::string& why) const;

    const PacketMetadata& metadata_;
    const TextDecoder& decoder_;
    RowStore& rows_;
    std::unordered_map<std::string_view, int> byKey_;
    std::vector<FieldClass> classes_;  // per column
    std::vector<uint32_t> seenInRow_;  // per column: the last ROW that gave it a value
    std::vector<uint32_t> sourceRow_;  // per stored row: its ROW's place (with a change log only)
    uint32_t rowNumber_ = 0;           // ROW elements read so far, hidden ones included
};

}  // namespace dvk::clientdata::packet
