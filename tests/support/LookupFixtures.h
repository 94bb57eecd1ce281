#pragma once
// What the lookup tests share: a scripted user for the picker, the main window's two
// records, and a snapshot of a record to prove that nothing changed.
#include <QDialog>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "TableFixtures.h"
#include "app/AnsiText.h"
#include "app/Desktop.h"
#include "app/FSel.h"
#include "app/Lookups.h"
#include "app/models/DataSetModel.h"
#include "app/widgets/DBGrid.h"
#include "clientdata/ClientDataSet.h"

namespace dvk::app::testing {

using clientdata::ClientDataSet;
using clientdata::DataSetState;
using clientdata::FieldDef;
using clientdata::FieldType;

// Stands in for the user: notes what the picker showed, then answers.
class ScriptedRunner final : public PickerRunner {
public:
    // Chooses the given row with "Επιλογή"; nullopt presses "Εξοδος".
    std::optional<int> chooseRow = 0;
    int runs = 0;
    QString caption;
    QStringList visibleTitles;
    int rows = -1;
    int gridColumns = -1;

    bool run(TSelFRM& picker) override
    {
        ++runs;
        caption = picker.windowTitle();
        rows = picker.DataSource1->rowCount();
        gridColumns = picker.DBGrid1->gridColumnCount();
        for (int c = 0; c < gridColumns; ++c) {
            if (!picker.DBGrid1->isColumnHidden(c))
                visibleTitles << picker.DataSource1->headerData(c, Qt::Horizontal).toString();
        }
        if (!chooseRow) {
            picker.BitBtn2Click();
        } else {
            if (*chooseRow < rows) picker.DBGrid1->setCurrentIndex(picker.DataSource1->index(*chooseRow, 2));
            picker.BitBtn1Click();
        }
        return picker.result() == QDialog::Accepted;
    }
};

// The main window's two records, declared as it declares them.
struct Records {
    ClientDataSet FT{"FT"};
    ClientDataSet FL{"FL"};

    Records()
    {
        declare(FT, {{"DSRID", FieldType::Int32, 0},
                     {"FTRDATE", FieldType::DateTime, 0},
                     {"CUSID", FieldType::Int32, 0},
                     {"CUSCODE", FieldType::String, 15},
                     {"CUSNAME", FieldType::String, 65}});
        declare(FL, {{"ITEID", FieldType::Int32, 0},
                     {"ITECODE", FieldType::String, 15},
                     {"ITEDESCR", FieldType::String, 65},
                     {"PRIMARYQTY", FieldType::Double, 0},
                     {"PRICE", FieldType::Double, 0}});
    }
    static void declare(ClientDataSet& table, const std::vector<Column>& columns)
    {
        for (const Column& c : columns) {
            FieldDef def;
            def.name = c.name;
            def.type = c.type;
            def.size = c.size;
            table.addField(def);
        }
        table.open();
    }
    // After a login: the header in insert state.
    void loggedIn() { FT.edit(); }
    QString text(ClientDataSet& table, const char* field)
    {
        return dvk::app::fromAnsi(table.fieldByName(field).asString());
    }
    bool isNull(ClientDataSet& table, const char* field) { return table.fieldByName(field).isNull(); }
};

// Everything a failed or cancelled lookup must leave alone.
struct Snapshot {
    DataSetState state;
    int records;
    std::vector<std::optional<std::string>> values;
    bool operator==(const Snapshot&) const = default;

    static Snapshot of(const ClientDataSet& table)
    {
        Snapshot s{table.state(), table.recordCount(), {}};
        for (int i = 0; i < table.fieldCount(); ++i) {
            const auto& f = table.field(i);
            s.values.push_back(f.isNull() ? std::nullopt : std::optional<std::string>(f.asString()));
        }
        return s;
    }
};

}  // namespace dvk::app::testing
