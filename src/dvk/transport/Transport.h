#pragma once
// How libdvk reaches a Velquora engine: in-process or over HTTP(S).
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "dvk/transport/AnswerNote.h"

namespace dvk::transport {

class Transport {
public:
    virtual ~Transport() = default;
    // Replies are UTF-8 text: an XML document, a data packet or an error text. A failure of
    // the transport itself (server gone) throws TransportError (or dvk::Error) with a text
    // for the user. note gets what the answer said besides its text: a refusal's code, the
    // request's id (left empty when the answer said none).
    virtual std::string execute(std::string_view document, AnswerNote& note) = 0;
    virtual std::string query(std::string_view sqlUtf8, std::string_view userUtf8,
                              std::string_view passwordUtf8, AnswerNote& note) = 0;
    // query's reply handed to take a piece at a time as it is made, where the transport can;
    // a piece may end anywhere, even inside a character.
    virtual void queryInPieces(std::string_view sqlUtf8, std::string_view userUtf8,
                               std::string_view passwordUtf8,
                               const std::function<void(std::string_view)>& take, AnswerNote& note)
    {
        take(query(sqlUtf8, userUtf8, passwordUtf8, note));
    }
    // Where the calls go, for the user: a server's URL or "the local database PATH".
    virtual std::string describe() const = 0;

    // The same for a caller that has no use for the note.
    std::string execute(std::string_view document)
    {
        AnswerNote note;
        return execute(document, note);
    }
    std::string query(std::string_view sqlUtf8, std::string_view userUtf8, std::string_view passwordUtf8)
    {
        AnswerNote note;
        return query(sqlUtf8, userUtf8, passwordUtf8, note);
    }
    void queryInPieces(std::string_view sqlUtf8, std::string_view userUtf8, std::string_view passwordUtf8,
                       const std::function<void(std::string_view)>& take)
    {
        AnswerNote note;
        queryInPieces(sqlUtf8, userUtf8, passwordUtf8, take, note);
    }
};

}  // namespace dvk::transport
