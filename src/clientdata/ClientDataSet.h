#pragma once
// An in-memory table: fields, compactly stored rows, a current row and a state.
// Errors are dvk::Error; texts follow the platform's ("FT: Dataset not in edit or insert mode").
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clientdata/DataSetObserver.h"
#include "clientdata/FieldType.h"
#include "clientdata/RowStore.h"
#include "text/DateTime.h"
#include "text/FormatSettings.h"

namespace dvk::clientdata {

enum class DataSetState { Inactive, Browse, Insert, Edit };

struct FieldDef {
    std::string name;
    FieldType type = FieldType::String;
    int size = 0;      // characters for text types; precision for Bcd/FmtBcd; 0 = none
    int decimals = 0;  // Bcd/FmtBcd scale
    bool required = false;
    bool readOnly = false;
    bool hidden = false;
    std::string displayLabel;  // column title; empty = the name
};

class ClientDataSet;

// A column of a table; reads and writes go to the table's current row.
class Field {
public:
    const FieldDef& def() const;
    const std::string& name() const;
    FieldType type() const;
    int index() const;
    int displayWidth() const;  // characters: a text field's size, 10 for numbers
    ClientDataSet& dataSet() const { return *owner_; }

    bool isNull() const;
    int64_t asInteger() const;          // null -> 0
    double asFloat() const;             // null -> 0
    std::string asString() const;       // ANSI text form in the table's formats; null -> ""
    text::DateTime asDateTime() const;  // null -> day zero
    bool asBoolean() const;
    std::string asBytes() const;  // blobs: raw bytes

    // Writing outside insert/edit raises "<table>: Dataset not in edit or insert mode".
    void setInteger(int64_t value);
    void setFloat(double value);
    void setString(std::string_view ansi);  // text fields cut to size; number/date fields parse
    void setDateTime(const text::DateTime& value);
    void setBoolean(bool value);
    void clear();  // set null

    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

private:
    friend class ClientDataSet;
    Field(ClientDataSet& owner, FieldDef def, int index);
    void beginWrite() const;
    void endWrite();
    ClientDataSet* owner_;
    FieldDef def_;
    int index_;
};

// Building a table to write as a packet (the server's use): addField for each column, open(),
// then for each row append(), set the fields, post(); then packet::writePacket. Each row costs
// one fixed-size record plus its text, with no allocation per value.
// Fields that came from a packet live until the next close or load; observers hear of both.
class ClientDataSet {
public:
    explicit ClientDataSet(std::string name,
                           text::FormatSettings formats = text::FormatSettings::invariant());
    ~ClientDataSet();
    ClientDataSet(const ClientDataSet&) = delete;
    ClientDataSet& operator=(const ClientDataSet&) = delete;

    const std::string& name() const;
    const text::FormatSettings& formats() const;
    void setFormats(const text::FormatSettings& formats);
    // "Today" for date texts of two numbers; a seam for tests.
    void setClock(std::function<text::DateTime()> today);

    // Declared fields (only while inactive). A table with declared fields keeps them on close.
    Field& addField(FieldDef def);
    bool hasDeclaredFields() const;
    int fieldCount() const;
    Field& field(int index);
    const Field& field(int index) const;
    Field* findField(std::string_view name);    // case-insensitive, as the platform
    Field& fieldByName(std::string_view name);  // "<table>: Field 'X' not found"

    void open();
    void close();  // discards rows; discards fields unless declared
    bool active() const;
    DataSetState state() const;

    int recordCount() const;
    int recNo() const;  // 0-based current row, -1 when none
    bool isEmpty() const;
    void first();
    void next();
    bool eof() const;
    void moveTo(int row);

    // Any row without moving the current one: what a grid model serves lazily.
    // row 0..recordCount()-1, field 0..fieldCount()-1; the text is asString's form, "" for null.
    bool cellIsNull(int row, int field) const;
    std::string cellText(int row, int field) const;

    // No row -> a new empty row in insert state; insert/edit -> nothing; browse -> edit.
    void edit();
    void append();  // a new empty row at the end, insert state
    void post();    // insert/edit -> browse
    void cancel();  // insert -> the new row goes; edit -> the row's values come back
    void deleteCurrent();

    // Bans a packet may carry (all allowed by default; reset on close).
    struct Permissions {
        bool edit = true;
        bool insert = true;
        bool remove = true;
    };
    bool canEdit() const;
    bool canInsert() const;
    bool canDelete() const;
    void setPermissions(const Permissions& permissions);

    // Replaces fields and rows wholesale and opens on the first row: the packet reader's
    // entry. A table with declared fields needs the same field names and types.
    void loadContents(std::vector<FieldDef> defs, RowStore rows, const Permissions& permissions);
    // The rows as stored; slot kinds follow the fields' types (FieldTraits.h).
    const RowStore& rowStore() const;

    void addObserver(DataSetObserver* observer);
    void removeObserver(DataSetObserver* observer);

private:
    friend class Field;
    struct Impl;
    [[noreturn]] void fail(std::string_view message) const;  // "<name>: <message>"
    template <typename Event>
    void notify(Event&& event);
    void notifyFieldChanged(Field& field);
    void requireActive() const;
    void checkBrowseMode();
    void checkCell(int row, int field) const;
    void setCurrent(int row);
    void setState(DataSetState state);
    void removeRow(int row);
    std::unique_ptr<Impl> d_;
};

}  // namespace dvk::clientdata
