#pragma once
// A client library whose calls run on a thread of their own while the window waits: the wait
// cursor at once, input to the window dropped (never replayed once the call is over), and
// after a second a box "waiting for the server…" whose Cancel (or Escape) abandons the call:
// the handler then goes on as if the call had failed with "cancelled". The handler that made
// the call still runs to its end before the next one starts. The window wraps the injected
// library in it, so every caller, the lookups too, gets this for free.
#include <QPointer>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "channel/ClientLibrary.h"

class QWidget;

namespace dvk::app {

class WaitingLibrary final : public channel::ClientLibrary {
public:
    // owner: the window whose input waits and whose wait box is shown; boxAfterMs: how long a
    // call runs before the box shows.
    WaitingLibrary(channel::ClientLibrary& inner, QWidget* owner, int boxAfterMs = 1000);
    // Waits for abandoned calls still running (they use the inner library), a few seconds at most.
    ~WaitingLibrary() override;
    WaitingLibrary(const WaitingLibrary&) = delete;
    WaitingLibrary& operator=(const WaitingLibrary&) = delete;

    int32_t connect(const std::string& server, int32_t port) override;
    void disconnect(int32_t connection) override;
    Variant executeXml(int32_t connection, const std::string& document) override;
    Variant getQueryData(int32_t connection, const std::string& sql, const std::string& user,
                         const std::string& password) override;
    // Every call goes on to the inner library's own: its text road converts a packet as it
    // comes, which the default (through getQueryData) would not.
    text::LargeText getQueryText(int32_t connection, const std::string& sql, const std::string& user,
                                 const std::string& password, channel::ReplyForm form) override;
    // What the last call left, read on the thread that made it.
    int32_t lastErrorKind() override { return lastKind_; }
    std::string lastErrorCode() override { return lastCode_; }
    std::string describe(int32_t connection) override { return inner_.describe(connection); }

    // The text of the failure a cancelled call ends in.
    static constexpr const char* kCancelled = "cancelled";

private:
    struct Running;
    template <class Result>
    Result wait(std::function<Result(channel::ClientLibrary&)> call);

    channel::ClientLibrary& inner_;
    QPointer<QWidget> owner_;
    int boxAfterMs_;
    int32_t lastKind_ = 0;
    std::string lastCode_;
    std::shared_ptr<Running> running_;  // calls under way, the abandoned ones too
};

}  // namespace dvk::app
