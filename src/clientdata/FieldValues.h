#pragma once
// Conversions between a stored value and the types a field is read or written as.
// Reads assume a value is present (callers handle null); writes raise dvk::Error.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "clientdata/ClientDataSet.h"
#include "clientdata/RowStore.h"
#include "text/DateTime.h"
#include "text/FormatSettings.h"

namespace dvk::clientdata {

// One stored value: the field's definition and where the value lives.
struct Cell {
    const FieldDef& def;
    int row;
    int column;
};

int64_t readInteger(const Cell& cell, const RowStore& rows, const text::FormatSettings& fs);
double readFloat(const Cell& cell, const RowStore& rows, const text::FormatSettings& fs);
std::string readString(const Cell& cell, const RowStore& rows, const text::FormatSettings& fs);
text::DateTime readDateTime(const Cell& cell, const RowStore& rows, const text::FormatSettings& fs,
                            const text::DateTime& today);
bool readBoolean(const Cell& cell, const RowStore& rows);
std::string readBytes(const Cell& cell, const RowStore& rows, const text::FormatSettings& fs);

void writeInteger(const Cell& cell, RowStore& rows, int64_t value);
void writeFloat(const Cell& cell, RowStore& rows, double value, const text::FormatSettings& fs);
// Empty text clears a number, date or boolean; text fields are cut to their size.
// `today` is asked only when a date text needs it.
void writeString(const Cell& cell, RowStore& rows, std::string_view text, const text::FormatSettings& fs,
                 const std::function<text::DateTime()>& today);
void writeDateTime(const Cell& cell, RowStore& rows, const text::DateTime& value,
                   const text::FormatSettings& fs);
void writeBoolean(const Cell& cell, RowStore& rows, bool value);

// The platform's day-and-fraction number for a date-time, and back.
double dateTimeToNumber(const text::DateTime& value);
text::DateTime numberToDateTime(double value);

}  // namespace dvk::clientdata
