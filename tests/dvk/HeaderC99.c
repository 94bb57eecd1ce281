/* DVK.h from C99: included twice, every function called. Built with -std=c99 -pedantic -Werror. */
#include "DVK.h"

/* Again: the include guard must hold. */
#include "DVK.h"

#include <stddef.h>
#include <stdio.h>

static int failures = 0;

static void expect(int condition, const char* what)
{
    if (!condition) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

static int takeNothing(void* context, const char* data, int32_t length)
{
    (void)context;
    (void)data;
    (void)length;
    return 0;
}

static void expectErrorText(DVKVariant value, const char* what)
{
    const uint16_t* units = (const uint16_t*)value.data;
    expect(value.type == DVK_VT_WSTR, what);
    expect(units != NULL && value.length > 0 && units[0] != '<' && units[value.length] == 0, what);
}

int main(void)
{
    DVKVarType kind = DVK_VT_EMPTY;
    DVKVariant reply;
    int32_t handle;

    expect(kind == 0 && DVK_VT_NULL == 1 && DVK_VT_STR == 2 && DVK_VT_WSTR == 3, "type codes");
    expect(sizeof(((DVKVariant*)NULL)->type) == 4 && sizeof(((DVKVariant*)NULL)->length) == 4,
           "32-bit fields");

    reply = DVKExecuteXML(0, "<VLQCOMMAND/>");
    expectErrorText(reply, "execute on handle 0");
    /* The library's own failure: its text and kind, and no server's code or request id. */
    expect(DVKLastErrorKind() == DVK_ERROR_SETTING, "handle 0 is a setting's failure");
    expect(DVKLastErrorMessage() != NULL && DVKLastErrorMessage()[0] != '\0', "handle 0 has a message");
    expect(DVKLastErrorCode() != NULL && DVKLastErrorCode()[0] == '\0', "handle 0 has no server code");
    expect(DVKLastRequestId() != NULL && DVKLastRequestId()[0] == '\0', "handle 0 has no request id");
    DVKFreeVariant(&reply);
    expect(reply.type == DVK_VT_EMPTY && reply.length == 0 && reply.data == NULL, "freed value is zeroed");
    DVKFreeVariant(&reply);
    DVKFreeVariant(NULL);

    reply = DVKGetQueryData(0, "SELECT 1", "demo", "demo");
    expectErrorText(reply, "query on handle 0");
    DVKFreeVariant(&reply);

    reply = DVKGetQueryDataInPieces(0, "SELECT 1", "demo", "demo", takeNothing, NULL);
    expectErrorText(reply, "query in pieces on handle 0");
    DVKFreeVariant(&reply);
    expect(DVKLastErrorKind() != DVK_ERROR_NONE, "the failure's kind");

    /* Where the connection goes depends on the environment; only that nothing breaks matters. */
    handle = DVKConnect("", 8444);
    DVKDisConnect(handle);
    /* A name no server can have: refused before any lookup, the reason readable here too. */
    expect(DVKConnect("http://exa mple", 8444) == 0, "a bad server name is refused");
    expect(DVKLastErrorKind() == DVK_ERROR_SETTING && DVKLastErrorMessage()[0] != '\0',
           "the reason of a refused connect");
    DVKDisConnect(handle);
    DVKDisConnect(0);

    return failures == 0 ? 0 : 1;
}
