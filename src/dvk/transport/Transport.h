#pragma once
// How libdvk reaches a Velquora engine: in-process or over HTTP(S).
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace dvk::transport {

class Transport {
public:
    virtual ~Transport() = default;
    // Replies are UTF-8 text: an XML document, a data packet or an error text. A failure of
    // the transport itself (server gone) throws dvk::Error with a text for the user.
    virtual std::string execute(std::string_view document) = 0;
    virtual std::string query(std::string_view sqlUtf8, std::string_view userUtf8,
                              std::string_view passwordUtf8) = 0;
    // query's reply handed to take a piece at a time as it is made, where the transport can;
    // a piece may end anywhere, even inside a character.
    virtual void queryInPieces(std::string_view sqlUtf8, std::string_view userUtf8,
                               std::string_view passwordUtf8,
                               const std::function<void(std::string_view)>& take)
    {
        take(query(sqlUtf8, userUtf8, passwordUtf8));
    }
    // Where the calls go, for the user: a server's URL or "the local database PATH".
    virtual std::string describe() const = 0;
};

}  // namespace dvk::transport
