#include "server/http/ServerLog.h"

#include <unistd.h>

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

// Free text in a text line: everything that could end or forge a line written as an
// escape; in quotes (quotes and backslashes escaped too) when more fields could follow.
std::string freeText(std::string_view text, bool quote)
{
    std::string out = quote ? "\"" : "";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || (quote && (c == '"' || c == '\\'))) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return quote ? out + "\"" : out;
}

std::string jsonLine(const nlohmann::json& object)
{
    // Bytes that are not UTF-8 become U+FFFD rather than failing the line.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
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

ServerLog::ServerLog(LogLevel level, LogFormat format, int fd) : level_(level), format_(format), fd_(fd) {}

void ServerLog::reconfigure(LogLevel level, LogFormat format)
{
    level_.store(level, std::memory_order_relaxed);
    format_.store(format, std::memory_order_relaxed);
}

std::string ServerLog::requestLine(const LogEntry& entry, std::string_view outcome,
                                   std::string_view reason) const
{
    if (format_ == LogFormat::Json) {
        nlohmann::json line{{"time", logTime(entry.time)},
                            {"level", levelName(requestLevel(outcome))},
                            {"remote", entry.remote},
                            {"method", entry.method},
                            {"path", entry.path},
                            {"status", entry.status},
                            {"ms", milliseconds(entry.duration)},
                            {"user", entry.user},
                            {"outcome", std::string(outcome)}};
        if (!reason.empty()) line["reason"] = std::string(reason);
        return jsonLine(line);
    }
    std::string line = logLine(entry) + " " + logField(std::string(outcome));
    if (!reason.empty()) line += " " + freeText(reason, true);
    return line;
}

std::string ServerLog::eventLine(std::chrono::system_clock::time_point time, LogLevel level,
                                 std::string_view message) const
{
    if (format_ == LogFormat::Json)
        return jsonLine(
            {{"time", logTime(time)}, {"level", levelName(level)}, {"message", std::string(message)}});
    return logTime(time) + " " + levelName(level) + " " + freeText(message, false);
}

void ServerLog::request(const LogEntry& entry, std::string_view outcome, std::string_view reason) const
{
    if (enabled(requestLevel(outcome))) write(requestLine(entry, outcome, reason));
}

void ServerLog::event(LogLevel level, std::string_view message) const
{
    if (enabled(level)) write(eventLine(std::chrono::system_clock::now(), level, message));
}

void ServerLog::write(const std::string& line) const
{
    const std::string whole = line + "\n";
    // A failed or short write loses a log line, never a reply.
    [[maybe_unused]] const ssize_t written = ::write(fd_, whole.data(), whole.size());
}

}  // namespace velquora::http
