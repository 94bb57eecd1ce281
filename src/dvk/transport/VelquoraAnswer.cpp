/*
 * Judges an HTTP answer by status, Content-Type, Content-Encoding and first body byte, and either
 * hands its text on or turns it into a TransportError. velquoraReply takes an answer read whole:
 * it fills the note, then tests encoding, emptiness, type and status in that order, later tests
 * relying on earlier ones. isStreamableReply decides from the head alone, before there is a body
 * to look at, and notAVelquoraReply words the error for both ways. Header values quoted in these
 * messages are first shortened and stripped of control characters.
 */
#include "dvk/transport/VelquoraAnswer.h"

#include <string_view>
#include <utility>

#include "dvk/transport/GzipBody.h"
#include "dvk/transport/TransportError.h"

namespace dvk::transport {

namespace {

// Only A to Z change, whatever the locale; other bytes, UTF-8 ones included, pass through as they
// are.
std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

struct MediaType {
    std::string type;     // lower case, "" when none
    std::string charset;  // lower case, unquoted
};

// 'Text/Plain; Charset="UTF-8"' gives type "text/plain" and charset "utf-8". Parameters other than
// charset are skipped, and of several charsets the last one counts.
MediaType mediaTypeOf(std::string_view header)
{
    MediaType media;
    const auto semicolon = header.find(';');
    // Without a semicolon the position is npos, and substr then takes the whole header as the
    // type.
    media.type = lower(trimmed(header.substr(0, semicolon)));
    std::string_view rest =
        semicolon == std::string_view::npos ? std::string_view() : header.substr(semicolon + 1);
    while (!rest.empty()) {
        const auto next = rest.find(';');
        const std::string_view parameter = trimmed(rest.substr(0, next));
        rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
        const auto equals = parameter.find('=');
        if (equals == std::string_view::npos || lower(trimmed(parameter.substr(0, equals))) != "charset")
            continue;
        std::string_view value = trimmed(parameter.substr(equals + 1));
        // Two characters at least, so that a lone quote is not taken for both the opening and the
        // closing one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        media.charset = lower(value);
    }
    return media;
}

// A header value quoted in a message: short, and nothing in it can forge a line.
std::string shown(std::string_view value)
{
    std::string out;
    for (const char c : value.substr(0, 80)) {
        out += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    if (value.size() > 80) out += "...";
    return out;
}

// The sentence is left open, without a full stop, so that each caller can append its own reason.
std::string answered(const HttpResponse& answer, const std::string& serverName)
{
    return "The Velquora server at " + serverName + " answered HTTP status " + std::to_string(answer.status) +
           " with " +
           (answer.contentType.empty() ? "no Content-Type" : "Content-Type " + shown(answer.contentType));
}

// A header value a caller may be handed as it is: short printable ASCII without blanks.
std::string wellFormed(std::string_view value, std::size_t longest)
{
    value = trimmed(value);
    // An overlong value is dropped whole, not cut: part of an id would name no request.
    if (value.empty() || value.size() > longest) return {};
    for (const char c : value)
        if (c <= 0x20 || c >= 0x7F) return {};
    return std::string(value);
}

// Both limits count bytes after trimming, and a value of exactly that length is still kept.
constexpr std::size_t kLongestCode = 64;
constexpr std::size_t kLongestRequestId = 128;

}  // namespace

std::string withRequestId(const AnswerNote& note)
{
    return note.requestId.empty() ? std::string() : " (request " + note.requestId + ")";
}

AnswerNote answerNote(const HttpResponse& head)
{
    return AnswerNote{wellFormed(head.velquoraError, kLongestCode),
                      wellFormed(head.requestId, kLongestRequestId)};
}

std::string velquoraReply(HttpResponse&& answer, const std::string& serverName, AnswerNote& note)
{
    // Set before the first throw, so the caller has the code and id on the failing paths too.
    note = answerNote(answer);
    // The test for '<' below needs plain text, so an answer still marked as gzip is turned down
    // here as well.
    if (!answer.contentEncoding.empty() && lower(trimmed(answer.contentEncoding)) != "identity")
        throw TransportError(FailureKind::Unreachable,
                             answered(answer, serverName) + " and Content-Encoding " +
                                 shown(answer.contentEncoding) + ", not a Velquora reply");
    // Must come before front() below, which is undefined on an empty string.
    if (answer.body.empty()) throw notAVelquoraReply(answer, serverName, true);
    const MediaType media = mediaTypeOf(answer.contentType);
    const bool xml = answer.body.front() == '<';
    // The body picks the type it has to carry: text starting with '<' but labelled text/plain does
    // not fit, nor does XML with a blank before its '<'.
    const bool fits = media.charset == "utf-8" && media.type == (xml ? "application/xml" : "text/plain");
    if (fits && answer.status == 200) return std::move(answer.body);
    // The engine read the request and refused it: its text is the reply, as with status 200.
    const bool engineRefusal = !note.errorCode.empty() && lower(trimmed(answer.refusedBy)) != "server";
    // A 400 with a well-formed code and no "server" in refusedBy returns its text like a 200; the
    // caller tells them apart by note.errorCode. This stands before the 404 test, so an engine's
    // refusal sent as 404 is still a reply.
    if (fits && !xml && engineRefusal) return std::move(answer.body);
    // A 404 is no refusal of a Velquora server, whose paths all exist: something else answered.
    if (fits && !xml && answer.status != 404)
        throw TransportError(FailureKind::Refused, answer.body + withRequestId(note), note);
    // Left over are a type that does not fit the body, XML with a status other than 200, and a
    // plain 404 without an engine's refusal.
    throw notAVelquoraReply(answer, serverName, false);
}

bool isStreamableReply(const HttpResponse& head)
{
    const MediaType media = mediaTypeOf(head.contentType);
    const std::string encoding = lower(trimmed(head.contentEncoding));
    // Gzip passes here though velquoraReply refuses it, so whoever streams the body has to unpack
    // it before looking for the '<'.
    return head.status == 200 && media.type == "application/xml" && media.charset == "utf-8" &&
           (encoding.empty() || encoding == "identity" || isGzipEncoding(encoding));
}

TransportError notAVelquoraReply(const HttpResponse& head, const std::string& serverName, bool empty)
{
    // This error's own note is empty, and its delivery stays MayHaveArrived, since an answer did
    // come back.
    return TransportError(FailureKind::Unreachable,
                          answered(head, serverName) + (empty ? " and no text" : ", not a Velquora reply"));
}

}  // namespace dvk::transport
