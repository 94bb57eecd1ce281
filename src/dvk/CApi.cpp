// The extern "C" functions of DVK.h: the only place where exceptions turn into reply texts.
#pragma GCC visibility push(default)
#include "DVK.h"
#pragma GCC visibility pop

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "dvk/HandleTable.h"
#include "dvk/ReplyAllocator.h"
#include "dvk/transport/DatabaseEngine.h"
#include "dvk/transport/EngineCache.h"
#include "dvk/transport/OpenTransport.h"
#include "dvk/transport/Settings.h"
#include "dvk/transport/TransportError.h"
#include "text/Error.h"
#include "text/Utf.h"

namespace {

using dvk::transport::FailureKind;

struct Library {
    dvk::HandleTable handles;
    dvk::ReplyAllocator replies;
    dvk::transport::EngineCache engines{dvk::transport::openDatabaseEngine};
    dvk::transport::HttpSessions sessions;
    std::atomic<bool> defaultNoticeGiven{false};
};

// What this thread's last call left for DVKLastErrorKind, DVKLastErrorCode,
// DVKLastErrorMessage and DVKLastRequestId. Per thread, as errno: calls on other threads
// never change what this one reads.
struct LastCall {
    FailureKind failure = FailureKind::None;
    dvk::transport::AnswerNote note;
    std::string message;  // the library's own failure text; empty when it did not fail

    void begin()
    {
        failure = FailureKind::None;
        note = {};
        message.clear();
    }
    // Must not throw: it runs in the handlers of every failure.
    void failed(FailureKind kind, const char* text) noexcept
    {
        failure = kind;
        try {
            message = text;
        } catch (...) {
            message.clear();
        }
    }
};
thread_local LastCall last;

FailureKind failureKindOf(const std::exception& e)
{
    if (const auto* transport = dynamic_cast<const dvk::transport::TransportError*>(&e))
        return transport->failure();
    return FailureKind::Setting;
}

void noteOf(const std::exception& e) noexcept
{
    if (const auto* transport = dynamic_cast<const dvk::transport::TransportError*>(&e)) {
        try {
            last.note = transport->note();
        } catch (...) {
            last.note = {};
        }
    }
}

// Never destroyed: another thread may still call in while the process exits.
Library& library()
{
    static Library* const instance = new Library;
    return *instance;
}

DVKVariant reply(std::string_view utf8)
{
    return library().replies.wideFromUtf8(utf8);
}

DVKVariant reply(dvk::WideText text)
{
    return library().replies.wideFrom(std::move(text));
}

// A reply the operation made itself (the empty value of a reply handed over in pieces).
DVKVariant reply(DVKVariant made)
{
    return made;
}

// Runs one reply operation (given the note to fill) and hands what it gives (UTF-8 text, text
// in pieces, a value) to `make`, which makes the reply of it; whatever the operation throws
// comes back as an error text the same way, its kind and text in `last`. Only std::bad_alloc
// passes through.
template <class Operation, class Make>
auto guarded(Operation&& operation, Make&& make)
{
    last.begin();
    try {
        return make(operation(last.note));
    } catch (const std::bad_alloc&) {
        last.failed(FailureKind::Refused, "Out of memory");
        throw;
    } catch (const dvk::Error& e) {
        last.failed(failureKindOf(e), e.what());
        noteOf(e);
        return make(std::string_view(e.what()));
    } catch (const std::exception& e) {
        const std::string text = std::string("Client library failure: ") + e.what();
        last.failed(FailureKind::Refused, text.c_str());
        return make(text);
    } catch (...) {
        last.failed(FailureKind::Refused, "Client library failure");
        return make(std::string_view("Client library failure"));
    }
}

// guarded() for the C functions: a UTF-16 reply, and one needing no memory when even an error
// text cannot be allocated.
template <class Operation>
DVKVariant guardedReply(Operation&& operation) noexcept
{
    try {
        return guarded(std::forward<Operation>(operation),
                       [](auto&& text) { return reply(std::forward<decltype(text)>(text)); });
    } catch (...) {
        if (last.failure == FailureKind::None) last.failed(FailureKind::Refused, "Out of memory");
        return dvk::ReplyAllocator::outOfMemory();
    }
}

std::shared_ptr<dvk::transport::Transport> connectionFor(int32_t handle)
{
    if (handle == 0) {
        throw dvk::Error(dvk::ErrorKind::Usage, "Not connected (connection handle 0)");
    }
    auto connection = library().handles.find(handle);
    if (!connection) {
        throw dvk::Error(dvk::ErrorKind::Usage,
                         "Unknown connection handle " + std::to_string(handle) + " (closed or never opened)");
    }
    return connection;
}

std::string_view required(const char* text, const char* what)
{
    if (text == nullptr) {
        throw dvk::Error(dvk::ErrorKind::Usage, std::string(what) + " is missing (NULL pointer)");
    }
    return text;
}

// One line, whole, so that lines of other threads never mix into it.
void report(const std::string& line) noexcept
{
    std::fputs(line.c_str(), stderr);
}

std::string shownPath(const std::string& path)
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0' && path.starts_with(std::string(home) + "/"))
        return "~" + path.substr(std::char_traits<char>::length(home));
    return path;
}

