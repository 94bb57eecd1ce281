#pragma once
// An in-memory table: fields, compactly stored rows, a current row and a state.
// CONTRACT SKETCH: the clientdata owner fills in the private parts and may add members;
// the public names below are what the GUI, the channel and the server call.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clientdata/DataSetObserver.h"
#include "clientdata/FieldType.h"
#include "text/DateTime.h"
#include "text/FormatSettings.h"

namespace dvk::clientdata {

enum class DataSetState { Inactive, Browse, Insert, Edit };

struct FieldDef {
    std::string name;
    FieldType type = FieldType::String;
    int size = 0;        // characters for text types; precision for Bcd/FmtBcd; 0 = none
    int decimals = 0;    // Bcd/FmtBcd scale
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

    bool isNull() const;
    int64_t asInteger() const;            // null -> 0
    double asFloat() const;               // null -> 0
    std::string asString() const;         // ANSI text form in the table's formats; null -> ""
    text::DateTime asDateTime() const;    // null -> day zero
    bool asBoolean() const;
    std::string asBytes() const;          // blobs: raw bytes

    // Writing outside insert/edit raises "<table>: Dataset not in edit or insert mode".
    void setInteger(int64_t value);
    void setFloat(double value);
    void setString(std::string_view ansi);   // text fields cut to size; number/date fields parse
    void setDateTime(const text::DateTime& value);
    void setBoolean(bool value);
    void clear();                            // set null

private:
    friend class ClientDataSet;
    Field(ClientDataSet& owner, FieldDef def, int index);
    ClientDataSet* owner_;
    FieldDef def_;
    int index_;
};

class ClientDataSet {
public:
    explicit ClientDataSet(std::string name, text::FormatSettings formats = text::FormatSettings::invariant());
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
    Field* findField(std::string_view name);          // case-insensitive, as the platform
    Field& fieldByName(std::string_view name);        // "Field 'X' not found"

    void open();
    void close();    // discards rows; discards fields unless declared
    bool active() const;
    DataSetState state() const;

    int recordCount() const;
    int recNo() const;           // 0-based current row, -1 when none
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
    void append();   // a new empty row at the end, insert state
    void post();     // insert/edit -> browse
    void deleteCurrent();

    bool canEdit() const;
    bool canInsert() const;
    bool canDelete() const;

    void addObserver(DataSetObserver* observer);
    void removeObserver(DataSetObserver* observer);

private:
    friend class Field;
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace dvk::clientdata
