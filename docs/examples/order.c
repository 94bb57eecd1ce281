/* An order of two lines through libdvk: log in, list customers and items, insert the order
 * under an idempotency key, send it again, read it back, and tell a wrong password from a
 * failure by its code.
 *
 *   cc -std=c99 order.c $(pkg-config --cflags --libs dvk) -o order
 *   DVK_SERVER=127.0.0.1:8444 VLQ_USER=demo VLQ_PASSWORD=... ./order
 *
 * The server comes from the library's settings (DVK_SERVER, dvk.conf). Queries take SQL, user
 * and password in Windows-1253; replies are UTF-16 values, turned into UTF-8 here. */
#include <DVK.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* The reply as UTF-8 (malloc'd), the value freed. */
static char* text_of(DVKVariant value)
{
    const uint16_t* units = (const uint16_t*)value.data;
    int32_t n = value.type == DVK_VT_WSTR ? value.length : 0;
    char* out = malloc((size_t)n * 3 + 1);
    size_t k = 0;
    for (int32_t i = 0; out != NULL && i < n; ++i) {
        unsigned long c = units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n)
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        if (c < 0x80) {
            out[k++] = (char)c;
        } else if (c < 0x800) {
            out[k++] = (char)(0xC0 | c >> 6);
            out[k++] = (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out[k++] = (char)(0xE0 | c >> 12);
            out[k++] = (char)(0x80 | (c >> 6 & 0x3F));
            out[k++] = (char)(0x80 | (c & 0x3F));
        } else {
            out[k++] = (char)(0xF0 | c >> 18);
            out[k++] = (char)(0x80 | (c >> 12 & 0x3F));
            out[k++] = (char)(0x80 | (c >> 6 & 0x3F));
            out[k++] = (char)(0x80 | (c & 0x3F));
        }
    }
    if (out != NULL) out[k] = '\0';
    DVKFreeVariant(&value);
    return out;
}

static int failed(const char* what, const char* reply)
{
    fprintf(stderr, "%s: %s (code %s, request %s)\n", what, reply, DVKLastErrorCode(), DVKLastRequestId());
    return 1;
}

/* The number after the first ` NAME="` in text; -1 when there is none. */
static long number_after(const char* text, const char* name)
{
    char key[64];
    snprintf(key, sizeof key, " %s=\"", name);
    const char* at = strstr(text, key);
    return at == NULL ? -1 : strtol(at + strlen(key), NULL, 10);
}

/* text with the five XML escapes, into out of size n; 0 when it does not fit. */
static int escaped(const char* text, char* out, size_t n)
{
    size_t k = 0;
    for (; *text != '\0'; ++text) {
        const char* e = *text == '&'    ? "&amp;"
                        : *text == '<'  ? "&lt;"
                        : *text == '>'  ? "&gt;"
                        : *text == '"'  ? "&quot;"
                        : *text == '\'' ? "&apos;"
                                        : NULL;
        const size_t len = e != NULL ? strlen(e) : 1;
        if (k + len >= n) return 0;
        memcpy(out + k, e != NULL ? e : text, len);
        k += len;
    }
    out[k] = '\0';
    return 1;
}

static int count_rows(const char* packet)
{
    int n = 0;
    for (const char* at = packet; (at = strstr(at, "<ROW ")) != NULL; ++at) ++n;
    return n;
}

