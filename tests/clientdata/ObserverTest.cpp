// What bound widgets and grid models hear, in order, and what the table looked like then:
// "about to" events come before the change, the others after it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clientdata/ClientDataSet.h"
#include "clientdata/TableFixture.h"
#include "clientdata/packet/DataPacket.h"

namespace dvk::clientdata {
namespace {

using testing::HeaderTable;

// Logs each event with the row count the table had when it was told.
class Recorder : public DataSetObserver {
public:
    // In a logged text, ? marks a call made before the change and ! the one after it. The number
    // in brackets is the row count at that moment.
    std::vector<std::string> events;

    void structureAboutToChange(ClientDataSet& t) override { log("structure?", t); }
    void structureChanged(ClientDataSet& t) override { log("structure!", t); }
    void rowAboutToBeInserted(ClientDataSet& t, int row) override { log("insert?" + std::to_string(row), t); }
    void rowInserted(ClientDataSet& t, int row) override { log("insert!" + std::to_string(row), t); }
    void rowAboutToBeRemoved(ClientDataSet& t, int row) override { log("remove?" + std::to_string(row), t); }
    void rowRemoved(ClientDataSet& t, int row) override { log("remove!" + std::to_string(row), t); }
    void fieldChanged(ClientDataSet& t, Field& f, int row) override
    {
        // The value is read from the field during the call, so the log shows whether the new value
        // was already in place when observers were told.
        log("field " + f.name() + "@" + std::to_string(row) + "=" + f.asString(), t);
    }
    void currentRowChanged(ClientDataSet& t, int row) override { log("current" + std::to_string(row), t); }
    void stateChanged(ClientDataSet& t) override { log("state", t); }

private:
    void log(const std::string& what, ClientDataSet& t)
    {
        // A closed table is logged as -1, which keeps it apart from an open table without rows,
        // logged as 0.
        events.push_back(what + " [" + std::to_string(t.active() ? t.recordCount() : -1) + "]");
    }
};

TEST(Observers, HearEachChangeBracketedAroundIt)
{
    struct Row {
        const char* name;
        std::function<void(ClientDataSet&)> action;
        std::vector<std::string> events;
    };
    const Row rows[] = {
        {"edit on an empty table appends a row",
         [](ClientDataSet& t) { t.edit(); },
         {"insert?0 [0]", "insert!0 [1]", "current0 [1]", "state [1]"}},
        {"a field write names the field, row and new value",
         [](ClientDataSet& t) {
             t.edit();
             t.fieldByName("CUSCODE").setString("C7");
         },
         {"insert?0 [0]", "insert!0 [1]", "current0 [1]", "state [1]", "field CUSCODE@0=C7 [1]"}},
        {"deleting the only row",
         [](ClientDataSet& t) {
             t.append();
             t.post();
             // Two state events come before the removal: append enters insert state and post
             // returns to browse. The delete itself then logs the removal and a current row of -1,
             // meaning none, with no further state event.
             t.deleteCurrent();
         },
         {"insert?0 [0]", "insert!0 [1]", "current0 [1]", "state [1]", "state [1]", "remove?0 [1]",
          "remove!0 [0]", "current-1 [0]"}},
        {"closing replaces the structure",
         [](ClientDataSet& t) { t.close(); },
         {"structure? [0]", "structure! [-1]", "state [-1]"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HeaderTable ft;
        Recorder recorder;
        // Subscribed once the fixture has opened its table, so the log holds just what the action
        // causes.
        ft.table.addObserver(&recorder);
        row.action(ft.table);
        EXPECT_EQ(recorder.events, row.events);
    }
}

TEST(Observers, DeletingAMiddleRowReportsTheNewCurrentRowEvenAtTheSameIndex)
{
    HeaderTable ft;
    for (int i = 0; i < 3; ++i) {
        ft.table.append();
        ft.table.post();
    }
    ft.table.moveTo(1);
    Recorder recorder;
    // Added after the rows and the move, so the log begins with the delete.
    ft.table.addObserver(&recorder);
    ft.table.deleteCurrent();
    // Row 1 is current before and after, but it is now the former row 2. Widgets that compared
    // indexes alone would keep showing the deleted row, so the event must still come.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"remove?1 [3]", "remove!1 [2]", "current1 [2]"}));
}

TEST(Observers, LoadingAPacketClosesThenOpensWithTheNewFields)
{
    ClientDataSet t("S");
    Recorder recorder;
    t.addObserver(&recorder);
    packet::loadFromPacket(t,
                           R"(<?xml version="1.0" standalone="yes"?>  <DATAPACKET Version="2.0"><METADATA>)"
                           R"(<FIELDS><FIELD attrname="A" fieldtype="i4"/></FIELDS><PARAMS/></METADATA>)"
                           R"(<ROWDATA><ROW A="1"/></ROWDATA></DATAPACKET>)");
    // The structure is announced as changed once the row is already loaded, hence the count of 1,
    // and the state event follows.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"structure? [-1]", "structure! [1]", "state [1]"}));
    // Cleared so that the failed load is judged by its own events alone.
    recorder.events.clear();
    EXPECT_THROW(packet::loadFromPacket(t, "<short/>"), Error);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"structure? [1]", "structure! [-1]", "state [-1]"}))
        << "a failed load still closes the table, and says so";
}

TEST(Observers, MayUnsubscribeWhileBeingTold)
{
    struct Leaver : DataSetObserver {
        int calls = 0;
        void stateChanged(ClientDataSet& t) override
        {
            ++calls;
            // Unsubscribes in the middle of the notification, which must not disturb the table's
            // walk through its observers.
            t.removeObserver(this);
        }
    };
    HeaderTable ft;
    Leaver leaver;
    Recorder recorder;
    // The leaver is added before the recorder, so its removal happens while another observer may
    // still be waiting for the same event.
    ft.table.addObserver(&leaver);
    ft.table.addObserver(&recorder);
    ft.table.edit();
    // Edit and post each change the state. The leaver hears the first change and is gone for the
    // second, while the recorder still gets it as its last event.
    ft.table.post();
    EXPECT_EQ(leaver.calls, 1);
    EXPECT_EQ(recorder.events.back(), "state [1]");
}

}  // namespace
}  // namespace dvk::clientdata
