#pragma once
// The customer and item lookups behind the two "..." buttons: query the company's rows,
// let the user pick one in a modal TSelFRM, copy it into the header or line record.
#include <QString>
#include <cstdint>
#include <string>
#include <utility>

class QWidget;
class TSelFRM;

namespace dvk::channel {
class ClientLibrary;
}
namespace dvk::clientdata {
class ClientDataSet;
}

namespace dvk::app {

class Desktop;

// How a picker is shown modally. The real runner calls exec(); tests answer the picker
// (choose a row, double-click, cancel) without a user.
class PickerRunner {
public:
    virtual ~PickerRunner() = default;
    // Shows the loaded picker; true when it closed with OK.
    virtual bool run(TSelFRM& picker) = 0;
};

// Shows the picker with exec(); its errors and questions go to desktop under the program's
// title, as the main window's do.
class ModalPickerRunner final : public PickerRunner {
public:
    ModalPickerRunner(Desktop& desktop, QString title) : desktop_(desktop), title_(std::move(title)) {}
    bool run(TSelFRM& picker) override;

private:
    Desktop& desktop_;
    QString title_;
};

// Everything a lookup passes to the library. user/password: the login boxes' ANSI text.
struct LookupSource {
    channel::ClientLibrary& library;
    int32_t connection = 0;
    int32_t companyId = 0;
    std::string user;
    std::string password;
};

// Both raise dvk::Error (library, reply conversion, packet, grid column, field writes) and
// then leave the record as it was. The picker is created owned by `owner` and destroyed
// before returning.
//
// Customer: FT must already hold its record in insert/edit state (the login puts it there);
// copies ID, code and name into CUSID, CUSCODE, CUSNAME.
void lookupCustomer(QWidget* owner, const LookupSource& source, clientdata::ClientDataSet& FT,
                    PickerRunner& runner);
// Item: puts FL into edit (creating the line record), copies ID, code and description into
// ITEID, ITECODE, ITEDESCR; a null PRIMARYQTY becomes 1, a null PRICE the warehouse price.
void lookupItem(QWidget* owner, const LookupSource& source, clientdata::ClientDataSet& FL,
                PickerRunner& runner);

}  // namespace dvk::app
