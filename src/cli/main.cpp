// vlq: the command-line client. Everything but the wiring lives in the dvk_cli library.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DVK.h"
#include "channel/DvkLibrary.h"
#include "cli/Vlq.h"
#include "text/Utf.h"

namespace {

// DVKGetQueryDataInPieces for the subcommands: the reply's pieces to `take`, and what `take`
// throws thrown again here once the library has let go of the call (never through its frames).
std::optional<std::string> queryInPieces(int32_t connection, const std::string& sql, const std::string& user,
                                         const std::string& password,
                                         const std::function<void(std::string_view)>& take)
{
    // Lives on this frame and reaches the callback through its void* context. That is enough
    // because the callback uses it only during the call below, and it holds take by reference,
    // without a copy.
    struct Taker {
        const std::function<void(std::string_view)>& take;
        std::exception_ptr thrown;
    } taker{take, nullptr};
    DVKVariant failure = DVKGetQueryDataInPieces(
        connection, sql.c_str(), user.c_str(), password.c_str(),
        [](void* context, const char* data, int32_t length) -> int {
            auto& self = *static_cast<Taker*>(context);
            try {
                self.take(std::string_view(data, static_cast<std::size_t>(length)));
                return 0;
            } catch (...) {
                self.thrown = std::current_exception();
                return 1;
            }
        },
        &taker);
    std::optional<std::string> text;
    // Anything but a UTF-16 text leaves the result empty, which queryUtf8() takes as success. A
    // text of length 0 with a non-null pointer still counts as a failure.
    if (failure.type == DVK_VT_WSTR && failure.data != nullptr && failure.length >= 0) {
        try {
            text = dvk::text::utf16ToUtf8(std::u16string_view(static_cast<const char16_t*>(failure.data),
                                                              static_cast<std::size_t>(failure.length)));
        } catch (...) {
            // The variant has no destructor to rely on, so it is freed by hand on this path as
            // well as on the normal one.
            DVKFreeVariant(&failure);
            throw;
        }
    }
    DVKFreeVariant(&failure);
    // What take threw wins over the library's failure text, which is then dropped.
    if (taker.thrown) std::rethrow_exception(taker.thrown);
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args(argv + 1, argv + argc);
    dvk::cli::ProcessEnvironment environment;
    dvk::cli::PosixTerminal terminal;
    // The initializers must keep the order of Context's members. The 1 passed to setenv
    // overwrites, so a value given on the command line replaces one inherited from the shell.
    dvk::cli::Context ctx{
        .in = std::cin,
        .out = std::cout,
        .err = std::cerr,
        .env = environment,
        .terminal = terminal,
        .openLibrary = []() -> std::unique_ptr<dvk::channel::ClientLibrary> {
            return dvk::channel::makeDvkLibrary();
        },
        .setLibraryEnvironment = [](const std::string& name,
                                    const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); },
        .queryUtf8 = queryInPieces,
    };
    const int code = dvk::cli::runVlq(args, ctx);
    std::cout.flush();
    return code;
}
