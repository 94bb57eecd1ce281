#pragma once
// The request log: one line per request, to standard error.
#include <cstddef>
#include <string>
#include <string_view>

#include "server/http/HttpServer.h"

namespace velquora::http {

// "2026-03-15T09:30:00.123Z 127.0.0.1 POST /v1/query 200 1.234ms demo": time (UTC),
// client address, method, path, status, duration, user ("-" when none; cut as the engine
// cuts a logged name). Characters that could forge or break a line (controls, blanks, non-UTF-8
// bytes) are written as \xHH.
std::string logLine(const LogEntry& entry);

// The longest line either log format writes, in bytes: every field of a line is cut (the user
// to 64 characters, the path and a reason to 200 bytes, an event's text to 512) before it is
// escaped, so a line stays within it whatever a request held.
inline constexpr std::size_t kLongestLogLine = 4096;
inline constexpr std::size_t kLoggedPathBytes = 200;
inline constexpr std::size_t kLoggedReasonBytes = 200;
inline constexpr std::size_t kLoggedMessageBytes = 512;

// The entry as a line shows it: each field cut as above, not yet escaped.
LogEntry loggedEntry(const LogEntry& entry);
// The first `bytes` bytes of text, cut between UTF-8 sequences, "..." marking a cut.
std::string cutLogText(std::string_view text, std::size_t bytes);

// The pieces of a line, for the other lines of the server's log: the time in UTC with
// milliseconds, and one field made safe as above.
std::string logTime(std::chrono::system_clock::time_point time);
std::string logField(const std::string& value);

// Writes each line with a single write, so lines from several workers never interleave.
Logger standardErrorLogger();

}  // namespace velquora::http
