#pragma once
// What the server tells its operator: one line per request with its outcome, and lines for
// events (start, stop, reloads), at a level, as text or as JSON lines. Never a password or a
// body: a request line holds only what LogEntry holds.
#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "server/http/HttpServer.h"

namespace velquora::http {

enum class LogLevel { Error, Warn, Info, Debug };
enum class LogFormat { Text, Json };

std::optional<LogLevel> parseLogLevel(std::string_view text);    // error|warn|info|debug
std::optional<LogFormat> parseLogFormat(std::string_view text);  // text|json

// The level of a request line: error for a failure of the server, warn for a refusal of
// any kind, info for the rest.
LogLevel requestLevel(std::string_view outcome);

class ServerLog {
public:
    // Lines go to the file descriptor, each in one write, so lines of several threads never mix.
    // priorityPrefix: each line starts with its syslog priority ("<3>" error ... "<7>" debug),
    // which journald reads from a service's standard error and strips, so "journalctl -p err"
    // filters by it.
    ServerLog(LogLevel level, LogFormat format, int fd, bool priorityPrefix = false);

    bool enabled(LogLevel level) const { return level <= level_.load(std::memory_order_relaxed); }
    // Another level and format from the next line on (a reload), from any thread.
    void reconfigure(LogLevel level, LogFormat format);
    // reason: what went wrong, for an outcome of error (empty otherwise).
    void request(const LogEntry& entry, std::string_view outcome, std::string_view reason) const;
    void event(LogLevel level, std::string_view message) const;

    // The lines as they would be written (tests).
    std::string requestLine(const LogEntry& entry, std::string_view outcome, std::string_view reason) const;
    std::string eventLine(std::chrono::system_clock::time_point time, LogLevel level,
                          std::string_view message) const;
    // At debug, after each request line: its stages' times and the store's part.
    std::string stagesLine(const LogEntry& entry) const;

private:
    void write(LogLevel level, const std::string& line) const;

    std::atomic<LogLevel> level_;
    std::atomic<LogFormat> format_;
    int fd_;
    bool priorityPrefix_;
};

// Whether the file descriptor is the journal's stream, as systemd says in JOURNAL_STREAM
// ("DEVICE:INODE" of the stream it connected to standard output and error).
bool isJournalStream(int fd, const char* journalStream);

}  // namespace velquora::http
