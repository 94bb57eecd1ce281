#pragma once
// Tables shaped like the document header and line, and a helper to catch error texts.
#include <functional>
#include <string>

#include "clientdata/ClientDataSet.h"
#include "text/Error.h"
#include "text/FormatSettings.h"

namespace dvk::clientdata::testing {

// The error text a call raises, or "" when it raises none.
inline std::string messageOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Error& e) {
        return e.what();
    }
    return {};
}

inline FieldDef fieldDef(std::string name, FieldType type, int size = 0)
{
    FieldDef def;
    def.name = std::move(name);
    def.type = type;
    def.size = size;
    return def;
}

// FT: DSRID, FTRDATE, CUSID, CUSCODE(15), CUSNAME(65); open, no rows.
struct HeaderTable {
    ClientDataSet table;
    explicit HeaderTable(text::FormatSettings formats = text::FormatSettings::invariant())
        : table("FT", std::move(formats))
    {
        table.addField(fieldDef("DSRID", FieldType::Int32));
        table.addField(fieldDef("FTRDATE", FieldType::DateTime));
        table.addField(fieldDef("CUSID", FieldType::Int32));
        table.addField(fieldDef("CUSCODE", FieldType::String, 15));
        table.addField(fieldDef("CUSNAME", FieldType::String, 65));
        table.open();
    }
};

// FL: ITEID, ITECODE(15), ITEDESCR(65), PRIMARYQTY, PRICE; open, no rows.
struct LineTable {
    ClientDataSet table;
    explicit LineTable(text::FormatSettings formats = text::FormatSettings::invariant())
        : table("FL", std::move(formats))
    {
        table.addField(fieldDef("ITEID", FieldType::Int32));
        table.addField(fieldDef("ITECODE", FieldType::String, 15));
        table.addField(fieldDef("ITEDESCR", FieldType::String, 65));
        table.addField(fieldDef("PRIMARYQTY", FieldType::Double));
        table.addField(fieldDef("PRICE", FieldType::Double));
        table.open();
    }
};

}  // namespace dvk::clientdata::testing