// The embedded default is never silent: once per process, the user learns that no server is
// set up and which database serves instead.
void noticeDefaultDatabase(const std::string& database)
{
    if (library().defaultNoticeGiven.exchange(true)) return;
    const auto files =
        dvk::transport::settingsFilesFrom([](std::string_view name) -> std::optional<std::string> {
            const char* value = std::getenv(std::string(name).c_str());
            if (value == nullptr) return std::nullopt;
            return std::string(value);
        });
    report("libdvk: no server configured (DVK_SERVER, " + shownPath(files.user) + " or " + files.system +
           "); using the local database " + database + "\n");
}

}  // namespace

int32_t DVKConnect(const char* server, int32_t port)
{
    last.begin();
    try {
        Library& lib = library();
        auto transport = dvk::transport::openTransport(server == nullptr ? "" : server, port,
                                                       dvk::transport::settingsFromEnvironment(), lib.engines,
                                                       noticeDefaultDatabase, &lib.sessions);
        return lib.handles.add(std::move(transport));
    } catch (const std::exception& e) {
        last.failed(failureKindOf(e), e.what());
        noteOf(e);
        try {
            report(std::string("libdvk: ") + e.what() + "\n");
        } catch (...) {
            report("libdvk: out of memory\n");
        }
    } catch (...) {
        last.failed(FailureKind::Setting, "unknown failure");
        report("libdvk: unknown failure\n");
    }
    return 0;
}

int32_t DVKLastErrorKind(void)
{
    return static_cast<int32_t>(last.failure);
}

const char* DVKLastErrorCode(void)
{
    return last.note.errorCode.c_str();
}

const char* DVKLastErrorMessage(void)
{
    return last.message.c_str();
}

const char* DVKLastRequestId(void)
{
    return last.note.requestId.c_str();
}

DVKVariant DVKDescribeConnection(int32_t connection)
{
    return guardedReply([&](dvk::transport::AnswerNote&) { return connectionFor(connection)->describe(); });
}

void DVKDisConnect(int32_t connection)
{
    try {
        // The connection is let go here, outside the table's lock; a call still running
        // on another thread holds its own share and finishes first.
        library().handles.remove(connection).reset();
    } catch (...) {
        // Closing cannot report anything; a failure to close leaves nothing for the caller to do.
    }
}

DVKVariant DVKExecuteXML(int32_t connection, const char* document)
{
    return guardedReply([&](dvk::transport::AnswerNote& note) {
        const std::string_view bytes = required(document, "The command document");
        return connectionFor(connection)->execute(bytes, note);
    });
}

namespace {

// DVKGetQueryData's arguments, from the code page to UTF-8.
struct QueryArguments {
    std::string sql;
    std::string user;
    std::string password;
};

QueryArguments queryArguments(const char* sql, const char* user, const char* password)
{
    return {dvk::text::ansiToUtf8(required(sql, "The SQL statement")),
            dvk::text::ansiToUtf8(required(user, "The user name")),
            dvk::text::ansiToUtf8(required(password, "The password"))};
}

}  // namespace

DVKVariant DVKGetQueryData(int32_t connection, const char* sql, const char* user, const char* password)
{
    // A data packet of megabytes is converted a piece at a time as the engine makes it.
    return guardedReply([&](dvk::transport::AnswerNote& note) {
        const QueryArguments args = queryArguments(sql, user, password);
        dvk::WideText wide;
        connectionFor(connection)
            ->queryInPieces(
                args.sql, args.user, args.password, [&wide](std::string_view piece) { wide.append(piece); },
                note);
        return wide;
    });
}

DVKVariant DVKGetQueryDataInPieces(int32_t connection, const char* sql, const char* user,
                                   const char* password, DVKPieceFunc take, void* context)
{
    return guardedReply([&](dvk::transport::AnswerNote& note) {
        if (take == nullptr)
            throw dvk::Error(dvk::ErrorKind::Usage, "The piece function is missing (NULL pointer)");
        const QueryArguments args = queryArguments(sql, user, password);
        connectionFor(connection)
            ->queryInPieces(
                args.sql, args.user, args.password,
                [&](std::string_view piece) {
                    // The transport's pieces are small; a larger one goes in parts that fit an int32_t.
                    constexpr std::size_t kMost = std::size_t{1} << 30;
                    while (!piece.empty()) {
                        const std::string_view part = piece.substr(0, kMost);
                        if (take(context, part.data(), static_cast<int32_t>(part.size())) != 0)
                            throw dvk::Error(dvk::ErrorKind::Usage, "The caller stopped the query's reply");
                        piece.remove_prefix(part.size());
                    }
                },
                note);
        return DVKVariant{DVK_VT_EMPTY, 0, nullptr};
    });
}

void DVKFreeVariant(DVKVariant* value)
{
    try {
        library().replies.release(value);
    } catch (...) {
        // Only the first use of the library can fail here, and then nothing was allocated.
    }
}
