#pragma once
// A C++ entry of libdvk for the programs built with it (vlq): not part of DVK.h. A query's
// reply of megabytes is handed over in the transport's own UTF-8, without the UTF-16 copy the
// C functions make of it and the caller's conversion back.
#include <cstdint>
#include <string>

namespace dvk::direct {

// DVKGetQueryData, with the reply text (data packet or error text) in UTF-8; sql, user and
// password are Windows-1253 text as there. DVKLastErrorKind tells the kind of failure
// afterwards, as for the C function. Throws only std::bad_alloc.
__attribute__((visibility("default"))) std::string getQueryDataUtf8(int32_t connection, const char* sql,
                                                                    const char* user, const char* password);

}  // namespace dvk::direct
