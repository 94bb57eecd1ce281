// libdvk through DVK.h alone, on the embedded engine with a database in a temporary folder.
#include "DVK.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "text/CodePage.h"
#include "text/Utf.h"

namespace {

namespace fs = std::filesystem;

// Copies the reply's text, then frees it.
std::u16string take(DVKVariant value)
{
    // EXPECT rather than ASSERT, because a fatal assertion can only stand in a function returning
    // void and this one returns the text.
    EXPECT_EQ(value.type, DVK_VT_WSTR);
    std::u16string text;
    if (value.data != nullptr) {
        const auto* units = static_cast<const char16_t*>(value.data);
        // The length counts UTF-16 units, not bytes, and leaves out the terminator, which is why
        // units[value.length] may be read and must be zero.
        text.assign(units, static_cast<size_t>(value.length));
        EXPECT_EQ(units[value.length], u'\0') << "NUL after the length";
    }
    // This frees through the function's own copy of the struct. The caller's struct, if it has
    // one, is not zeroed and still holds the old pointer, so its data must not be read afterwards.
    DVKFreeVariant(&value);
    return text;
}

std::string utf8(const std::u16string& text)
{
    return dvk::text::utf16ToUtf8(text);
}

// Tells replies apart by their first unit: packets and documents begin with '<', error texts do
// not. An empty reply is not an error text either, so a test that expects one fails on it.
bool isErrorText(const std::u16string& reply)
{
    return !reply.empty() && reply.front() != u'<';
}

// Goes from UTF-8 over UTF-16 to the ANSI code page, so that Greek literals in this source reach
// the library as an ANSI caller would send them.
std::string ansi(std::string_view utf8Text)
{
    return dvk::text::utf16ToAnsi(dvk::text::utf8ToUtf16(utf8Text));
}

// The user and password go into the attributes unescaped, so pass only values without quotes,
// ampersands or angle brackets.
std::string genParams(std::string_view user, std::string_view password)
{
    return " <VLQCOMMAND>\r\n   <ACTDEF>\r\n     <AUTHDATA USER=\"" + std::string(user) + "\" PASSWORD=\"" +
           std::string(password) +
           "\" />\r\n     <ACTDATA ACTION=\"VQ_GENPARAMS\" />\r\n   </ACTDEF>\r\n </VLQCOMMAND>";
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        // The old value is copied before setenv, which may invalidate the pointer from getenv. A
        // variable that was not set leaves old_ without a value, and the destructor then unsets it
        // instead of leaving an empty one behind.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
    const char* name_;
    std::optional<std::string> old_;
};

// A fresh folder that is deleted with all its content when the object goes. mkdtemp replaces the X
// characters in place, which is why the pattern is a writable string and not a literal.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "dvk-capi-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder()
    {
        // The overload with an error code is used because an exception must not leave a
        // destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// One demo database for the suite: creating one costs the password hashes.
class CApi : public ::testing::Test {
protected:
    // Runs once, before the first test. The demo password has to be set before the first connect,
    // as that one creates the database and its demo user. Without DVK_SERVER an empty server name
    // leads to the embedded engine.
    static void SetUpTestSuite()
    {
        folder_ = new TempFolder;
        ::setenv("DVK_DATABASE", (folder_->path() / "velquora.db").c_str(), 1);
        ::setenv("VLQ_DEMO_PASSWORD", "demo", 1);
        ::unsetenv("DVK_SERVER");
    }
    static void TearDownTestSuite()
    {
        // Deleting the object also removes the folder with the database, so this must wait until
        // the last test has closed its connection.
        delete folder_;
        folder_ = nullptr;
    }

    void SetUp() override
    {
        // Each test gets its own connection to the shared database. If this fails, the test body
        // is skipped but TearDown still runs, and closing handle 0 does nothing.
        connection = DVKConnect("", 8444);
        ASSERT_NE(connection, 0);
    }
    void TearDown() override { DVKDisConnect(connection); }

    static TempFolder* folder_;
    int32_t connection = 0;
};

TempFolder* CApi::folder_ = nullptr;

TEST_F(CApi, ReplyOperationsOnAHandleWithoutConnectionAnswerWithAnErrorText)
{
    // A number that really was in use, so the row tests a handle that has become invalid rather
    // than one that never existed.
    const int32_t closed = DVKConnect("", 8444);
    DVKDisConnect(closed);
    struct Row {
        const char* name;
        int32_t handle;
    };
    const Row rows[] = {
        {"handle 0, before any login", 0},
        {"a handle never handed out", 987654},
        {"a negative handle", -1},
        {"a closed handle", closed},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::u16string executed = take(DVKExecuteXML(row.handle, genParams("demo", "demo").c_str()));
        EXPECT_TRUE(isErrorText(executed)) << utf8(executed);
        // The user and password are valid, so the handle is the only thing to complain about, and
        // the text must say so.
        EXPECT_NE(utf8(executed).find("handle"), std::string::npos) << utf8(executed);
        const std::u16string queried =
            take(DVKGetQueryData(row.handle, "SELECT ID FROM CUSTOMER", "demo", "demo"));
        EXPECT_TRUE(isErrorText(queried)) << utf8(queried);
    }
}

TEST_F(CApi, NullPointersAreErrorTextsNamingWhatIsMissing)
{
    // Each row leaves out one argument and keeps the other two usable, so the reply has to name
    // exactly that one.
    struct Row {
        const char* name;
        const char* sql;
        const char* user;
        const char* password;
        std::string missing;
    };
    const Row rows[] = {
        {"no SQL", nullptr, "demo", "demo", "SQL statement"},
        {"no user", "SELECT ID FROM CUSTOMER", nullptr, "demo", "user name"},
        {"no password", "SELECT ID FROM CUSTOMER", "demo", nullptr, "password"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string reply = utf8(take(DVKGetQueryData(connection, row.sql, row.user, row.password)));
        EXPECT_NE(reply.find(row.missing), std::string::npos) << reply;
        EXPECT_NE(reply.front(), '<');
    }
    const std::string reply = utf8(take(DVKExecuteXML(connection, nullptr)));
    EXPECT_NE(reply.find("command document"), std::string::npos) << reply;
}

TEST_F(CApi, ClosingZeroUnknownOrClosedHandlesLeavesOtherConnectionsOpen)
{
    const int32_t other = DVKConnect("", 8444);
    ASSERT_NE(other, 0);
    EXPECT_NE(other, connection);
    DVKDisConnect(other);
    // The second close of the same handle must find nothing, and must not hit the fixture's
    // connection, which is still open.
    DVKDisConnect(other);
    DVKDisConnect(0);
    DVKDisConnect(other + 1000);
    const std::u16string reply = take(DVKExecuteXML(connection, genParams("demo", "demo").c_str()));
    // substr on an empty reply gives an empty string, so the comparison fails cleanly where
    // front() would be undefined.
    EXPECT_EQ(reply.substr(0, 1), u"<") << utf8(reply);
}

TEST_F(CApi, FreeingZeroesTheValueAndFreeingAgainOrACopyDoesNothing)
{
    DVKVariant reply = DVKExecuteXML(connection, genParams("demo", "demo").c_str());
    // The copy keeps the address after the original has been zeroed. Freeing through the original
    // again is the easy case, since its pointer is null; with the copy, the library itself has to
    // know that the address was already released.
    const DVKVariant copy = reply;
    DVKFreeVariant(&reply);
    EXPECT_EQ(reply.type, DVK_VT_EMPTY);
    EXPECT_EQ(reply.length, 0);
    EXPECT_EQ(reply.data, nullptr);
    DVKFreeVariant(&reply);
    DVKVariant stale = copy;
    DVKFreeVariant(&stale);  // the address sanitizer reports a double free here if it is one
    DVKFreeVariant(nullptr);
}

TEST_F(CApi, RepliesComeBackAsUtf16AndAnsiArgumentsArriveAsUtf8)
{
    // Greek alias in the ANSI code page; the packet names the field in proper characters.
    const std::string sql = ansi("SELECT CODE Κωδικός FROM CUSTOMER");
    const std::u16string packet = take(DVKGetQueryData(connection, sql.c_str(), "demo", "demo"));
    ASSERT_EQ(packet.substr(0, 1), u"<") << utf8(packet);
    // The alias went in as ANSI bytes and must come back as the same Greek letters in UTF-16. If
    // the bytes were passed on without conversion, this literal would not be found.
    EXPECT_NE(packet.find(u"Κωδικός"), std::u16string::npos) << utf8(packet);
}

TEST_F(CApi, ACommandDocumentIsPassedOnAsItsBytes)
{
    // Sent as it is, an invalid UTF-8 document reaches the engine, which reads it as 1253.
    const std::u16string reply = take(DVKExecuteXML(connection, ansi(genParams("demo", "demo")).c_str()));
    EXPECT_NE(reply.find(u"CURRENTCOMPANYID"), std::u16string::npos) << utf8(reply);
}

TEST_F(CApi, AWrongPasswordIsAnErrorText)
{
    // The user exists and only the password is wrong. Commands and queries are tried separately,
    // since the credentials travel inside the document for one and as arguments for the other.
    const std::u16string executed = take(DVKExecuteXML(connection, genParams("demo", "wrong").c_str()));
    EXPECT_TRUE(isErrorText(executed)) << utf8(executed);
    const std::u16string queried =
        take(DVKGetQueryData(connection, "SELECT ID FROM CUSTOMER", "demo", "wrong"));
    EXPECT_TRUE(isErrorText(queried)) << utf8(queried);
}

TEST_F(CApi, ConnectionsOnManyThreadsAndACloseDuringCallsNeitherCrashNorMixUpReplies)
{
    constexpr int threads = 4;
    constexpr int calls = 20;
    const int32_t shared = DVKConnect("", 8444);
    ASSERT_NE(shared, 0);
    // Atomic because all workers add to it; the total is checked once they have been joined.
    std::atomic<int> bad{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs. The
        // other locals are captured by reference and stay alive until the join below.
        workers.emplace_back([&, t] {
            const int32_t own = DVKConnect("", 8444);
            for (int i = 0; i < calls; ++i) {
                const std::u16string mine =
                    take(DVKGetQueryData(own, "SELECT ID FROM CUSTOMER", "demo", "demo"));
                if (mine.substr(0, 1) != u"<") ++bad;
                // The shared handle is closed halfway: before, a packet; after, an error text.
                const std::u16string onShared =
                    take(DVKGetQueryData(shared, "SELECT ID FROM CUSTOMER", "demo", "demo"));
                // The other threads can't know whether the close has happened yet, so a packet and
                // an error text are both right here. Only an empty text counts as bad.
                if (onShared.empty()) ++bad;
                // Thread 0 closes the shared handle after its query in round 10 of 0 to 19, so its
                // own rounds 11 to 19 run on a closed handle while other threads may be in the
                // middle of a call.
                if (t == 0 && i == calls / 2) DVKDisConnect(shared);
            }
            DVKDisConnect(own);
        });
    }
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(bad.load(), 0);
    // Thread 0 has been joined and so has passed its close; from here on an error text is the only
    // right answer.
    const std::u16string after = take(DVKExecuteXML(shared, genParams("demo", "demo").c_str()));
    EXPECT_TRUE(isErrorText(after)) << utf8(after);
}

// What DVKGetQueryDataInPieces handed over, and how to stop it.
struct Pieces {
    std::string text;
    int calls = 0;
    // Counted from 0, as the comparison takes the value of calls before it is incremented. With 0
    // the first call answers "stop" and calls ends at 1; -1 matches no call.
    int stopAt = -1;  // the call that answers "stop", if any

    // Static, so that it converts to the plain function pointer the C interface takes; the object
    // itself comes back through context.
    static int take(void* context, const char* data, int32_t length)
    {
        auto& self = *static_cast<Pieces*>(context);
        // Appends by length, so a piece needs no terminating NUL. The piece of a stopping call is
        // kept as well.
        self.text.append(data, static_cast<size_t>(length));
        return self.calls++ == self.stopAt ? 1 : 0;
    }
};

TEST_F(CApi, AQueryInPiecesHandsOverTheRepliesUtf8AndFailsAsTheWholeQueryDoes)
{
    const std::string greek = ansi("SELECT ID, CODE Κωδικός, NAME Επωνυμία FROM CUSTOMER");
    struct Row {
        const char* name;
        int32_t handle;  // 0: the test's connection
        const char* sql;
        const char* password;
        bool packet;
    };
    const Row rows[] = {
        {"a data packet with Greek names", 0, greek.c_str(), "demo", true},
        {"the server's own error text (wrong password)", 0, "SELECT ID FROM CUSTOMER", "wrong", false},
        {"a refused statement", 0, "DELETE FROM CUSTOMER", "demo", false},
        {"handle 0", -1, "SELECT ID FROM CUSTOMER", "demo", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // 0 in a row stands for the fixture's connection, so the row that wants the real handle 0
        // holds -1, which becomes 0 here.
        const int32_t handle = row.handle == 0 ? connection : 0;
        // The whole query runs first and gives the text that the joined pieces, or the failure,
        // must equal.
        const std::string whole = utf8(take(DVKGetQueryData(handle, row.sql, "demo", row.password)));
        Pieces pieces;
        DVKVariant failure =
            DVKGetQueryDataInPieces(handle, row.sql, "demo", row.password, Pieces::take, &pieces);
        // An empty value means the complete text went through the piece function, which includes
        // error texts from the server. Otherwise the returned value itself carries the error.
        if (failure.type == DVK_VT_EMPTY) {
            EXPECT_EQ(failure.data, nullptr);
            EXPECT_EQ(pieces.text, whole);  // the server's own texts come in pieces too
            EXPECT_EQ(whole.front() == '<', row.packet);
        } else {
            EXPECT_FALSE(row.packet);
            EXPECT_EQ(utf8(take(failure)), whole);
        }
        // take has already freed this address through its copy in the failure branch, so this is a
        // repeated free that must do nothing; in the other branch the value is empty.
        DVKFreeVariant(&failure);
    }
}

TEST_F(CApi, AQueryInPiecesStoppedByItsCallerOrGivenNoFunctionIsAnErrorText)
{
    Pieces stopped;
    stopped.stopAt = 0;
    const std::u16string reply = take(DVKGetQueryDataInPieces(connection, "SELECT ID FROM CUSTOMER", "demo",
                                                              "demo", Pieces::take, &stopped));
    EXPECT_TRUE(isErrorText(reply)) << utf8(reply);
    EXPECT_EQ(stopped.calls, 1);
    // take has freed the reply by now, so the kind has to outlast DVKFreeVariant.
    EXPECT_NE(DVKLastErrorKind(), DVK_ERROR_NONE);

    const std::string none = utf8(take(
        DVKGetQueryDataInPieces(connection, "SELECT ID FROM CUSTOMER", "demo", "demo", nullptr, nullptr)));
    EXPECT_NE(none.find("piece function"), std::string::npos) << none;
    // The connection serves on after both.
    EXPECT_EQ(take(DVKGetQueryData(connection, "SELECT ID FROM CUSTOMER", "demo", "demo")).substr(0, 1),
              u"<");
}

// Each case here makes or fails to make its own database.
class CApiDatabase : public ::testing::Test {
protected:
    // The framework builds a new fixture for each test, so no test here sees a database made by
    // another.
    TempFolder folder;
    ScopedEnv noServer{"DVK_SERVER", ""};
};

TEST_F(CApiDatabase, ConnectReturnsZeroAndSaysWhyWhenTheDatabaseCannotBeMade)
{
    // This one file serves two rows: as a parent folder that cannot be one, and as a database with
    // the wrong content.
    const fs::path aFile = folder.path() / "file";
    std::FILE* f = std::fopen(aFile.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("this is no database, only text long enough to be looked at as one", f);
    // Closed before any connect, so that the buffered text is really in the file when the library
    // looks at it.
    std::fclose(f);
    fs::create_directory(folder.path() / "folder");
    struct Row {
        const char* name;
        std::string database;
    };
    const Row rows[] = {
        {"a folder on the way is a file", (aFile / "velquora.db").string()},
        {"the database is a folder", (folder.path() / "folder").string()},
        {"not a database", aFile.string()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedEnv database("DVK_DATABASE", row.database);
        ::testing::internal::CaptureStderr();
        const int32_t handle = DVKConnect("", 8444);
        // The return value only says that connecting failed; the reason goes to stderr and must
        // name both the library and the path that was tried.
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(handle, 0);
        DVKDisConnect(handle);
        EXPECT_NE(said.find("libdvk"), std::string::npos) << said;
        EXPECT_NE(said.find(row.database), std::string::npos) << said;
    }
    // fputs adds neither a newline nor a NUL, so the size is that of the text alone, 65 bytes.
    EXPECT_EQ(fs::file_size(aFile), 65u) << "a file that is no database is left as it was";
    EXPECT_TRUE(fs::is_empty(folder.path() / "folder"));
}

TEST_F(CApiDatabase, FirstUseCreatesPrivateFoldersUnderTheDataHomeAndTheDemoUser)
{
    ScopedEnv noDatabase("DVK_DATABASE", "");
    ScopedEnv dataHome("XDG_DATA_HOME", (folder.path() / "data").string());
    // The demo password is a setting; a Greek one also shows the password's conversion.
    ScopedEnv demoPassword("VLQ_DEMO_PASSWORD", "κλειδί");
    // With no server and no database named anywhere, the library has to fall back to its default
    // path under XDG_DATA_HOME.
    const int32_t handle = DVKConnect(nullptr, 8444);
    ASSERT_NE(handle, 0);
    struct Made {
        const char* path;
        unsigned mode;
    };
    for (const Made& made :
         {Made{"data", 0700u}, Made{"data/velquora", 0700u}, Made{"data/velquora/velquora.db", 0600u}}) {
        struct stat info {};
        ASSERT_EQ(::stat((folder.path() / made.path).c_str(), &info), 0) << made.path;
        // st_mode also holds the file type, which the mask removes: a folder's 040700 becomes
        // 0700.
        EXPECT_EQ(info.st_mode & 0777, made.mode) << made.path;
    }
    const std::string password = ansi("κλειδί");
    // The same password is tried in three ways: as an ANSI argument here, then inside a UTF-8
    // document and inside an ANSI one. All must match the password set as UTF-8 in the
    // environment.
    const std::u16string packet =
        take(DVKGetQueryData(handle, "SELECT ID FROM CUSTOMER", "demo", password.c_str()));
    EXPECT_EQ(packet.substr(0, 1), u"<") << utf8(packet);
    const std::u16string asUtf8 = take(DVKExecuteXML(handle, genParams("demo", "κλειδί").c_str()));
    EXPECT_NE(asUtf8.find(u"CURRENTCOMPANYID"), std::u16string::npos) << utf8(asUtf8);
    const std::u16string asAnsi = take(DVKExecuteXML(handle, ansi(genParams("demo", "κλειδί")).c_str()));
    EXPECT_NE(asAnsi.find(u"CURRENTCOMPANYID"), std::u16string::npos) << utf8(asAnsi);
    DVKDisConnect(handle);
}

}  // namespace
