#pragma once
// The command document a client sends, read into plain values.
//   <VLQCOMMAND>
//    <ACTDEF><AUTHDATA USER=".." PASSWORD=".."/>
//            <ACTDATA ACTION=".." DMCLASS=".." IDEMPOTENCYKEY=".."/></ACTDEF>
//    <TABLEDATA><FINTRADE><RECDATA><UREC .../></RECDATA></FINTRADE>...</TABLEDATA>
//   </VLQCOMMAND>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velquora::engine {

struct Record {
    std::vector<std::pair<std::string, std::string>> fields;  // attribute name, value; in order
};

struct TableData {
    std::string name;
    bool hasRecordList = false;  // a RECDATA element was there
    std::vector<Record> records;
};

struct Command {
    // False when ACTDEF holds no AUTHDATA: the user and password are then the request's own
    // (HTTP Basic credentials), or the command is refused.
    bool hasAuthData = true;
    std::string user;
    std::string password;
    std::string action;
    std::optional<std::string> businessClass;      // DMCLASS
    std::optional<std::string> idempotencyKey;     // IDEMPOTENCYKEY of ACTDATA, unchecked
    std::optional<std::vector<TableData>> tables;  // TABLEDATA, when present
};

// The bytes as UTF-8 when valid, else as Windows-1253. Throws ReplyError naming what is
// malformed or missing.
Command parseCommand(std::string_view document);

}  // namespace velquora::engine
