#pragma once
// The server runs a query as it is written, with nothing bound: a parameter in it (? ?1 :name
// @name $name $1) would read as NULL on SQLite and fail on PostgreSQL. Both are refused alike,
// before the store sees the statement.
#include <optional>
#include <string>
#include <string_view>

namespace velquora::engine {

inline constexpr const char* kNoParameters =
    "this server takes no parameters; write the value into the statement";

// The first parameter of a statement, as written ("?", ":customer", "$1"), outside string
// literals, quoted names and comments; nullopt when it has none. A PostgreSQL cast (x::int)
// and a dollar-quoted string ($$...$$, $tag$...$tag$) are no parameters.
std::optional<std::string> firstParameter(std::string_view sql);

// Throws ReplyError (QueryParameter) naming the first parameter, when there is one.
void refuseParameters(std::string_view sql);

}  // namespace velquora::engine
