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

/* server: "" (or NULL) = where the library's settings say: the environment (DVK_SERVER,
 * DVK_DATABASE, DVK_CA_FILE, DVK_TIMEOUT), then $XDG_CONFIG_HOME/velquora/dvk.conf (default
 * ~/.config/velquora/dvk.conf), then /etc/velquora/dvk.conf (DVK_SYSTEM_CONF names another).
 * With nothing named, the embedded engine on $XDG_DATA_HOME/velquora/velquora.db, said once
 * per process on standard error. A server name may list several servers that share one
 * database, separated by commas ("a:8444, b:8444", at most 16): the calls go to the first that
 * answers its health check and move on to the next when it goes away. A query is then sent
 * again there; a command only when nothing of it reached the server, or when its ACTDATA
 * carries an IDEMPOTENCYKEY, so a repeat cannot make a second document.
 * Returns a non-zero handle, or 0 with the reason on standard
 * error (one line starting "libdvk: ", naming the server, database or settings file). */
int32_t DVKConnect(const char* server, int32_t port);
/* Closing 0, an unknown or an already closed handle does nothing. */
void DVKDisConnect(int32_t connection);
/* document: a command document, UTF-8 when valid UTF-8, else Windows-1253. A command is never
 * sent twice, unless its ACTDATA carries an IDEMPOTENCYKEY: then it goes once more after a
 * broken connection or a reply that timed out, and the server answers the repeat with the
 * first reply. */
DVKVariant DVKExecuteXML(int32_t connection, const char* document);
/* sql, user, password: Windows-1253 text. The reply is a data packet or an error text. */
DVKVariant DVKGetQueryData(int32_t connection, const char* sql, const char* user, const char* password);
void DVKFreeVariant(DVKVariant* value);

/* Receives one piece of a query's reply: UTF-8 bytes, valid only during the call; a piece may
 * end inside a character. Returns 0 to go on; anything else stops the call, which then fails. */
typedef int (*DVKPieceFunc)(void* context, const char* data, int32_t length);
/* DVKGetQueryData for replies of megabytes: the reply (a data packet or the server's error
 * text) in UTF-8, handed to take(context, ...) a piece at a time as it is made, so that neither
 * the library nor the caller need hold it whole. Returns a DVK_VT_EMPTY value when the whole
 * reply went to take. Otherwise the call failed, what take got is no reply, and the value is
 * the error text (DVK_VT_WSTR) that DVKGetQueryData would have returned; DVKLastErrorKind
 * tells its kind. take must not be NULL; it is called on the calling thread only. */
DVKVariant DVKGetQueryDataInPieces(int32_t connection, const char* sql, const char* user,
                                   const char* password, DVKPieceFunc take, void* context);

/* The kind of failure of the calling thread's last DVKConnect, DVKExecuteXML, DVKGetQueryData,
 * DVKGetQueryDataInPieces or DVKDescribeConnection. A reply of the server's own (an error text such as a
 * wrong password included) is DVK_ERROR_NONE; the library's own error texts carry one of the others. */
enum {
    DVK_ERROR_NONE = 0,
    DVK_ERROR_REFUSED = 1, /* the server answered and said no (busy, too large), or the library failed */
    DVK_ERROR_SETTING = 2, /* a setting or argument: server name, CA file, settings file, database, handle */
    DVK_ERROR_UNREACHABLE =
        3,            /* refused, unresolvable, timed out, broken, or not a Velquora server answered */
    DVK_ERROR_TLS = 4 /* the server's certificate is not trusted or does not name it; TLS failed */
};
int32_t DVKLastErrorKind(void);

/* What else the calling thread's last call (the same functions) left, as errno does:
 * calls on other threads never change it. Each returns a NUL-terminated UTF-8 text, never
 * NULL, owned by the library: do not free it. It stays valid on this thread until the
 * thread's next call of DVKConnect, DVKExecuteXML, DVKGetQueryData, DVKGetQueryDataInPieces or
 * DVKDescribeConnection
 * (copy it to keep it longer); the DVKLast* functions themselves change nothing.
 *
 * DVKLastErrorCode: the server's code for its refusal of the request, the value of its
 * Velquora-Error header: "bad_credentials", "locked_out", "session_ended", "busy",
 * "malformed_command", "unknown_action", "invalid_field", "query_refused", "query_parameter",
 * "query_over_limit", "too_large", "unavailable", "server_fault", ... (docs/PROTOCOL.md has
 * the table; a newer server may add names). "" when no server refused the call: a success,
 * or a failure of the library's own. An engine's refusal is still a reply of the server's own
 * (DVKLastErrorKind DVK_ERROR_NONE, its text the reply as ever); a refusal of the server's
 * front end (too large, every worker busy) is DVK_ERROR_REFUSED and carries its code too.
 *
 * DVKLastErrorMessage: the text of the library's own failure (what DVKConnect also writes to
 * standard error, without the "libdvk: " opening); "" when DVKLastErrorKind is DVK_ERROR_NONE.
 *
 * DVKLastRequestId: the id the server gave the request (Velquora-Request-Id), to quote to
 * whoever runs the server; "" when there was none (the embedded engine, no answer). */
const char* DVKLastErrorCode(void);
const char* DVKLastErrorMessage(void);
const char* DVKLastRequestId(void);
/* Where a connection's calls go, for the user: the server's URL, or "the local database PATH". */
DVKVariant DVKDescribeConnection(int32_t connection);

#ifdef __cplusplus
}
#endif

#endif /* DVK_H */
