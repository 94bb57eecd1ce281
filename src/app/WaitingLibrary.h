#pragma once
// A client library that shows the wait cursor while each call runs; the window wraps the
// injected library in it so every caller, the lookups too, gets the cursor for free.
#include "channel/ClientLibrary.h"

namespace dvk::app {

class WaitingLibrary final : public channel::ClientLibrary {
public:
    explicit WaitingLibrary(channel::ClientLibrary& inner) : inner_(inner) {}

    int32_t connect(const std::string& server, int32_t port) override;
    void disconnect(int32_t connection) override;
    Variant executeXml(int32_t connection, const std::string& document) override;
    Variant getQueryData(int32_t connection, const std::string& sql, const std::string& user,
                         const std::string& password) override;
    // Every call goes on to the inner library's own: its text road converts a packet as it
    // comes, which the default (through getQueryData) would not.
    text::LargeText getQueryText(int32_t connection, const std::string& sql, const std::string& user,
                                 const std::string& password, channel::ReplyForm form) override;
    int32_t lastErrorKind() override { return inner_.lastErrorKind(); }
    std::string describe(int32_t connection) override { return inner_.describe(connection); }

private:
    channel::ClientLibrary& inner_;
};

}  // namespace dvk::app
