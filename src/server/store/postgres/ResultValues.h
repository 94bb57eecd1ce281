#pragma once
// PostgreSQL's result columns and text values as the store's columns and values.
#include <libpq-fe.h>

#include <string_view>

#include "server/store/Store.h"

namespace velquora::store::postgres {

// What a column of that type (oid) and modifier is; VARCHAR(n) and CHAR(n) carry n.
Column columnOf(Oid type, int modifier);

// A value in PostgreSQL's text output (DateStyle ISO) for a column of that kind. Text the
// kind does not read (infinity, BC dates, NaN) stays text: the packet then makes the
// column text rather than guess.
Value valueOf(ColumnKind kind, std::string_view text);

}  // namespace velquora::store::postgres
