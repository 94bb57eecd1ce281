// Arguments an integrator might pass through DVK.h that no server could want: each call
// answers with an error text, never a crash, and the connection serves the next call.
#include "DVK.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

// Sends empty, huge and malformed arguments through the C interface and checks the kind of reply,
// its length and that the connection still works. Each reply passes through take, which copies the
// text out and then frees the variant, so a reply must not be used after it. A reply that starts
// with '<' counts as served, any other text as an error. The fixture gives each test its own
// database and connection.
std::u16string take(DVKVariant value)
{
    EXPECT_EQ(value.type, DVK_VT_WSTR);
    std::u16string text;
    if (value.data != nullptr)
        text.assign(static_cast<const char16_t*>(value.data), static_cast<size_t>(value.length));
    DVKFreeVariant(&value);
    return text;
}

// An empty reply counts as no error text, so a call that answers with nothing fails wherever an
// error is expected.
bool isErrorText(const std::u16string& reply)
{
    return !reply.empty() && reply.front() != u'<';
}

std::string everyByte()
{
    std::string bytes;
    // Starts at 1 because the text is passed as a C string, which a zero byte would end.
    for (int b = 1; b < 256; ++b) bytes += static_cast<char>(b);
    return bytes;
}

const char* kGenParams =
    "<VLQCOMMAND><ACTDEF><AUTHDATA USER=\"demo\" PASSWORD=\"demo\"/><ACTDATA "
    "ACTION=\"VQ_GENPARAMS\"/></ACTDEF>"
    "</VLQCOMMAND>";

// Each test gets a new folder with its own database, and DVK_SERVER is cleared so that the
// embedded engine answers even if the caller's environment names a server.
class BadInputCApi : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X in place, so it needs a writable buffer and can't take a
        // constant.
        std::string pattern = (std::filesystem::temp_directory_path() / "dvk-bad-input-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
        ::setenv("DVK_DATABASE", (folder_ / "velquora.db").c_str(), 1);
        ::setenv("VLQ_DEMO_PASSWORD", "demo", 1);
        ::unsetenv("DVK_SERVER");
        connection_ = DVKConnect("", 8444);
        ASSERT_NE(connection_, 0);
    }
    void TearDown() override
    {
        // Disconnects first, so that the database files aren't deleted under an open connection.
        DVKDisConnect(connection_);
        std::filesystem::remove_all(folder_);
    }

    std::filesystem::path folder_;
    int32_t connection_ = 0;
};

TEST_F(BadInputCApi, QueriesNoServerCouldWantAnswerWithAnErrorText)
{
    struct Row {
        const char* name;
        std::string sql, user, password;
    };
    const Row rows[] = {
        {"empty SQL", "", "demo", "demo"},
        {"SQL of a megabyte", "SELECT '" + std::string(1024 * 1024, 'x') + "'", "demo", "demo"},
        {"SQL of every byte", everyByte(), "demo", "demo"},
        {"empty user and password", "SELECT 1", "", ""},
        {"user of every byte", "SELECT 1", everyByte(), "demo"},
        {"password of every byte", "SELECT 1", "demo", everyByte()},
        {"user name of a megabyte", "SELECT 1", std::string(1024 * 1024, 'u'), "demo"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::u16string reply =
            take(DVKGetQueryData(connection_, row.sql.c_str(), row.user.c_str(), row.password.c_str()));
        EXPECT_TRUE(isErrorText(reply));
        EXPECT_LT(reply.size(), 1024u) << "an error text quotes what it was given cut short";
        // The same text is also sent as a command document. None of the rows is XML, so each must
        // be refused here as well.
        EXPECT_TRUE(isErrorText(take(DVKExecuteXML(connection_, row.sql.c_str()))));
        // A valid request on the same connection shows that the bad one left it usable.
        EXPECT_EQ(take(DVKExecuteXML(connection_, kGenParams)).substr(0, 1), u"<");
    }
}

// Requests of 10 MB, the size of a paste into the console (whose window test sends one of
// them): a clear answer each, refused or served, and the database as it was.
TEST_F(BadInputCApi, RequestsOfTenMegabytesGetAClearReplyAndChangeNothing)
{
    // Ends inside the opening quote of PRICE, so the test can put a value of any length before
    // insertTail closes it.
    const std::string insertHead =
        "<VLQCOMMAND><ACTDEF><AUTHDATA USER=\"demo\" PASSWORD=\"demo\"/>"
        "<ACTDATA ACTION=\"DM_INSERT\" DMCLASS=\"TSTORECUSTTRADE\"/></ACTDEF><TABLEDATA>"
        "<FINTRADE><RECDATA><UREC DSRID=\"1\" FTRDATE=\"15/3/2024\" CUSID=\"3\"/></RECDATA></FINTRADE>"
        "<STORETRADELINES><RECDATA><UREC ITEID=\"5\" PRIMARYQTY=\"1\" PRICE=\"";
    const std::string insertTail = "\"/></RECDATA></STORETRADELINES></TABLEDATA></VLQCOMMAND>";
    std::string many;
    // The counter makes each name different, since XML forbids the same attribute twice in one
    // element. At about 110 bytes each, it takes some 95,000 of them to reach 10 MB.
    for (int i = 0; many.size() < 10u * 1024 * 1024; ++i)
        many += " A" + std::to_string(i) + "=\"" + std::string(100, 'v') + "\"";
    // refused tells the two outcomes apart: the price can't be accepted as a number, while unknown
    // attributes on a valid command don't stop it from being served.
    struct Row {
        const char* name;
        std::string request;
        bool refused;
    } rows[] = {
        {"an insert with a price of 10 MB", insertHead + std::string(10 * 1024 * 1024, '9') + insertTail,
         true},
        {"10 MB in many attributes",
         "<VLQCOMMAND><ACTDEF><AUTHDATA USER=\"demo\" PASSWORD=\"demo\"" + many +
             "/><ACTDATA ACTION=\"VQ_GENPARAMS\"/></ACTDEF></VLQCOMMAND>",
         false},
    };
    auto documents = [this] {
        return take(DVKGetQueryData(connection_, "SELECT COUNT(*) FROM FINTRADE", "demo", "demo"));
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::u16string before = documents();
        // Without this check, two equal error texts would pass below as an unchanged count.
        ASSERT_FALSE(isErrorText(before));
        const std::u16string reply = take(DVKExecuteXML(connection_, row.request.c_str()));
        ASSERT_FALSE(reply.empty());
        EXPECT_EQ(isErrorText(reply), row.refused);
        if (row.refused) {
            EXPECT_LT(reply.size(), 4096u) << "a refusal quotes values cut short";
        }
        EXPECT_EQ(documents(), before);
        EXPECT_EQ(take(DVKExecuteXML(connection_, kGenParams)).substr(0, 1), u"<");
    }
}

TEST_F(BadInputCApi, ServerNamesNoServerHasGiveNoConnection)
{
    // In turn: no host, no host with port 0, a port above 65535, a port that is no number, and
    // bytes that are not valid UTF-8.
    for (const char* server : {"http://", "https://:0", "host:99999", "host:port", "\xFF\xFE"}) {
        SCOPED_TRACE(server);
        ::setenv("DVK_SERVER", server, 1);
        EXPECT_EQ(DVKConnect("", 8444), 0);
    }
    ::unsetenv("DVK_SERVER");
    // The connection from SetUp was made before the variable changed and must still be served.
    EXPECT_EQ(take(DVKExecuteXML(connection_, kGenParams)).substr(0, 1), u"<");
}

}  // namespace
