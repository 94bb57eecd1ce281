#include "server/http/RequestLog.h"

#include <unistd.h>

#include <cstdio>

#include "server/engine/Clock.h"
#include "server/engine/UserName.h"
#include "text/Utf.h"

namespace velquora::http {

namespace {

// One field of the line: never empty, nothing inside that a terminal or a log reader could
// take for a separator or a line end (C0 and C1 controls, blanks, bytes of invalid UTF-8).
std::string field(const std::string& value)
{
    if (value.empty()) return "-";
    const bool utf8 = dvk::text::isValidUtf8(value);
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        const bool c1Control =
            utf8 && c == 0xC2 && i + 1 < value.size() && static_cast<unsigned char>(value[i + 1]) < 0xA0;
        if (c <= 0x20 || c == 0x7F || c == '\\' || (c >= 0x80 && !utf8) || c1Control) {
            const std::size_t count = c1Control ? 2 : 1;
            for (std::size_t k = 0; k < count; ++k) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(value[i + k]));
                out += escaped;
            }
            i += count - 1;
        } else {
            out += value[i];
        }
    }
    return out;
}

std::string milliseconds(std::chrono::microseconds duration)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3fms", static_cast<double>(duration.count()) / 1000.0);
    return text;
}

}  // namespace

std::string cutLogText(std::string_view text, std::size_t bytes)
{
    if (text.size() <= bytes) return std::string(text);
    std::size_t cut = bytes;
    // Back to the start of the sequence the cut falls in (at most three continuation bytes).
    for (int k = 0; k < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++k) --cut;
    return std::string(text.substr(0, cut)) + "...";
}

LogEntry loggedEntry(const LogEntry& entry)
{
    // An address is at most 45 characters and a method a short word; anything longer is not
    // one, and is cut as hard.
    constexpr std::size_t kLoggedWordBytes = 46;
    LogEntry cut = entry;
    cut.remote = cutLogText(entry.remote, kLoggedWordBytes);
    cut.method = cutLogText(entry.method, kLoggedWordBytes);
    cut.path = cutLogText(entry.path, kLoggedPathBytes);
    cut.user = engine::cutUserName(entry.user);
    cut.outcome = cutLogText(entry.outcome, kLoggedWordBytes);
    cut.reason = cutLogText(entry.reason, kLoggedReasonBytes);
    cut.requestId = cutLogText(entry.requestId, kLoggedPathBytes);
    return cut;
}

std::string logLine(const LogEntry& original)
{
    const LogEntry entry = loggedEntry(original);
    return engine::utcText(entry.time, true) + " " + field(entry.remote) + " " + field(entry.method) + " " +
           field(entry.path) + " " + std::to_string(entry.status) + " " + milliseconds(entry.duration) + " " +
           field(entry.user);
}

Logger standardErrorLogger()
{
    return [](const LogEntry& entry) {
        const std::string line = logLine(entry) + "\n";
        // A failed or short write loses a log line, never the reply.
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    };
}

std::string logTime(std::chrono::system_clock::time_point time)
{
    return engine::utcText(time, true);
}

std::string logField(const std::string& value)
{
    return field(value);
}

}  // namespace velquora::http
