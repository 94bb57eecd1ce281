// vlq: the command-line client. Everything but the wiring lives in the dvk_cli library.
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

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

// vlq lives for one command, and a large reply fills tens of megabytes of fresh pages, each
// a fault of its own. Its heap is reserved in one step and asks for huge pages: one fault per
// 2 MiB instead of one per 4 KiB. Only address space is reserved; pages count once touched.
void heapOnHugePages()
{
    constexpr std::size_t kReserve = std::size_t{128} << 20;
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    mallopt(M_MMAP_THRESHOLD, 32 << 20);   // blocks of megabytes from the heap too
    mallopt(M_TRIM_THRESHOLD, 256 << 20);  // and the heap kept as it is
    mallopt(M_TOP_PAD, static_cast<int>(kReserve));
    // A block the heap has no room for yet makes it grow by the reserve, right after it.
    auto* const first = static_cast<char*>(std::malloc(std::size_t{1} << 20));
    auto* const end = static_cast<char*>(sbrk(0));
    if (first != nullptr && end > first) {
        // From the first huge-page boundary in it to the end of the heap.
        const std::uintptr_t skip =
            (kHugePage - reinterpret_cast<std::uintptr_t>(first) % kHugePage) % kHugePage;
        char* const from = first + skip;
        if (end > from)
            (void)madvise(from, static_cast<std::size_t>(end - from), MADV_HUGEPAGE);  // only a hint
    }
    std::free(first);
}

// DVKGetQueryDataInPieces for the subcommands: the reply's pieces to `take`, and what `take`
// throws thrown again here once the library has let go of the call (never through its frames).
std::optional<std::string> queryInPieces(int32_t connection, const std::string& sql, const std::string& user,
                                         const std::string& password,
                                         const std::function<void(std::string_view)>& take)
{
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
    if (failure.type == DVK_VT_WSTR && failure.data != nullptr && failure.length >= 0) {
        try {
            text = dvk::text::utf16ToUtf8(std::u16string_view(static_cast<const char16_t*>(failure.data),
                                                              static_cast<std::size_t>(failure.length)));
        } catch (...) {
            DVKFreeVariant(&failure);
            throw;
        }
    }
    DVKFreeVariant(&failure);
    if (taker.thrown) std::rethrow_exception(taker.thrown);
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    heapOnHugePages();
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args(argv + 1, argv + argc);
    dvk::cli::ProcessEnvironment environment;
    dvk::cli::PosixTerminal terminal;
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
