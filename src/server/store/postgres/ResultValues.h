#pragma once
// PostgreSQL's result columns and text values as the store's columns and values.
#include <libpq-fe.h>

#include <string_view>

#include "server/store/Store.h"

namespace velquora::store::postgres {

// What a column of that type (oid) and modifier is; VARCHAR(n) and CHAR(n) carry n.
// BIGINT comes only from expressions here (COUNT, SUM): like SQLite's expressions, its
// values decide the field's width.
Column columnOf(Oid type, int modifier);

// A value of that type in PostgreSQL's text output (DateStyle ISO). Text the type's
// reader does not take (infinity, BC dates) stays text: the packet then makes the column
// text rather than guess.
Value valueOf(Oid type, std::string_view text);

}  // namespace velquora::store::postgres
