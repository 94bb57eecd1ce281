// The extern "C" functions of DVK.h: the only place where exceptions turn into reply texts.
#pragma GCC visibility push(default)
#include "DVK.h"
#pragma GCC visibility pop

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "dvk/HandleTable.h"
#include "dvk/ReplyAllocator.h"
#include "dvk/transport/DatabaseEngine.h"
#include "dvk/transport/EngineCache.h"
#include "dvk/transport/OpenTransport.h"
#include "dvk/transport/Settings.h"
#include "text/Error.h"
#include "text/Utf.h"

namespace {

struct Library {
    dvk::HandleTable handles;
    dvk::ReplyAllocator replies;
    dvk::transport::EngineCache engines{dvk::transport::openDatabaseEngine};
};

// Never destroyed: another thread may still call in while the process exits.
Library& library()
{
    static Library* const instance = new Library;
    return *instance;
}

DVKVariant errorReply(std::string_view messageUtf8) noexcept
{
    try {
        return library().replies.wide(dvk::text::utf8ToUtf16(messageUtf8));
    } catch (...) {
        return dvk::ReplyAllocator::outOfMemory();
    }
}

// Runs one reply operation; whatever it throws comes back as an error text.
template <class Operation>
DVKVariant guardedReply(Operation&& operation) noexcept
{
    try {
        return library().replies.wideFromUtf8(operation());
    } catch (const std::bad_alloc&) {
        return dvk::ReplyAllocator::outOfMemory();
    } catch (const dvk::Error& e) {
        return errorReply(e.what());
    } catch (const std::exception& e) {
        return errorReply(std::string("Client library failure: ") + e.what());
    } catch (...) {
        return errorReply("Client library failure");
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

void reportNotAvailable(const char* reason) noexcept
{
    std::fprintf(stderr, "libdvk: the Velquora server is not available: %s\n", reason);
}

}  // namespace

int32_t DVKConnect(const char* server, int32_t port)
{
    try {
        Library& lib = library();
        auto transport = dvk::transport::openTransport(
            server == nullptr ? "" : server, port, dvk::transport::settingsFromEnvironment(), lib.engines);
        return lib.handles.add(std::move(transport));
    } catch (const std::exception& e) {
        reportNotAvailable(e.what());
    } catch (...) {
        reportNotAvailable("unknown failure");
    }
    return 0;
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
    return guardedReply([&] {
        const std::string_view bytes = required(document, "The command document");
        return connectionFor(connection)->execute(bytes);
    });
}

DVKVariant DVKGetQueryData(int32_t connection, const char* sql, const char* user, const char* password)
{
    return guardedReply([&] {
        const std::string sqlUtf8 = dvk::text::ansiToUtf8(required(sql, "The SQL statement"));
        const std::string userUtf8 = dvk::text::ansiToUtf8(required(user, "The user name"));
        const std::string passwordUtf8 = dvk::text::ansiToUtf8(required(password, "The password"));
        return connectionFor(connection)->query(sqlUtf8, userUtf8, passwordUtf8);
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