int main(void)
{
    const char* user = getenv("VLQ_USER") != NULL ? getenv("VLQ_USER") : "demo";
    const char* password = getenv("VLQ_PASSWORD");
    if (password == NULL) {
        fprintf(stderr, "set VLQ_PASSWORD to the password of %s\n", user);
        return 2;
    }
    const int32_t connection = DVKConnect("", 8444);
    if (connection == 0) {
        fprintf(stderr, "cannot connect: %s\n", DVKLastErrorMessage());
        return 3;
    }

    char auth[512], quotedUser[200], quotedPassword[200];
    if (!escaped(user, quotedUser, sizeof quotedUser) ||
        !escaped(password, quotedPassword, sizeof quotedPassword))
        return 2;
    snprintf(auth, sizeof auth, "<AUTHDATA USER=\"%s\" PASSWORD=\"%s\"/>", quotedUser, quotedPassword);

    /* Log in: the general-parameters command names the user's company. */
    char login[640];
    snprintf(login, sizeof login,
             "<VLQCOMMAND><ACTDEF>%s<ACTDATA ACTION=\"VQ_GENPARAMS\"/></ACTDEF></VLQCOMMAND>", auth);
    char* reply = text_of(DVKExecuteXML(connection, login));
    if (reply[0] != '<') return failed("login", reply);
    const long company = number_after(reply, "CURRENTCOMPANYID");
    free(reply);
    printf("company %ld\n", company);

    /* A wrong password: an error text of the server's own, with its code. */
    reply = text_of(DVKGetQueryData(connection, "SELECT ID FROM CUSTOMER", user, "not-the-password"));
    printf("wrong password: %s\n", DVKLastErrorCode());
    if (strcmp(DVKLastErrorCode(), "bad_credentials") != 0) return failed("wrong password", reply);
    free(reply);

    reply = text_of(DVKGetQueryData(connection, "SELECT ID, CODE FROM CUSTOMER ORDER BY ID", user, password));
    if (reply[0] != '<') return failed("customers", reply);
    const long customer = number_after(reply, "ID");
    free(reply);
    reply = text_of(DVKGetQueryData(connection, "SELECT ID, CODE FROM MATERIAL ORDER BY ID", user, password));
    if (reply[0] != '<') return failed("items", reply);
    const long first = number_after(reply, "ID");
    const long second = number_after(strstr(reply, "<ROW ") + 5, "ID");
    free(reply);
    char sql[256];
    snprintf(sql, sizeof sql,
             "SELECT S.CODEID FROM DOCSERIES S, FINCUSTDOCTYPE T WHERE S.COMID=%ld AND S.DOMAINTYPE=2 "
             "AND S.DOCTYPEID=T.CODEID AND T.TNACODE=7 ORDER BY S.CODEID",
             company);
    reply = text_of(DVKGetQueryData(connection, sql, user, password));
    if (reply[0] != '<') return failed("series", reply);
    const long series = number_after(reply, "CODEID");
    free(reply);
    printf("series %ld, customer %ld, items %ld and %ld\n", series, customer, first, second);

    /* The order carries its key in ACTDATA: a repeat (after a time-out, or by libdvk itself
     * when it moves to another server) answers the first reply and stores nothing. */
    char date[16];
    const time_t now = time(NULL);
    strftime(date, sizeof date, "%Y-%m-%d", localtime(&now));
    char document[1024];
    snprintf(
        document, sizeof document,
        "<VLQCOMMAND><ACTDEF>%s"
        "<ACTDATA ACTION=\"DM_INSERT\" DMCLASS=\"TSTORECUSTTRADE\" IDEMPOTENCYKEY=\"order-c-%ld-%ld\"/>"
        "</ACTDEF><TABLEDATA><FINTRADE><RECDATA><UREC DSRID=\"%ld\" FTRDATE=\"%s\" CUSID=\"%ld\"/></RECDATA>"
        "</FINTRADE><STORETRADELINES><RECDATA><UREC ITEID=\"%ld\" PRIMARYQTY=\"3\" PRICE=\"0.10\"/>"
        "<UREC ITEID=\"%ld\" PRIMARYQTY=\"2\" PRICE=\"4.90\"/></RECDATA></STORETRADELINES></TABLEDATA>"
        "</VLQCOMMAND>",
        auth, (long)now, (long)clock(), series, date, customer, first, second);
    char* stored = text_of(DVKExecuteXML(connection, document));
    if (stored[0] != '<') return failed("insert", stored);
    char* again = text_of(DVKExecuteXML(connection, document));
    if (strcmp(stored, again) != 0) return failed("repeat", again);
    const long id = number_after(stored, "ID");
    printf("document %ld, the repeat answered the same reply\n", id);

    snprintf(sql, sizeof sql,
             "SELECT LINENUM, PRIMARYQTY, PRICE, LINEVALUE FROM STORETRADELINES WHERE FTRID=%ld", id);
    reply = text_of(DVKGetQueryData(connection, sql, user, password));
    if (reply[0] != '<' || count_rows(reply) != 2) return failed("read back", reply);
    printf("lines read back: 2\n");
    free(reply);
    free(stored);
    free(again);
    DVKDisConnect(connection);
    return 0;
}
