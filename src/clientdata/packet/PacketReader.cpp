#include <cstring>
#include <optional>
#include <vector>

#include <pugixml.hpp>

#include "clientdata/ClientDataSet.h"
#include "clientdata/FieldTraits.h"
#include "clientdata/packet/DataPacket.h"
#include "clientdata/packet/PacketEncoding.h"
#include "clientdata/packet/PacketMetadata.h"
#include "clientdata/packet/PacketRows.h"
#include "clientdata/packet/RowChunks.h"
#include "text/Error.h"

namespace dvk::clientdata::packet {

namespace {

// Non-empty text shorter than this is refused before any parsing ("Invalid data packet").
constexpr size_t kMinimumPacket = 22;
// Rows are parsed in pieces of about this size, so their DOM stays small and in cache.
constexpr size_t kPieceBytes = size_t{64} << 10;

// References are resolved by TextDecoder, which knows the 8-bit form's rule for 128..255.
constexpr unsigned kParseOptions = pugi::parse_default & ~pugi::parse_escapes;

struct LoadedTable {
    std::vector<FieldDef> defs;
    RowStore rows;
    ClientDataSet::Permissions permissions;
};

std::string_view declaredEncoding(const pugi::xml_document& doc)
{
    for (const pugi::xml_node& node : doc.children()) {
        if (node.type() == pugi::node_declaration) {
            return node.attribute("encoding").value();
        }
    }
    return {};
}

RowStore emptyRows(const PacketMetadata& metadata)
{
    std::vector<SlotKind> kinds;
    for (const PacketColumn& c : metadata.columns) {
        kinds.push_back(slotKind(c.def.type));
    }
    return RowStore(std::move(kinds));
}

LoadedTable tableOf(PacketMetadata& metadata, RowStore rows)
{
    LoadedTable table{{}, std::move(rows), metadata.permissions};
    for (PacketColumn& c : metadata.columns) {
        table.defs.push_back(std::move(c.def));
    }
    return table;
}

// Once the first piece is in, the rest is likely alike: room for all of it at once saves
// the doubling growth that would briefly hold old and new copies together.
void reserveFor(RowStore& rows, double scale)
{
    const double margin = 1.05;
    rows.reserve(static_cast<int>(rows.rowCount() * scale * margin),
                 static_cast<size_t>(static_cast<double>(rows.poolSize()) * scale * margin));
}

// The usual way: metadata from the packet without its rows, then the rows piece by piece.
// nullopt when the packet cannot be cut cleanly; the whole-document parse then decides.
std::optional<LoadedTable> loadInPieces(const ParserInput& input)
{
    std::optional<PacketParts> parts = splitRows(input.xml);
    if (!parts) {
        return std::nullopt;
    }
    pugi::xml_document head;
    if (!head.load_buffer(parts->head.data(), parts->head.size(), kParseOptions | pugi::parse_declaration,
                          pugi::encoding_utf8)) {
        return std::nullopt;
    }
    pugi::xml_node rowData = head.document_element().child("ROWDATA");
    if (!rowData || rowData.first_child()) {
        return std::nullopt;  // the cut was not where ROWDATA really is
    }
    TextDecoder decoder = decoderFor(declaredEncoding(head), input.unicodeByMark);
    PacketMetadata metadata = readMetadata(head.document_element(), decoder);
    RowStore rows = emptyRows(metadata);
    RowReader reader(metadata, decoder, rows);

    std::vector<char> buffer;
    pugi::xml_document piece;
    size_t pos = 0;
    while (pos < parts->rows.size()) {
        std::string_view text = nextRowPiece(parts->rows, pos, kPieceBytes);
        buffer.assign(text.begin(), text.end());
        if (!piece.load_buffer_inplace(buffer.data(), buffer.size(), kParseOptions | pugi::parse_fragment,
                                       pugi::encoding_utf8)) {
            return std::nullopt;
        }
        reader.read(piece);
        if (pos < parts->rows.size() && rows.rowCount() > 0 && pos == text.size()) {
            reserveFor(rows, static_cast<double>(parts->rows.size()) / static_cast<double>(pos));
        }
    }
    reader.finish();
    return tableOf(metadata, std::move(rows));
}

LoadedTable loadWhole(const ParserInput& input)
{
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_buffer(
        input.xml.data(), input.xml.size(), kParseOptions | pugi::parse_declaration, pugi::encoding_utf8);
    if (!parsed) {
        packetError(std::string(parsed.description()) + " at byte " +
                    std::to_string(static_cast<size_t>(parsed.offset) + input.skipped));
    }
    pugi::xml_node root = doc.document_element();
    if (!root) {
        packetError("no root element");
    }
    TextDecoder decoder = decoderFor(declaredEncoding(doc), input.unicodeByMark);
    PacketMetadata metadata = readMetadata(root, decoder);
    RowStore rows = emptyRows(metadata);
    RowReader reader(metadata, decoder, rows);
    reader.read(root.child("ROWDATA"));
    reader.finish();
    return tableOf(metadata, std::move(rows));
}

}  // namespace

void loadFromPacket(ClientDataSet& table, std::string_view bytes)
{
    table.close();
    if (bytes.empty()) {
        return;
    }
    if (bytes.size() < kMinimumPacket) {
        throw Error(ErrorKind::Packet, "Invalid data packet");
    }
    ParserInput input = prepareInput(bytes);
    std::optional<LoadedTable> loaded;
    try {
        loaded = loadInPieces(input);
        if (!loaded) {
            loaded = loadWhole(input);
        }
    } catch (const BadText& e) {
        packetError(e.what());  // every text is decoded where its place is known; this is the net
    }
    loaded->rows.shrinkToFit();
    table.loadContents(std::move(loaded->defs), std::move(loaded->rows), loaded->permissions);
}

}  // namespace dvk::clientdata::packet
