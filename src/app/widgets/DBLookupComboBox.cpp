/*
 * Offers the rows of a list table in a drop-down and keeps the selection equal to a field of
 * another table. Each item carries its row's key as a qint64, which is what gets matched against
 * the field and written into it. Table notifications lead either to rebuildList, which ends in
 * showCurrent, or to showCurrent alone. A user's pick goes the other way, through choose and the
 * guard, into the bound table.
 */
#include "app/widgets/DBLookupComboBox.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QProxyStyle>
#include <QStyle>
#include <QVariant>
#include <algorithm>
#include <charconv>
#include <optional>

#include "app/AnsiText.h"
#include "clientdata/ClientDataSet.h"

namespace dvk::app {
namespace {

// Accepts the text only when all of it is a number that fits: "42" gives 42, while "", " 42",
// "42a" and an overflowing value give nullopt.
std::optional<qint64> parseKey(const std::string& text)
{
    qint64 value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Keeps the drawing of the program's style but opens the list below the box, kVisibleRows
// rows high with a scroll bar. Styles that open a menu over the box (Fusion among them) would
// show every row at once and ignore the row limit.
class ListBelowStyle final : public QProxyStyle {
public:
    explicit ListBelowStyle(const QString& baseStyle) : QProxyStyle(baseStyle) {}

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_ComboBox_Popup) return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

DBLookupComboBox::DBLookupComboBox(const LookupBinding& binding, const HandlerGuard& guard, QWidget* parent)
    : QComboBox(parent), binding_(binding), guard_(guard)
{
    setEditable(false);
    // The style is created afresh by name because a proxy takes ownership of a style object handed
    // to it, and the application's style must not be owned here. setStyle takes no ownership, so
    // the box becomes the parent.
    auto* listBelow = new ListBelowStyle(QApplication::style()->name());
    listBelow->setParent(this);
    setStyle(listBelow);
    setMaxVisibleItems(kVisibleRows);
    binding_.table.addObserver(this);
    binding_.listTable.addObserver(this);
    // activated comes from the user's choice only, so setCurrentIndex in showCurrent never writes
    // back to the table.
    connect(this, &QComboBox::activated, this, [this](int index) { choose(index); });
    rebuildList();
}

DBLookupComboBox::~DBLookupComboBox()
{
    binding_.listTable.removeObserver(this);
    binding_.table.removeObserver(this);
}

void DBLookupComboBox::rebuildList()
{
    // Keeps half-built states from listeners: clear() and the first addItem can both move the
    // current index. showCurrent sets the real one at the end.
    const QSignalBlocker quiet(this);
    clear();
    clientdata::ClientDataSet& list = binding_.listTable;
    const clientdata::Field* key = list.active() ? list.findField(binding_.keyField) : nullptr;
    const clientdata::Field* shown = list.active() ? list.findField(binding_.listField) : nullptr;
    if (key != nullptr && shown != nullptr) {
        for (int row = 0; row < list.recordCount(); ++row) {
            if (list.cellIsNull(row, key->index())) continue;  // a row without a key cannot be chosen
            const std::optional<qint64> id = parseKey(list.cellText(row, key->index()));
            if (id) addItem(fromAnsi(list.cellText(row, shown->index())), QVariant(*id));
        }
    }
    // The box keeps its laid-out width; the open list is as wide as its longest text.
    int widest = 0;
    for (int i = 0; i < count(); ++i) widest = std::max(widest, fontMetrics().horizontalAdvance(itemText(i)));
    view()->setMinimumWidth(widest + 2 * style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    showCurrent();
}

void DBLookupComboBox::showCurrent()
{
    const QSignalBlocker quiet(this);
    clientdata::ClientDataSet& table = binding_.table;
    const clientdata::Field* field = table.active() ? table.findField(binding_.dataField) : nullptr;
    int index = -1;
    // An empty table, a null field or a key not in the list leaves -1, a blank box; among
    // duplicate keys the first row wins.
    if (field != nullptr && table.recNo() >= 0 && !field->isNull())
        index = findData(QVariant(static_cast<qint64>(field->asInteger())));
    setCurrentIndex(index);
}

void DBLookupComboBox::choose(int index)
{
    if (index < 0) return;
    // Read before edit(), since a state change reported by the table runs showCurrent, which moves
    // the selection back to the old value.
    const qint64 key = itemData(index).toLongLong();
    if (!guard_.run([this, key] {
            binding_.table.edit();
            binding_.table.fieldByName(binding_.dataField).setInteger(key);
        }))
        showCurrent();
}

void DBLookupComboBox::changed(clientdata::ClientDataSet& table)
{
    // A changed list may alter keys or texts, so everything is refilled.
    if (&table == &binding_.listTable)
        rebuildList();
    else
        showCurrent();
}

void DBLookupComboBox::structureChanged(clientdata::ClientDataSet& table)
{
    changed(table);
}

void DBLookupComboBox::rowInserted(clientdata::ClientDataSet& table, int)
{
    changed(table);
}

void DBLookupComboBox::rowRemoved(clientdata::ClientDataSet& table, int)
{
    changed(table);
}

void DBLookupComboBox::fieldChanged(clientdata::ClientDataSet& table, clientdata::Field&, int)
{
    changed(table);
}

void DBLookupComboBox::currentRowChanged(clientdata::ClientDataSet& table, int)
{
    // A cursor move in the list table alone alters no offered row and is ignored.
    if (&table == &binding_.table) showCurrent();
}

void DBLookupComboBox::stateChanged(clientdata::ClientDataSet& table)
{
    if (&table == &binding_.table) showCurrent();
}

}  // namespace dvk::app
