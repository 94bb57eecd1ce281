// Whatever stands in the request editor, sending it over the real library and its embedded
// engine shows a clear reply, leaves the request as written and the database as it was, and
// the window goes on working.
#include <QApplication>
#include <QTabWidget>
#include <QTest>

#include <memory>
#include <string>

#include "app/FMain.h"
#include "app/Lookups.h"
#include "app/widgets/Memo.h"
#include "channel/Replies.h"
#include "clientdata/ClientDataSet.h"
#include "clientdata/packet/DataPacket.h"
#include "support/EmbeddedWindow.h"

namespace {

// Sends requests from the editor Memo1 with BitBtn1 and reads the answer in Memo2, with the real
// library and its embedded engine behind the window. One window serves all rows: it is started,
// opened and logged in once, so whatever a row leaves behind meets the next one. Each row counts
// the documents before and after its request, and ends by sending a request that must succeed.
std::string genParams(const std::string& extraAttributes)
{
    return "<VLQCOMMAND><ACTDEF><AUTHDATA USER=\"demo\" PASSWORD=\"********\"" + extraAttributes +
           "/><ACTDATA ACTION=\"VQ_GENPARAMS\"/></ACTDEF></VLQCOMMAND>";
}

// The price is joined in without escaping, so a caller can pass markup such as an entity reference
// and have the XML parser see it.
std::string insertWith(const std::string& price)
{
    return "<VLQCOMMAND><ACTDEF><AUTHDATA USER=\"demo\" PASSWORD=\"********\"/>"
           "<ACTDATA ACTION=\"DM_INSERT\" DMCLASS=\"TSTORECUSTTRADE\"/></ACTDEF><TABLEDATA>"
           "<FINTRADE><RECDATA><UREC DSRID=\"1\" FTRDATE=\"15/3/2024\" CUSID=\"3\"/></RECDATA></FINTRADE>"
           "<STORETRADELINES><RECDATA><UREC ITEID=\"5\" PRIMARYQTY=\"1\" PRICE=\"" +
           price + "\"/></RECDATA></STORETRADELINES></TABLEDATA></VLQCOMMAND>";
}

}  // namespace

class BadInputConsoleTest : public QObject {
    Q_OBJECT

    dvk::app::testing::EmbeddedWindow window_;

    // Asks the library directly and not through the window, so counting leaves both memos as they
    // are. The reply is a data packet whose single row holds the count in its first field.
    long long documents()
    {
        const dvk::Variant reply = window_.library->getQueryData(
            window_.form->connection(), "SELECT COUNT(*) FROM FINTRADE", "demo", "demo");
        dvk::clientdata::ClientDataSet count("N");
        dvk::clientdata::packet::loadFromPacket(count, dvk::channel::replyToText(reply));
        return count.field(0).asInteger();
    }

private slots:
    // A check that fails here makes Qt Test skip the rows, which would have no working window to
    // run in.
    void initTestCase()
    {
        QVERIFY(window_.dir.isValid());
        window_.start();
        window_.open();
        dvk::app::testing::logIn(*window_.form);
        QVERIFY(window_.desktop.errors.empty());
        // BitBtn1 also sends from the data tab, so the page at index 1 is made current before any
        // request goes out.
        window_.form->PageControl1->setCurrentIndex(1);
    }

    void anyRequestGetsAClearReplyAndChangesNothing_data()
    {
        // A byte array and not a QString, so that bytes such as 0x81 reach the editor without a
        // conversion on the way.
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("refused");
        const auto row = [](const char* name, const std::string& request, bool refused) {
            QTest::newRow(name) << QByteArray::fromStdString(request) << refused;
        };
        row("empty", "", true);
        row("blanks and line breaks", "  \r\n\t\r\n", true);
        row("not XML", "hello", true);
        row("a megabyte of text that is no XML", std::string(1024 * 1024, 'x'), true);
        // Forty characters end just after USER="demo, inside an attribute value whose closing
        // quote is missing.
        row("cut short", genParams("").substr(0, 40), true);
        // Ten references to a, each ten letters long, would make a price of 100 letters. This row
        // alone asks for an insert, so it is the one where the document count could change.
        row("an entity that expands into a value",
            "<!DOCTYPE V [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>" +
                insertWith("&b;"),
            true);
        // The server reads the bytes it gets, whatever a declaration claims.
        row("declared in another encoding", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + genParams(""),
            false);
        row("bytes the code page leaves undefined", genParams(" NOTE=\"\x81\xAA\xFF\""), false);
        // One paste of 10 MB goes through the window; the other requests of that size go
        // through DVK.h alone (dvk_bad_input_test), where they cost a tenth as much.
        row("an attribute of 10 MB", genParams(" NOTE=\"" + std::string(10 * 1024 * 1024, 'a') + "\""),
            false);
    }
    void anyRequestGetsAClearReplyAndChangesNothing()
    {
        QFETCH(QByteArray, request);
        QFETCH(bool, refused);
        const long long before = documents();
        window_.form->Memo1->setText(request.toStdString());
        // Read back from the editor, because the later comparison is about what sending does to
        // the text, not about how the editor stores what it is given.
        const std::string held = window_.form->Memo1->text();
        window_.desktop.errors.clear();

        window_.form->BitBtn1->click();

        QVERIFY2(window_.desktop.errors.empty(),
                 window_.desktop.errors.empty() ? "" : qPrintable(window_.desktop.errors[0].message));
        // Nothing waits for events between the click and this line, so the reply must be in place
        // when click returns.
        const std::string reply = window_.form->Memo2->text();
        QVERIFY(!reply.empty());
        // An answer from the server is XML and starts with an angle bracket, a refusal is plain
        // text. The check for an empty reply has to come first, since front on an empty string is
        // undefined.
        QVERIFY2((reply.front() != '<') == refused, reply.substr(0, 200).c_str());
        // The limit holds for accepted requests too, so the 10 MB attribute must not come back in
        // the reply.
        QVERIFY2(reply.size() < 4096, "a refusal quotes values cut short");
        QVERIFY(window_.form->Memo1->text() == held);
        QCOMPARE(documents(), before);

        // Button3 has to put a valid request in the editor whatever the row left there; the XML
        // reply to it shows that the window still works after a refusal.
        window_.form->Button3->click();
        window_.form->BitBtn1->click();
        QCOMPARE(window_.form->Memo2->text().substr(0, 1), std::string("<"));
    }
};

QTEST_MAIN(BadInputConsoleTest)
#include "BadInputConsoleTest.moc"
