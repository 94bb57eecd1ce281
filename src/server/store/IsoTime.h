#pragma once
// How the stores write dates as text: ISO, "YYYY-MM-DD HH:MM:SS", which sorts and
// compares as SQLite's own date functions expect.
#include <optional>
#include <string>
#include <string_view>

#include "server/store/Store.h"

namespace velquora::store {

std::string formatIso(const Timestamp& t);
// "YYYY-MM-DD", optionally followed by ' ' or 'T' and "HH:MM", ":SS", ".fff"; checked
// against the calendar.
std::optional<Timestamp> parseIso(std::string_view text);

}  // namespace velquora::store
