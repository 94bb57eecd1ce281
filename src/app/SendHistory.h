#pragma once
// The sends of this run, newest first, in memory only (the program keeps no files), and the
// status line each one gives.
#include <QDateTime>
#include <QString>
#include <cstddef>
#include <deque>
#include <string>

namespace dvk::app {

struct SendRecord {
    QDateTime sent;
    qint64 milliseconds = 0;
    std::string request;  // the request editor's text as sent (the password masked as shown)
    std::string reply;    // the result editor's text it gave; empty when the call failed
    bool failed = false;  // the call itself failed (no reply): detail says why
    std::string code;     // the server's refusal code, empty when none
    QString detail;       // the failure's or the refusal's text
};

// "200 · 37 ms · 1,204 bytes · ok", or the refusal's code and text, or "failed" and why.
QString statusLine(const SendRecord& record);
// The status line after the time of the send, for the history's list.
QString historyLine(const SendRecord& record);

// At most `limit` sends, and the oldest go early when their requests and replies together pass
// `bytes` (replies of megabytes add up); the newest send is always kept.
class SendHistory {
public:
    static constexpr std::size_t kBytes = std::size_t{64} << 20;
    explicit SendHistory(std::size_t limit, std::size_t bytes = kBytes) : limit_(limit), bytes_(bytes) {}
    void add(SendRecord record);
    const std::deque<SendRecord>& newestFirst() const { return records_; }

private:
    std::size_t limit_;
    std::size_t bytes_;
    std::size_t held_ = 0;
    std::deque<SendRecord> records_;
};

}  // namespace dvk::app
