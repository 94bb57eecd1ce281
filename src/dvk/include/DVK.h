/* DVK.h - the Velquora client library. Plain C; usable from C and C++.
 *
 * Every reply is returned as a DVKVariant owned by the caller until it is passed to
 * DVKFreeVariant, which releases it; freeing a zeroed or already freed value is a
 * harmless no-op. Failures of the library itself (unknown handle, handle 0, server gone
 * mid-call) come back as DVK_VT_WSTR error texts, never as a crash or a NULL data pointer.
 * All functions may be called from any thread. */
#ifndef DVK_H
#define DVK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum { DVK_VT_EMPTY = 0, DVK_VT_NULL = 1, DVK_VT_STR = 2, DVK_VT_WSTR = 3 } DVKVarType;

typedef struct {
    int32_t type;     /* DVKVarType */
    int32_t length;   /* code units: bytes for STR, UTF-16 units for WSTR */
    const void* data; /* NUL-terminated after length; may hold NULs inside; owned by the library */
} DVKVariant;

/* server: "" (or NULL) = the server named by DVK_SERVER, else the embedded engine on
 * DVK_DATABASE. Returns a non-zero handle, or 0 when the server is not available. */
int32_t DVKConnect(const char* server, int32_t port);
/* Closing 0, an unknown or an already closed handle does nothing. */
void DVKDisConnect(int32_t connection);
/* document: a command document, UTF-8 when valid UTF-8, else Windows-1253. */
DVKVariant DVKExecuteXML(int32_t connection, const char* document);
/* sql, user, password: Windows-1253 text. The reply is a data packet or an error text. */
DVKVariant DVKGetQueryData(int32_t connection, const char* sql, const char* user, const char* password);
void DVKFreeVariant(DVKVariant* value);

#ifdef __cplusplus
}
#endif

#endif /* DVK_H */
