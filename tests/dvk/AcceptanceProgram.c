/* A C program that uses libdvk through DVK.h alone, as an integrator would: logs in as the
 * demo user on a new database, reads the company id, runs the client's three queries,
 * inserts a sales document and reads it back, and tells a wrong password from a refused
 * query by their codes. Exit status 0 when every step holds. */
#define _POSIX_C_SOURCE 200809L

#include "DVK.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int failures = 0;

#define CHECK(condition, ...)                                       \
    do {                                                            \
        if (!(condition)) {                                         \
            fprintf(stderr, "%s:%d: FAILED: ", __FILE__, __LINE__); \
            fprintf(stderr, __VA_ARGS__);                           \
            fputc('\n', stderr);                                    \
            ++failures;                                             \
        }                                                           \
    } while (0)

/* The reply as 8-bit text: ASCII kept, every other character '?'. Frees the reply. */
static char* takeAscii(DVKVariant* reply)
{
    const uint16_t* units = (const uint16_t*)reply->data;
    char* text = malloc((size_t)reply->length + 1);
    int32_t i;
    if (text == NULL) {
        exit(2);
    }
    for (i = 0; i < reply->length; ++i) {
        text[i] = units[i] < 0x80 ? (char)units[i] : '?';
    }
    text[reply->length] = '\0';
    DVKFreeVariant(reply);
    return text;
}

static char* execute(int32_t connection, const char* document)
{
    DVKVariant reply = DVKExecuteXML(connection, document);
    return takeAscii(&reply);
}

static char* query(int32_t connection, const char* sql)
{
    DVKVariant reply = DVKGetQueryData(connection, sql, "demo", "demo");
    return takeAscii(&reply);
}

/* The decimal number right after `key` (which ends in the opening quote), -1 when absent. */
static long numberAfter(const char* text, const char* key)
{
    const char* at = text == NULL ? NULL : strstr(text, key);
    char* end;
    long value;
    if (at == NULL) {
        return -1;
    }
    value = strtol(at + strlen(key), &end, 10);
    return end == at + strlen(key) ? -1 : value;
}

/* The first data row of a packet: its attributes up to the end of the element. */
static const char* firstRow(const char* packet)
{
    const char* rowData = strstr(packet, "<ROWDATA>");
    return rowData == NULL ? NULL : strstr(rowData, "<ROW ");
}

static void logIn(int32_t connection, long* companyId)
{
    static const char command[] =
        " <VLQCOMMAND>\r\n"
        "   <ACTDEF>\r\n"
        "     <AUTHDATA USER=\"demo\" PASSWORD=\"demo\" />\r\n"
        "     <ACTDATA ACTION=\"VQ_GENPARAMS\" />\r\n"
        "   </ACTDEF>\r\n"
        " </VLQCOMMAND>";
    char* reply = execute(connection, command);
    CHECK(reply[0] == '<', "login reply: %s", reply);
    *companyId = numberAfter(reply, "CURRENTCOMPANYID=\"");
    CHECK(*companyId > 0, "company id in: %s", reply);
    free(reply);
}

/* A refusal of the server's is a reply (kind none) whose code says what it is. */
static void expectRefusal(DVKVariant reply, const char* code, const char* what)
{
    char* text = takeAscii(&reply);
    CHECK(text[0] != '<' && text[0] != '\0', "%s: an error text, not %.200s", what, text);
    CHECK(DVKLastErrorKind() == DVK_ERROR_NONE, "%s: kind %d", what, (int)DVKLastErrorKind());
    CHECK(strcmp(DVKLastErrorCode(), code) == 0, "%s: code \"%s\", not %s", what, DVKLastErrorCode(), code);
    CHECK(DVKLastErrorMessage()[0] == '\0', "%s: the library did not fail: %s", what, DVKLastErrorMessage());
    free(text);
}

static void refusals(int32_t connection)
{
    char* reply;
    const char* server;
    expectRefusal(DVKGetQueryData(connection, "SELECT 1", "demo", "not the password"), "bad_credentials",
                  "a wrong password");
    expectRefusal(DVKGetQueryData(connection, "DELETE FROM CUSTOMER", "demo", "demo"), "query_refused",
                  "a refused query");
    /* The next call leaves its own state: a success has no code. */
    reply = query(connection, "SELECT 1 AS ONE");
    CHECK(reply[0] == '<' && DVKLastErrorCode()[0] == '\0', "a success after refusals: %s",
          DVKLastErrorCode());
    free(reply);
    /* A server names each request; the embedded engine has none to name. */
    server = getenv("DVK_SERVER");
    if (server != NULL && server[0] != '\0') {
        CHECK(strlen(DVKLastRequestId()) > 0, "a request id from the server at %s", server);
    } else {
        CHECK(DVKLastRequestId()[0] == '\0', "no request id from the embedded engine: %s",
              DVKLastRequestId());
    }
}

static void removeDatabase(const char* folder)
{
    static const char* const files[] = {"velquora.db", "velquora.db-wal", "velquora.db-shm",
                                        "velquora.db-journal"};
    char path[256];
    size_t i;
    for (i = 0; i < sizeof files / sizeof files[0]; ++i) {
        snprintf(path, sizeof path, "%s/%s", folder, files[i]);
        unlink(path);
    }
    rmdir(folder);
}

