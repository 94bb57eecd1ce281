// DVK.h from C++: included twice, every function called, under the project's own warnings.
#include "DVK.h"

// Again: the include guard must hold.
#include "DVK.h"

#include <cstdint>
#include <cstdio>
#include <type_traits>

// The functions keep C linkage and exactly these signatures.
static_assert(std::is_same_v<decltype(&DVKConnect), int32_t (*)(const char*, int32_t)>);
// The comparison is exact: a changed parameter or return type stops the build here, and so would
// an added noexcept, which is part of a function's type since C++17.
static_assert(std::is_same_v<decltype(&DVKDisConnect), void (*)(int32_t)>);
static_assert(std::is_same_v<decltype(&DVKExecuteXML), DVKVariant (*)(int32_t, const char*)>);
static_assert(std::is_same_v<decltype(&DVKGetQueryData),
                             DVKVariant (*)(int32_t, const char*, const char*, const char*)>);
static_assert(
    std::is_same_v<decltype(&DVKGetQueryDataInPieces),
                   DVKVariant (*)(int32_t, const char*, const char*, const char*, DVKPieceFunc, void*)>);
static_assert(std::is_same_v<DVKPieceFunc, int (*)(void*, const char*, int32_t)>);
static_assert(std::is_same_v<decltype(&DVKFreeVariant), void (*)(DVKVariant*)>);
static_assert(std::is_same_v<decltype(&DVKLastErrorKind), int32_t (*)()>);
static_assert(std::is_same_v<decltype(&DVKLastErrorCode), const char* (*)()>);
static_assert(std::is_same_v<decltype(&DVKLastErrorMessage), const char* (*)()>);
static_assert(std::is_same_v<decltype(&DVKLastRequestId), const char* (*)()>);
// Both properties let the struct cross the C boundary by value and be copied as plain bytes.
static_assert(std::is_standard_layout_v<DVKVariant> && std::is_trivially_copyable_v<DVKVariant>);

int main()
{
    int failures = 0;
    // The pointer and the length are tested before any unit is read, and the short circuit keeps
    // the later reads from touching a null pointer.
    auto expectErrorText = [&](const DVKVariant& value, const char* what) {
        const auto* units = static_cast<const char16_t*>(value.data);
        if (value.type != DVK_VT_WSTR || units == nullptr || value.length <= 0 || units[0] == u'<' ||
            units[value.length] != u'\0') {
            std::fprintf(stderr, "FAILED: %s\n", what);
            ++failures;
        }
    };

    DVKVariant reply = DVKExecuteXML(0, "<VLQCOMMAND/>");
    expectErrorText(reply, "execute on handle 0");
    DVKFreeVariant(&reply);
    // The first call has zeroed the struct, so this one finds nothing to free.
    DVKFreeVariant(&reply);
    DVKFreeVariant(nullptr);
    reply = DVKGetQueryData(0, "SELECT 1", "demo", "demo");
    expectErrorText(reply, "query on handle 0");
    DVKFreeVariant(&reply);
    // Handle 0 fails inside the library, before any server is asked, so there is a message but
    // neither a server code nor a request id. The state is read after the reply was freed and must
    // still be there.
    if (DVKLastErrorMessage()[0] == '\0' || DVKLastErrorCode()[0] != '\0' || DVKLastRequestId()[0] != '\0') {
        std::fprintf(stderr, "FAILED: the last state of a call on handle 0\n");
        ++failures;
    }
    // A lambda without captures converts to the plain function pointer of DVKPieceFunc.
    reply = DVKGetQueryDataInPieces(
        0, "SELECT 1", "demo", "demo", [](void*, const char*, int32_t) { return 0; }, nullptr);
    expectErrorText(reply, "query in pieces on handle 0");
    DVKFreeVariant(&reply);

    // The result is not checked, as it depends on the environment. Whether it is 0 or a real
    // handle, closing it twice must be harmless.
    const int32_t handle = DVKConnect("", 8444);
    DVKDisConnect(handle);
    DVKDisConnect(handle);
    return failures == 0 ? 0 : 1;
}
