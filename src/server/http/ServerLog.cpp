#include "server/http/ServerLog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "server/http/Outcome.h"
#include "server/http/RequestLog.h"

namespace velquora::http {

namespace {

constexpr const char* kLevelNames[] = {"error", "warn", "info", "debug"};

const char* levelName(LogLevel level)
{
    return kLevelNames[static_cast<int>(level)];
}

// U+0080 to U+009F in UTF-8: a terminal takes them for controls as it takes C0.
bool c1ControlAt(std::string_view text, std::size_t at)
{
    return static_cast<unsigned char>(text[at]) == 0xC2 && at + 1 < text.size() &&
           static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
           static_cast<unsigned char>(text[at + 1]) < 0xA0;
}

// Free text in a text line: everything that could end or forge a line written as an
// escape; in quotes (quotes and backslashes escaped too) when more fields could follow.
std::string freeText(std::string_view text, bool quote)
{
    std::string out = quote ? "\"" : "";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        const std::size_t count = c1ControlAt(text, i) ? 2 : 1;
        if (count == 2 || byte < 0x20 || byte == 0x7F || (quote && (c == '"' || c == '\\'))) {
            for (std::size_t k = 0; k < count; ++k) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(text[i + k]));
                out += escaped;
            }
            i += count - 1;
        } else {
            out += c;
        }
    }
    return quote ? out + "\"" : out;
}

std::string jsonLine(const nlohmann::json& object)
{
    // Bytes that are not UTF-8 become U+FFFD rather than failing the line.
    const std::string dumped = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // JSON escapes C0 itself and lets DEL and C1 through raw; they can only stand inside a
    // string there, where \u escapes mean the same to every reader.
    std::string out;
    out.reserve(dumped.size());
    for (std::size_t i = 0; i < dumped.size(); ++i) {
        const bool c1 = c1ControlAt(dumped, i);
        if (!c1 && dumped[i] != '\x7F') {
            out += dumped[i];
            continue;
        }
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x",
                      c1 ? static_cast<unsigned char>(dumped[i + 1]) : 0x7FU);
        out += escaped;
        i += c1 ? 1 : 0;
    }
    return out;
}

double milliseconds(std::chrono::microseconds duration)
{
    return static_cast<double>(duration.count()) / 1000.0;
}

}  // namespace

std::optional<LogLevel> parseLogLevel(std::string_view text)
{
    for (int i = 0; i < 4; ++i)
        if (text == kLevelNames[i]) return static_cast<LogLevel>(i);
    return std::nullopt;
}

std::optional<LogFormat> parseLogFormat(std::string_view text)
{
    if (text == "text") return LogFormat::Text;
    if (text == "json") return LogFormat::Json;
    return std::nullopt;
}

LogLevel requestLevel(std::string_view outcome)
{
    if (outcome == outcome::kError) return LogLevel::Error;
    if (outcome == outcome::kOk) return LogLevel::Info;
    return LogLevel::Warn;
}

ServerLog::ServerLog(LogLevel level, LogFormat format, int fd, bool priorityPrefix)
    : level_(level), format_(format), fd_(fd), priorityPrefix_(priorityPrefix)
{
}

void ServerLog::reconfigure(LogLevel level, LogFormat format)
{
    level_.store(level, std::memory_order_relaxed);
    format_.store(format, std::memory_order_relaxed);
}

std::string ServerLog::requestLine(const LogEntry& original, std::string_view outcome,
                                   std::string_view uncutReason) const
{
    const LogEntry entry = loggedEntry(original);
    const std::string reason = cutLogText(uncutReason, kLoggedReasonBytes);
    const std::string outcomeName = cutLogText(outcome, kLoggedPathBytes);
    if (format_ == LogFormat::Json) {
        nlohmann::json line{{"time", logTime(entry.time)},
                            {"level", levelName(requestLevel(outcome))},
                            {"remote", entry.remote},
                            {"method", entry.method},
                            {"path", entry.path},
                            {"status", entry.status},
                            {"ms", milliseconds(entry.duration)},
                            {"user", entry.user},
                            {"outcome", outcomeName}};
        if (!entry.requestId.empty()) line["request_id"] = entry.requestId;
        if (!reason.empty()) line["reason"] = reason;
        return jsonLine(line);
    }
    std::string line = logLine(entry) + " " +
                       (entry.requestId.empty() ? std::string("-") : logField(entry.requestId)) + " " +
                       logField(outcomeName);
    if (!reason.empty()) line += " " + freeText(reason, true);
    return line;
}

std::string ServerLog::eventLine(std::chrono::system_clock::time_point time, LogLevel level,
                                 std::string_view uncutMessage) const
{
    const std::string message = cutLogText(uncutMessage, kLoggedMessageBytes);
    if (format_ == LogFormat::Json)
        return jsonLine({{"time", logTime(time)}, {"level", levelName(level)}, {"message", message}});
    return logTime(time) + " " + levelName(level) + " " + freeText(message, false);
}

void ServerLog::request(const LogEntry& entry, std::string_view outcome, std::string_view reason) const
{
    const LogLevel level = requestLevel(outcome);
    if (enabled(level)) write(level, requestLine(entry, outcome, reason));
    if (enabled(LogLevel::Debug)) write(LogLevel::Debug, stagesLine(entry));
}

std::string ServerLog::stagesLine(const LogEntry& entry) const
{
    auto ms = [](std::chrono::microseconds time) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", static_cast<double>(time.count()) / 1000.0);
        return std::string(text);
    };
    const auto reply =
        std::max(std::chrono::microseconds(0), entry.duration - entry.read - entry.queued - entry.handled);
    return eventLine(entry.time, LogLevel::Debug,
                     "request " + entry.requestId + " " + entry.method + " " + entry.path + ": read " +
                         ms(entry.read) + " ms, queued " + ms(entry.queued) + " ms, engine " +
                         ms(entry.handled) + " ms (store " + ms(entry.inStore) + " ms), reply " + ms(reply) +
                         " ms");
}

void ServerLog::event(LogLevel level, std::string_view message) const
{
    if (enabled(level)) write(level, eventLine(std::chrono::system_clock::now(), level, message));
}

void ServerLog::write(LogLevel level, const std::string& line) const
{
    static constexpr const char* kPriority[] = {"<3>", "<4>", "<6>", "<7>"};  // by LogLevel
    const std::string whole =
        (priorityPrefix_ ? std::string(kPriority[static_cast<int>(level)]) : std::string()) + line + "\n";
    // A failed or short write loses a log line, never a reply.
    [[maybe_unused]] const ssize_t written = ::write(fd_, whole.data(), whole.size());
}

bool isJournalStream(int fd, const char* journalStream)
{
    if (journalStream == nullptr) return false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    if (std::sscanf(journalStream, "%llu:%llu", &device, &inode) != 2) return false;
    struct stat status {};
    return ::fstat(fd, &status) == 0 && static_cast<unsigned long long>(status.st_dev) == device &&
           static_cast<unsigned long long>(status.st_ino) == inode;
}

}  // namespace velquora::http