int main(void)
{
    char folder[] = "/tmp/dvk-acceptance-XXXXXX";
    char database[sizeof folder + 16];
    char sql[512];
    char command[2048];
    long companyId = 0, seriesId, customerId, itemId, documentId;
    int32_t connection;
    char* reply;

    if (mkdtemp(folder) == NULL) {
        perror("mkdtemp");
        return 2;
    }
    snprintf(database, sizeof database, "%s/velquora.db", folder);
    setenv("DVK_DATABASE", database, 1);
    setenv("VLQ_DEMO_PASSWORD", "demo", 1);
    /* DVK_SERVER is left as it is: set, it names a server to run the same steps against
     * (one whose demo users have the password demo); unset or empty, the embedded engine. */

    connection = DVKConnect("", 8444);
    CHECK(connection != 0, "connect to the embedded engine on %s", database);
    if (connection == 0) {
        return 1;
    }

    logIn(connection, &companyId);

    snprintf(sql, sizeof sql,
             "SELECT DISTINCT S.CODEID,S.CODE,S.DESCR FROM DOCSERIES S, FINCUSTDOCTYPE T WHERE S.COMID=%ld "
             "AND S.DOMAINTYPE=2 AND S.DOCTYPEID=T.CODEID AND T.TNACODE=7 ORDER BY S.CODEID",
             companyId);
    reply = query(connection, sql);
    seriesId = numberAfter(firstRow(reply), " CODEID=\"");
    CHECK(seriesId > 0, "a sales series in: %.300s", reply);
    free(reply);

    /* The customer and item queries carry Greek aliases: written here in Windows-1253. */
    snprintf(sql, sizeof sql,
             "SELECT ID, CODE \xCA\xF9\xE4\xE9\xEA\xFC\xF2, NAME \xC5\xF0\xF9\xED\xF5\xEC\xDF\xE1 "
             "FROM CUSTOMER WHERE COMID=%ld",
             companyId);
    reply = query(connection, sql);
    customerId = numberAfter(firstRow(reply), " ID=\"");
    CHECK(customerId > 0, "a customer in: %.300s", reply);
    free(reply);

    snprintf(sql, sizeof sql,
             "SELECT ID, WHSPRICE, CODE \xCA\xF9\xE4\xE9\xEA\xFC\xF2, DESCRIPTION "
             "\xD0\xE5\xF1\xE9\xE3\xF1\xE1\xF6\xDE "
             "FROM MATERIAL WHERE COMID=%ld",
             companyId);
    reply = query(connection, sql);
    itemId = numberAfter(firstRow(reply), " ID=\"");
    CHECK(itemId > 0, "an item in: %.300s", reply);
    free(reply);

    snprintf(command, sizeof command,
             " <VLQCOMMAND>\r\n"
             "   <ACTDEF>\r\n"
             "     <AUTHDATA USER=\"demo\" PASSWORD=\"demo\" />\r\n"
             "     <ACTDATA ACTION=\"DM_INSERT\" DMCLASS=\"TSTORECUSTTRADE\" />\r\n"
             "   </ACTDEF>\r\n"
             "   <TABLEDATA>\r\n"
             "     <FINTRADE>\r\n"
             "       <RECDATA>\r\n"
             "         <UREC DSRID=\"%ld\" FTRDATE=\"15/3/2024\" CUSID=\"%ld\" />\r\n"
             "       </RECDATA>\r\n"
             "     </FINTRADE>\r\n"
             "     <STORETRADELINES>\r\n"
             "       <RECDATA>\r\n"
             "         <UREC ITEID=\"%ld\" PRIMARYQTY=\"3\" PRICE=\"2,5\" />\r\n"
             "       </RECDATA>\r\n"
             "     </STORETRADELINES>\r\n"
             "   </TABLEDATA>\r\n"
             " </VLQCOMMAND>",
             seriesId, customerId, itemId);
    reply = execute(connection, command);
    CHECK(reply[0] == '<', "insert reply: %s", reply);
    documentId = numberAfter(reply, " ID=\"");
    CHECK(documentId > 0, "the new document's id in: %s", reply);
    free(reply);

    snprintf(
        sql, sizeof sql,
        "SELECT F.ID, F.DSRID, F.CUSID, L.ITEID, L.PRIMARYQTY, L.PRICE FROM FINTRADE F, STORETRADELINES L "
        "WHERE L.FTRID=F.ID AND F.ID=%ld",
        documentId);
    reply = query(connection, sql);
    CHECK(numberAfter(firstRow(reply), " DSRID=\"") == seriesId, "series of the document: %.600s", reply);
    CHECK(numberAfter(firstRow(reply), " CUSID=\"") == customerId, "customer of the document: %.600s", reply);
    CHECK(numberAfter(firstRow(reply), " ITEID=\"") == itemId, "item of the line: %.600s", reply);
    CHECK(firstRow(reply) != NULL && strstr(firstRow(reply), " PRIMARYQTY=\"3\"") != NULL, "quantity: %.600s",
          reply);
    CHECK(firstRow(reply) != NULL && strstr(firstRow(reply), " PRICE=\"2.5\"") != NULL, "price: %.600s",
          reply);
    free(reply);

    refusals(connection);

    DVKDisConnect(connection);
    removeDatabase(folder);
    return failures == 0 ? 0 : 1;
}
