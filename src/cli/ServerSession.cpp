/*
 * Holds one client library connection from open() to the destructor and turns each request's
 * outcome into a reply or an ExitNow. open() hands the settings to the environment, opens the
 * library and connects. Replies that come back as a Variant pass through checked(), while
 * queryUtf8() hands out pieces and does its own checking. Both paths run noteCall() after the
 * library call, so lastErrorCode_ describes the latest one before an exit code is chosen.
 */
#include "cli/ServerSession.h"

#include <string_view>
#include <utility>

#include "channel/Replies.h"
#include "cli/Interrupt.h"
#include "cli/KeptSessions.h"
#include "cli/ReplyOutput.h"
#include "cli/Subcommand.h"
#include "text/Error.h"

namespace dvk::cli {

namespace {

// The library's kinds of failure (DVK_ERROR_*) are vlq's exit codes by design; a refusal of
// the server's front end that says its code (busy, too large) exits as that code does.
int exitCodeFor(int32_t kind, std::string_view code = {})
{
    // Only kind 1 is refined by the code: with one it exits as refusalExitCode() says, without one
    // as 1. Kinds 2, 3 and 4 pass through; everything else becomes 3, including kind 0 when
    // connect() fails without giving a kind.
    switch (kind) {
        case ExitFailure: return code.empty() ? ExitFailure : refusalExitCode(code);
        case ExitUsage:
        case ExitNoConnection:
        case ExitTls: return kind;
        default: return ExitNoConnection;
    }
}

// The library's entries take zero-terminated text: an inner NUL would silently cut what is
// sent, so it is refused as the channel refuses it.
void requireNoNul(const std::string& value, std::string_view what)
{
    if (value.find('\0') != std::string::npos)
        throw Error(ErrorKind::Usage,
                    "The " + std::string(what) + " holds a NUL character and cannot be sent");
}

}  // namespace

std::unique_ptr<ServerSession> ServerSession::open(Context& ctx, const ServerAddress& address, bool writes)
{
    // connect() takes just a server and a port, so the timeout and CA file travel through the
    // environment, set before the library is opened. An option that was not given leaves its
    // variable as it was.
    if (ctx.setLibraryEnvironment) {
        if (address.timeout) ctx.setLibraryEnvironment("DVK_TIMEOUT", *address.timeout);
        if (address.caFile) ctx.setLibraryEnvironment("DVK_CA_FILE", *address.caFile);
        if (writes) ctx.setLibraryEnvironment("DVK_DEFAULT_DATABASE", "no");
    }
    auto library = ctx.openLibrary();
    const int32_t connection = [&] {
        const InterruptExit interruptible;
        return library->connect(address.server, address.port);
    }();
    if (connection == 0) {
        const int32_t kind = library->lastErrorKind();
        // libdvk has said why, naming what it tried; a library that cannot tell gets a line here.
        if (kind == 0) {
            ctx.err << "vlq: cannot connect";
            if (!address.server.empty()) ctx.err << " to " << address.server;
            ctx.err << '\n';
        }
        if (writes && kind == ExitUsage && address.server.empty())
            ctx.err << "vlq: a command document goes only where it is sent on purpose: give --server NAME, "
                       "or set DVK_SERVER or DVK_DATABASE, or name a server or database in dvk.conf\n";
        throw ExitNow{exitCodeFor(kind)};
    }
    auto session = std::unique_ptr<ServerSession>(
        new ServerSession(ctx, std::move(library), connection, address.verbose));
    if (address.verbose) ctx.err << "vlq: using " << session->library_->describe(connection) << '\n';
    return session;
}

ServerSession::ServerSession(Context& ctx, std::unique_ptr<channel::ClientLibrary> library,
                             int32_t connection, bool verbose)
    : ctx_(ctx), library_(std::move(library)), connection_(connection), verbose_(verbose)
{
}

void ServerSession::noteCall()
{
    lastErrorCode_ = library_->lastErrorCode();
    if (!verbose_) return;
    const std::string id = library_->lastRequestId();
    if (!id.empty()) ctx_.err << "vlq: request id " << id << '\n';
}

ServerSession::~ServerSession()
{
    // The body runs before the members are destroyed, so library_ still exists here. connection_
    // is not 0, since open() throws before it builds a session for 0.
    library_->disconnect(connection_);
}

Variant ServerSession::checked(Variant reply)
{
    // This comes first because the printed message and the exit code both use lastErrorCode_. With
    // kind 0 the reply goes back as it is, even if it holds the server's own error text.
    noteCall();
    const int32_t kind = library_->lastErrorKind();
    if (kind == 0) return reply;
    printErrorReply(ctx_, reply, lastErrorCode_);
    throw ExitNow{exitCodeFor(kind, lastErrorCode_)};
}

Variant ServerSession::executeXml(const std::string& document)
{
    const InterruptExit interruptible;
    return checked(library_->executeXml(connection_, document));
}

std::string ServerSession::target() const
{
    return library_->describe(connection_);
}

void ServerSession::noteRefusedKey(const Credentials& who, std::string_view replyText)
{
    if (!who.kept || !replyText.starts_with(kRefusedLogin)) return;
    // Kept sessions are looked up by target and user together, so the same user's session for
    // another server stays. The message below appears even when no store is found.
    if (const auto sessions = KeptSessions::find(ctx_.env)) sessions->forget(target(), who.user);
    ctx_.err << "vlq: the session kept for " << who.user
             << " has ended; log in again with vlq login --keep, or give the password\n";
}

Variant ServerSession::getQueryData(const std::string& sql, const Credentials& who)
{
    const InterruptExit interruptible;
    Variant reply = checked(library_->getQueryData(connection_, sql, who.user, who.password));
    if (who.kept && isErrorReply(reply)) noteRefusedKey(who, channel::replyToText(reply));
    return reply;
}

bool ServerSession::queryUtf8(const std::string& sql, const Credentials& who,
                              const std::function<void(std::string_view)>& take)
{
    // Returning before anything is checked or sent lets the caller fall back to getQueryData().
    if (!ctx_.queryUtf8) return false;
    for (const auto& [value, what] : {std::pair{&sql, "SQL statement"}, std::pair{&who.user, "user name"},
                                      std::pair{&who.password, "password"}})
        requireNoNul(*value, what);
    const InterruptExit interruptible;
    if (const auto failure = ctx_.queryUtf8(connection_, sql, who.user, who.password, take)) {
        // Pieces of a packet may have gone out before it: the exit code tells the output is
        // no reply.
        noteCall();
        const int32_t kind = library_->lastErrorKind();
        const int code = printUtf8ErrorReply(ctx_, *failure, lastErrorCode_);
        // Kind 0 with a failure text means the server answered with an error, so the code comes
        // from that text; otherwise the kind decides, as in checked().
        throw ExitNow{kind == 0 ? code : exitCodeFor(kind, lastErrorCode_)};
    }
    noteCall();
    return true;
}

}  // namespace dvk::cli
