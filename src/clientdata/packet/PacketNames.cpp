#include <cstdint>

#include "clientdata/packet/DataPacket.h"
#include "text/CodePage.h"

namespace dvk::clientdata::packet {

namespace {

// XML 1.0 name characters (fifth edition), within the BMP where every ANSI character lies.
// The colon is left out: to a namespace-aware reader it is a prefix separator.
bool isNameStartChar(char16_t u)
{
    return (u >= 'A' && u <= 'Z') || u == '_' || (u >= 'a' && u <= 'z') || (u >= 0xC0 && u <= 0xD6) ||
           (u >= 0xD8 && u <= 0xF6) || (u >= 0xF8 && u <= 0x2FF) || (u >= 0x370 && u <= 0x37D) ||
           (u >= 0x37F && u <= 0x1FFF) || (u >= 0x200C && u <= 0x200D) || (u >= 0x2070 && u <= 0x218F) ||
           (u >= 0x2C00 && u <= 0x2FEF) || (u >= 0x3001 && u <= 0xD7FF) || (u >= 0xF900 && u <= 0xFDCF) ||
           (u >= 0xFDF0 && u <= 0xFFFD);
}

bool isNameChar(char16_t u)
{
    return isNameStartChar(u) || u == '-' || u == '.' || (u >= '0' && u <= '9') || u == 0xB7 ||
           (u >= 0x300 && u <= 0x36F) || (u >= 0x203F && u <= 0x2040);
}

}  // namespace

std::string attributeName(std::string_view ansiName)
{
    std::string name(ansiName);
    for (size_t i = 0; i < name.size(); ++i) {
        char16_t u = text::ansiCharToUtf16(static_cast<unsigned char>(name[i]));
        if (!(i == 0 ? isNameStartChar(u) : isNameChar(u))) {
            name[i] = '_';
        }
    }
    // ROW's own attribute: a column of that name must use another key.
    if (name == "RowState") {
        name = std::string("_").append(name);
    }
    return name;
}

}  // namespace dvk::clientdata::packet
