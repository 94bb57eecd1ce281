#include "app/Lookups.h"

#include <span>
#include <string>

#include "app/FSel.h"
#include "app/HandlerGuard.h"
#include "app/widgets/DBGrid.h"
#include "channel/ClientLibrary.h"
#include "channel/Replies.h"
#include "clientdata/ClientDataSet.h"
#include "clientdata/packet/DataPacket.h"
#include "text/Error.h"
#include "text/Utf.h"

namespace dvk::app {

namespace {

using clientdata::ClientDataSet;
using clientdata::Field;

struct Lookup {
    const char* captionUtf8;
    const char* queryUtf8;  // the company id follows it
    channel::ReplyForm replyForm;
    std::span<const int> hiddenColumns;
};

constexpr int kCustomerHidden[] = {0};  // ID
constexpr int kItemHidden[] = {0, 1};   // ID, WHSPRICE

constexpr Lookup kCustomer{"Επιλογή πελάτη",
                           "SELECT ID, CODE Κωδικός, NAME Επωνυμία FROM CUSTOMER WHERE COMID=",
                           channel::ReplyForm::WideText, kCustomerHidden};
constexpr Lookup kItem{"Επιλογή είδους",
                       "SELECT ID, WHSPRICE, CODE Κωδικός, DESCRIPTION Περιγραφή FROM MATERIAL WHERE COMID=",
                       channel::ReplyForm::Text, kItemHidden};

// Steps up to the modal run: query, load the picker's table, hide the columns the user need
// not see, show. True when the user chose a row.
bool choose(const Lookup& lookup, TSelFRM& picker, const LookupSource& source, PickerRunner& runner)
{
    picker.setWindowTitle(QString::fromUtf8(lookup.captionUtf8));
    const std::string sql = text::utf8ToAnsi(lookup.queryUtf8) + std::to_string(source.companyId);
    {
        // The table keeps copies of the values: the reply goes once it is loaded, before the
        // picker shows.
        const text::LargeText reply = source.library.getQueryText(source.connection, sql, source.user,
                                                                  source.password, lookup.replyForm);
        clientdata::packet::loadFromPacket(picker.ClientDataSet1, reply.view());
    }
    for (int column : lookup.hiddenColumns) picker.DBGrid1->setColumnVisible(column, false);
    return runner.run(picker);
}

// Fields are taken by position: the query fixes them.
const Field& pickedField(const ClientDataSet& table, int index)
{
    if (index < 0 || index >= table.fieldCount())
        throw Error(ErrorKind::Platform, "List index out of bounds (" + std::to_string(index) + ")");
    return table.field(index);
}

}  // namespace

bool ModalPickerRunner::run(TSelFRM& picker)
{
    picker.setGuard(HandlerGuard(desktop_, &picker, title_));
    return picker.exec() == QDialog::Accepted;
}

void lookupCustomer(QWidget* owner, const LookupSource& source, ClientDataSet& FT, PickerRunner& runner)
{
    TSelFRM picker(owner, FT.formats());
    if (!choose(kCustomer, picker, source, runner)) return;
    // Every value is read before the first write, so a short row cannot leave a half-copied
    // customer behind. CUSID is written first: a header not in edit changes nothing.
    const ClientDataSet& chosen = picker.ClientDataSet1;
    const int64_t id = pickedField(chosen, 0).asInteger();
    const std::string code = pickedField(chosen, 1).asString();
    const std::string name = pickedField(chosen, 2).asString();
    FT.fieldByName("CUSID").setInteger(id);
    FT.fieldByName("CUSCODE").setString(code);
    FT.fieldByName("CUSNAME").setString(name);
}

void lookupItem(QWidget* owner, const LookupSource& source, ClientDataSet& FL, PickerRunner& runner)
{
    TSelFRM picker(owner, FL.formats());
    if (!choose(kItem, picker, source, runner)) return;
    // Read first, so a short row fails before the line record is created or touched. The
    // warehouse price is read only when the line has no price: a second pick never needs it,
    // and an unreadable one must not fail it.
    const ClientDataSet& chosen = picker.ClientDataSet1;
    const int64_t id = pickedField(chosen, 0).asInteger();
    const std::string code = pickedField(chosen, 2).asString();
    const std::string description = pickedField(chosen, 3).asString();
    Field& quantity = FL.fieldByName("PRIMARYQTY");
    Field& price = FL.fieldByName("PRICE");
    const bool needsPrice = price.isNull();
    const double warehousePrice = needsPrice ? pickedField(chosen, 1).asFloat() : 0.0;

    FL.edit();
    FL.fieldByName("ITEID").setInteger(id);
    FL.fieldByName("ITECODE").setString(code);
    FL.fieldByName("ITEDESCR").setString(description);
    // A second pick keeps a quantity and a price already set.
    if (quantity.isNull()) quantity.setFloat(1);
    if (needsPrice) price.setFloat(warehousePrice);
}

}  // namespace dvk::app
