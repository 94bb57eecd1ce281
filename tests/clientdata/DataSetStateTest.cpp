// States, the single-record edit rule, moving, deleting and cancelling.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "clientdata/ClientDataSet.h"
#include "clientdata/TableFixture.h"
#include "text/Error.h"

namespace dvk::clientdata {
namespace {

using testing::HeaderTable;
using testing::messageOf;

// Drives a table through open, edit, append, post, move, delete, cancel and close, and checks
// state, row count, current row and error text on the way. Many tests start from a fixture whose
// table is open and empty, others from one derived from it with three posted rows. Refusals are
// compared as text, through a helper that runs an action and hands back its error message. Where a
// test runs a list of cases, each case gets a fresh table, so no rows, state or bans carry over
// from the one before.
TEST(EditRule, EachStartingPointEndsInTheRightStateWithTheRightRows)
{
    struct Row {
        const char* name;
        std::function<void(ClientDataSet&)> setup;
        DataSetState state;
        int rows;
    };
    const Row rows[] = {
        {"no row: a new empty row in insert state", [](ClientDataSet&) {}, DataSetState::Insert, 1},
        {"insert state: nothing changes", [](ClientDataSet& t) { t.append(); }, DataSetState::Insert, 1},
        {"edit state: nothing changes",
         [](ClientDataSet& t) {
             t.append();
             t.post();
             t.edit();
         },
         DataSetState::Edit, 1},
        {"browse with rows: edit in place",
         [](ClientDataSet& t) {
             // Two posted rows make the outcome clear: edit must leave the count at 2, whereas on
             // an empty table it adds a row.
             t.append();
             t.post();
             t.append();
             t.post();
         },
         DataSetState::Edit, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HeaderTable ft;
        row.setup(ft.table);
        ft.table.edit();
        EXPECT_EQ(ft.table.state(), row.state);
        EXPECT_EQ(ft.table.recordCount(), row.rows);
    }
}

TEST(EditRule, SecondEditKeepsTheValuesOfTheSingleRecord)
{
    HeaderTable ft;
    ft.table.edit();
    ft.table.fieldByName("CUSCODE").setString("C1");
    // The table is still inserting here, so this call must neither start a second row nor clear
    // the value just written.
    ft.table.edit();
    EXPECT_EQ(ft.table.recordCount(), 1);
    EXPECT_EQ(ft.table.fieldByName("CUSCODE").asString(), "C1");
}

TEST(EditRule, NewRecordIsAllNull)
{
    HeaderTable ft;
    ft.table.edit();
    // The edit above found no row and appended one; the loop asks every column, so a default value
    // slipping into any of them would show.
    for (int f = 0; f < ft.table.fieldCount(); ++f) {
        SCOPED_TRACE(ft.table.field(f).name());
        EXPECT_TRUE(ft.table.field(f).isNull());
    }
}

TEST(EditRule, ClosedTableRefusesEdit)
{
    HeaderTable ft;
    ft.table.close();
    EXPECT_EQ(messageOf([&] { ft.table.edit(); }), "FT: Cannot perform this operation on a closed dataset");
}

TEST(WriteOutsideEditing, EveryWriteIsRefusedWithTheTablePrefixAndChangesNothing)
{
    struct Write {
        const char* name;
        std::function<void(Field&)> write;
    };
    const Write writes[] = {
        {"integer", [](Field& f) { f.setInteger(5); }},
        {"float", [](Field& f) { f.setFloat(1.5); }},
        {"text", [](Field& f) { f.setString("7"); }},
        {"date-time",
         [](Field& f) {
             f.setDateTime(text::DateTime{45000, 0});
         }},
        {"boolean", [](Field& f) { f.setBoolean(true); }},
        {"null", [](Field& f) { f.clear(); }},
    };
    struct Start {
        const char* name;
        std::function<void(ClientDataSet&)> setup;
    };
    const Start starts[] = {
        {"open, no row", [](ClientDataSet&) {}},
        {"browse on a posted row",
         [](ClientDataSet& t) {
             t.append();
             // The posted value 1 differs from the 5 and the 7 written later, so a write that got
             // through would change the text.
             t.fieldByName("CUSID").setInteger(1);
             t.post();
         }},
        {"closed", [](ClientDataSet& t) { t.close(); }},
    };
    for (const Start& start : starts) {
        for (const Write& w : writes) {
            SCOPED_TRACE(std::string(start.name) + ", " + w.name);
            HeaderTable ft;
            start.setup(ft.table);
            // This lookup works for the closed start too, because closing keeps the declared
            // fields.
            Field& cusid = ft.table.fieldByName("CUSID");
            const std::string before = cusid.asString();
            // The state is checked before the type: even a boolean written to this integer field
            // gets the message about the mode.
            EXPECT_EQ(messageOf([&] { w.write(cusid); }), "FT: Dataset not in edit or insert mode");
            EXPECT_EQ(cusid.asString(), before);
        }
    }
}

TEST(Lifecycle, CloseKeepsDeclaredFieldsAndDropsRows)
{
    HeaderTable ft;
    ft.table.edit();
    ft.table.close();
    EXPECT_FALSE(ft.table.active());
    EXPECT_EQ(ft.table.fieldCount(), 5);
    ft.table.open();
    EXPECT_EQ(ft.table.recordCount(), 0);
    // A row number of -1 means there is no current row; numbering starts at 0.
    EXPECT_EQ(ft.table.recNo(), -1);
}

TEST(Lifecycle, DeclarationErrors)
{
    ClientDataSet empty("T");
    EXPECT_EQ(messageOf([&] { empty.open(); }), "T: Cannot create a table without fields");

    HeaderTable ft;
    EXPECT_EQ(messageOf([&] { ft.table.addField(testing::fieldDef("X", FieldType::Int32)); }),
              "FT: Cannot perform this operation on an open dataset");
    // Fields can be added only while the table is closed, so it must be closed before the name
    // check can be reached. The clash is then found across case: cusid against the existing CUSID.
    ft.table.close();
    EXPECT_EQ(messageOf([&] { ft.table.addField(testing::fieldDef("cusid", FieldType::Int32)); }),
              "FT: Duplicate field name 'cusid'");
}

TEST(Lifecycle, FieldsAreFoundByNameInAnyCaseAndByPosition)
{
    HeaderTable ft;
    EXPECT_EQ(ft.table.fieldByName("cusCode").index(), 3);
    // A missing name gives a null pointer here, while fieldByName throws, so callers of findField
    // must test the result.
    EXPECT_EQ(ft.table.findField("NOPE"), nullptr);
    EXPECT_EQ(messageOf([&] { ft.table.fieldByName("NOPE"); }), "FT: Field 'NOPE' not found");
    // The table has five fields, at positions 0 to 4, so 5 is the first one outside. Unlike the
    // lookup by name, this message carries no table name.
    EXPECT_EQ(messageOf([&] { ft.table.field(5); }), "List index out of bounds (5)");

    ClientDataSet picker("ClientDataSet1");
    EXPECT_EQ(messageOf([&] { picker.field(0); }), "List index out of bounds (0)");
}

// A table of three posted rows with CUSID 1, 2, 3.
struct ThreeRows : HeaderTable {
    // Each row is posted before the next begins, so the table ends in browse state, and the final
    // move gives every test the same starting row.
    ThreeRows()
    {
        for (int id = 1; id <= 3; ++id) {
            table.append();
            table.fieldByName("CUSID").setInteger(id);
            table.post();
        }
        table.first();
    }
    // Gives 0 when there is no current row, since a null field reads as zero; the ids start at 1,
    // so 0 cannot be mistaken for a row.
    int currentId() { return static_cast<int>(table.fieldByName("CUSID").asInteger()); }
};

TEST(Moving, FirstNextAndEofWalkEveryRowOnce)
{
    ThreeRows t;
    std::string seen;
    for (t.table.first(); !t.table.eof(); t.table.next()) {
        seen += std::to_string(t.currentId());
    }
    EXPECT_EQ(seen, "123");
    // Reaching the end does not move past the rows: the current row is still the last one, index
    // 2, while eof is true.
    EXPECT_EQ(t.table.recNo(), 2);

    HeaderTable empty;
    empty.table.first();
    EXPECT_TRUE(empty.table.eof());
}

TEST(Moving, MoveToOutsideTheRowsIsAnErrorAndStays)
{
    ThreeRows t;
    // Row 1 is neither the first nor the last, so a failed move that reset or clamped the position
    // would be noticed. Valid rows are 0 to 2, which makes 3 the first one outside.
    t.table.moveTo(1);
    EXPECT_EQ(messageOf([&] { t.table.moveTo(3); }), "FT: Row 3 out of range");
    EXPECT_EQ(t.table.recNo(), 1);
}

TEST(Moving, LeavingAnEditedRowPostsIt)
{
    ThreeRows t;
    t.table.edit();
    t.table.fieldByName("CUSCODE").setString("X");
    // No post is called: moving away must do it. Coming back to the row afterwards shows that the
    // value was stored.
    t.table.next();
    EXPECT_EQ(t.table.state(), DataSetState::Browse);
    t.table.first();
    EXPECT_EQ(t.table.fieldByName("CUSCODE").asString(), "X");
}

TEST(Deleting, TheCurrentRowGoesAndItsNeighbourBecomesCurrent)
{
    struct Row {
        const char* name;
        int deleteAt;
        std::string remaining;
        int current;  // CUSID of the current row afterwards, 0 = none
    };
    const Row rows[] = {
        {"first row: the next one moves up", 0, "23", 2},
        {"middle row: the next one moves up", 1, "13", 3},
        {"last row: the one before becomes current", 2, "12", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ThreeRows t;
        t.table.moveTo(row.deleteAt);
        t.table.deleteCurrent();
        EXPECT_EQ(t.currentId(), row.current);
        std::string remaining;
        for (int r = 0; r < t.table.recordCount(); ++r) {
            // Column 2 is CUSID. Joining its texts shows which rows are left and in what order:
            // deleting row 1 of 1, 2, 3 leaves "13".
            remaining += t.table.cellText(r, 2);
        }
        EXPECT_EQ(remaining, row.remaining);
    }
}

TEST(Deleting, LastRowLeavesAnEmptyTableAndThenAnError)
{
    HeaderTable ft;
    ft.table.append();
    ft.table.post();
    ft.table.deleteCurrent();
    EXPECT_TRUE(ft.table.isEmpty());
    EXPECT_EQ(ft.table.recNo(), -1);
    // Without any row the field objects still exist and can be read; they report null.
    EXPECT_TRUE(ft.table.fieldByName("CUSID").isNull());
    EXPECT_EQ(messageOf([&] { ft.table.deleteCurrent(); }),
              "FT: Cannot perform this operation on an empty dataset");
}

TEST(Deleting, ARowBeingInsertedIsDroppedLikeCancel)
{
    ThreeRows t;
    t.table.append();
    // The appended row is the current one and has not been posted, so deleting drops just that row
    // and the three posted ones stay.
    t.table.deleteCurrent();
    EXPECT_EQ(t.table.recordCount(), 3);
    EXPECT_EQ(t.table.state(), DataSetState::Browse);
}

TEST(Cancelling, InsertDropsTheRowAndEditRestoresEveryValue)
{
    ThreeRows t;
    t.table.moveTo(1);
    t.table.edit();
    // The edits cover both kinds of old value: an id that was 2, and a name and a date that were
    // null. Cancel must bring back the null as well as the number.
    t.table.fieldByName("CUSID").setInteger(99);
    t.table.fieldByName("CUSNAME").setString("changed");
    t.table.fieldByName("FTRDATE").setDateTime({45000, 0});
    t.table.cancel();
    EXPECT_EQ(t.currentId(), 2);
    EXPECT_TRUE(t.table.fieldByName("CUSNAME").isNull());
    EXPECT_TRUE(t.table.fieldByName("FTRDATE").isNull());
    EXPECT_EQ(t.table.state(), DataSetState::Browse);

    t.table.append();
    t.table.cancel();
    EXPECT_EQ(t.table.recordCount(), 3);
}

TEST(Posting, ARequiredFieldWithoutValueKeepsTheRowInEditing)
{
    ClientDataSet t("T");
    FieldDef id = testing::fieldDef("ID", FieldType::Int32);
    // The flag is set on the definition before the field is added to the table.
    id.required = true;
    t.addField(id);
    t.open();
    t.append();
    EXPECT_EQ(messageOf([&] { t.post(); }), "T: Field 'ID' must have a value");
    // A refused post leaves the table in insert state, so the missing value can be filled in and
    // the same row posted again, as the next lines do.
    EXPECT_EQ(t.state(), DataSetState::Insert);
    t.field(0).setInteger(1);
    t.post();
    EXPECT_EQ(t.state(), DataSetState::Browse);
    EXPECT_EQ(messageOf([&] { t.post(); }), "T: Dataset not in edit or insert mode");
}

TEST(Permissions, EachBanStopsOnlyItsOwnAction)
{
    struct Row {
        const char* name;
        ClientDataSet::Permissions permissions;
        std::function<void(ClientDataSet&)> action;
        const char* error;  // nullptr: allowed
    };
    // The three flags stand for edit, insert and delete, in that order. The cases that expect no
    // error show the bans are independent: with editing banned a row can still be appended, and
    // with deleting banned it can still be edited.
    const Row rows[] = {
        {"edit banned: edit",
         {false, true, true},
         [](ClientDataSet& t) { t.edit(); },
         "FT: Editing is not allowed in this table"},
        {"edit banned: append", {false, true, true}, [](ClientDataSet& t) { t.append(); }, nullptr},
        {"insert banned: append",
         {true, false, true},
         [](ClientDataSet& t) { t.append(); },
         "FT: Inserting is not allowed in this table"},
        {"delete banned: delete",
         {true, true, false},
         [](ClientDataSet& t) { t.deleteCurrent(); },
         "FT: Deleting is not allowed in this table"},
        {"delete banned: edit", {true, true, false}, [](ClientDataSet& t) { t.edit(); }, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ThreeRows t;
        // The bans come after the three rows are in place, because the fixture itself has to
        // append them.
        t.table.setPermissions(row.permissions);
        if (row.error != nullptr) {
            EXPECT_EQ(messageOf([&] { row.action(t.table); }), row.error);
            EXPECT_EQ(t.table.recordCount(), 3);
        } else {
            EXPECT_NO_THROW(row.action(t.table));
        }
    }
}

TEST(Permissions, CloseLiftsTheBans)
{
    HeaderTable ft;
    ft.table.setPermissions({false, false, false});
    // The bans belong to the open table; after closing and opening again all three actions are
    // allowed.
    ft.table.close();
    ft.table.open();
    EXPECT_TRUE(ft.table.canEdit() && ft.table.canInsert() && ft.table.canDelete());
}

}  // namespace
}  // namespace dvk::clientdata
