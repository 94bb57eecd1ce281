/*
 * Gives typed access to one column of the table's current row. A Field holds no value itself:
 * readers and writers build a Cell from the definition, current row and column index, and pass it
 * with the owner's RowStore to the conversion functions. Readers turn null into a neutral value
 * first. Writers run between beginWrite(), which checks that writing is allowed, and endWrite(),
 * which tells observers.
 */
#include <utility>

#include "clientdata/ClientDataSet.h"
#include "clientdata/DataSetImpl.h"
#include "clientdata/FieldTraits.h"
#include "clientdata/FieldValues.h"
#include "text/Error.h"

namespace dvk::clientdata {

// Keeps a plain pointer to the table, which owns the field through its list and so outlives it.
Field::Field(ClientDataSet& owner, FieldDef def, int index)
    : owner_(&owner), def_(std::move(def)), index_(index)
{
}

const FieldDef& Field::def() const
{
    return def_;
}
const std::string& Field::name() const
{
    return def_.name;
}
FieldType Field::type() const
{
    return def_.type;
}
int Field::index() const
{
    return index_;
}

// Text without a size gets 20. A Decimal of precision 12 gets 14, and one without precision 10.
// Types holding date and time together get 18, a date or time alone 10. Memo and Binary fall to
// the default.
int Field::displayWidth() const
{
    switch (fieldClass(def_.type)) {
        case FieldClass::Text: return def_.size > 0 ? def_.size : 20;
        case FieldClass::DateTime:
            return def_.type == FieldType::DateTime || def_.type == FieldType::SqlTimeStamp ? 18 : 10;
        case FieldClass::Boolean: return 5;
        case FieldClass::Decimal: return def_.size > 0 ? def_.size + 2 : 10;
        default: return 10;
    }
}

bool Field::isNull() const
{
    const auto& d = *owner_->d_;
    // Having no current row counts as null. This test comes first because -1 must not reach the
    // store, and it lets readers work on an empty or closed table.
    return d.current < 0 || d.rows.isNull(d.current, index_);
}

int64_t Field::asInteger() const
{
    if (isNull()) {
        return 0;
    }
    const auto& d = *owner_->d_;
    return readInteger(Cell{def_, d.current, index_}, d.rows, d.formats);
}

double Field::asFloat() const
{
    if (isNull()) {
        return 0;
    }
    const auto& d = *owner_->d_;
    return readFloat(Cell{def_, d.current, index_}, d.rows, d.formats);
}

std::string Field::asString() const
{
    if (isNull()) {
        return {};
    }
    const auto& d = *owner_->d_;
    return readString(Cell{def_, d.current, index_}, d.rows, d.formats);
}

text::DateTime Field::asDateTime() const
{
    if (isNull()) {
        return {};
    }
    const auto& d = *owner_->d_;
    return readDateTime(Cell{def_, d.current, index_}, d.rows, d.formats, d.today());
}

bool Field::asBoolean() const
{
    if (isNull()) {
        return false;
    }
    const auto& d = *owner_->d_;
    return readBoolean(Cell{def_, d.current, index_}, d.rows);
}

std::string Field::asBytes() const
{
    if (isNull()) {
        return {};
    }
    const auto& d = *owner_->d_;
    return readBytes(Cell{def_, d.current, index_}, d.rows, d.formats);
}

// Insert and Edit both imply a current row, so writers can use d.current without checking it
// again.
void Field::beginWrite() const
{
    const auto& d = *owner_->d_;
    if (d.state != DataSetState::Insert && d.state != DataSetState::Edit) {
        owner_->fail("Dataset not in edit or insert mode");
    }
    if (def_.readOnly) {
        throw Error(ErrorKind::Platform, "Field '" + def_.name + "' cannot be modified");
    }
}

void Field::endWrite()
{
    // Reached only after the value is stored; a conversion that throws leaves observers untold.
    owner_->notifyFieldChanged(*this);
}

void Field::setInteger(int64_t value)
{
    beginWrite();
    auto& d = *owner_->d_;
    writeInteger(Cell{def_, d.current, index_}, d.rows, value);
    endWrite();
}

void Field::setFloat(double value)
{
    beginWrite();
    auto& d = *owner_->d_;
    writeFloat(Cell{def_, d.current, index_}, d.rows, value, d.formats);
    endWrite();
}

void Field::setString(std::string_view ansi)
{
    beginWrite();
    auto& d = *owner_->d_;
    // Passes the clock itself, not its result, so it is asked only when a date or time text has to
    // be parsed.
    writeString(Cell{def_, d.current, index_}, d.rows, ansi, d.formats, d.today);
    endWrite();
}

void Field::setDateTime(const text::DateTime& value)
{
    beginWrite();
    auto& d = *owner_->d_;
    writeDateTime(Cell{def_, d.current, index_}, d.rows, value, d.formats);
    endWrite();
}

void Field::setBoolean(bool value)
{
    beginWrite();
    auto& d = *owner_->d_;
    writeBoolean(Cell{def_, d.current, index_}, d.rows, value);
    endWrite();
}

// Accepts required fields as well; post() is where a missing value is refused.
void Field::clear()
{
    beginWrite();
    auto& d = *owner_->d_;
    d.rows.setNull(d.current, index_);
    endWrite();
}

}  // namespace dvk::clientdata
