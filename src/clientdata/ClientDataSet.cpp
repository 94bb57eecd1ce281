/*
 * Keeps a table of fields and rows in memory and moves it between Inactive, Browse, Insert and
 * Edit. All calls work on one shared Impl, which Field objects also read and write through their
 * owner. Navigation first posts a pending row, and a change of rows, position or state is told to
 * observers. Rows are held in a RowStore whose column i belongs to field i, so fields and store
 * must be replaced together. Fields must exist before open(), while loadContents() brings both
 * fields and rows.
 */
#include "clientdata/ClientDataSet.h"

#include <algorithm>
#include <utility>

#include "clientdata/DataSetImpl.h"
#include "clientdata/FieldTraits.h"
#include "clientdata/FieldValues.h"
#include "text/AsciiCase.h"
#include "text/Error.h"

namespace dvk::clientdata {

namespace {

// One slot kind per field, in field order, which is what lets Field::index() serve as the column
// number in the RowStore.
std::vector<SlotKind> slotKinds(const std::vector<std::unique_ptr<Field>>& fields)
{
    std::vector<SlotKind> kinds;
    kinds.reserve(fields.size());
    for (const auto& f : fields) {
        kinds.push_back(slotKind(f->type()));
    }
    return kinds;
}

}  // namespace

ClientDataSet::ClientDataSet(std::string name, text::FormatSettings formats) : d_(std::make_unique<Impl>())
{
    d_->name = std::move(name);
    d_->formats = std::move(formats);
}

// Defined here and not in the header because unique_ptr needs the complete Impl to delete it.
ClientDataSet::~ClientDataSet() = default;

const std::string& ClientDataSet::name() const
{
    return d_->name;
}
const text::FormatSettings& ClientDataSet::formats() const
{
    return d_->formats;
}
// Stored rows are not touched; only conversions made after this call use the new formats.
void ClientDataSet::setFormats(const text::FormatSettings& formats)
{
    d_->formats = formats;
}
void ClientDataSet::setClock(std::function<text::DateTime()> today)
{
    d_->today = std::move(today);
}

void ClientDataSet::fail(std::string_view message) const
{
    throw Error(ErrorKind::Platform, d_->name + ": " + std::string(message));
}

// An observer added during a round is not in the copy, so it first hears the next event.
template <typename Event>
void ClientDataSet::notify(Event&& event)
{
    // A copy: an observer may unsubscribe while it is being told.
    std::vector<DataSetObserver*> observers = d_->observers;
    for (DataSetObserver* o : observers) {
        event(*o);
    }
}

// Fields can be added only while closed, since an open RowStore already has its columns fixed. The
// first declared field turns the table into a declared one, and close() then keeps its fields.
// Names must be unique without regard to ASCII case, so "Id" is refused after "ID".
Field& ClientDataSet::addField(FieldDef def)
{
    if (active()) {
        fail("Cannot perform this operation on an open dataset");
    }
    if (!d_->declared) {
        d_->fields.clear();
    }
    if (def.name.empty()) {
        fail("Field name missing");
    }
    if (findField(def.name) != nullptr) {
        fail("Duplicate field name '" + def.name + "'");
    }
    d_->declared = true;
    // Taken before the push, so the index equals the position the field is about to get.
    int index = fieldCount();
    d_->fields.push_back(std::unique_ptr<Field>(new Field(*this, std::move(def), index)));
    return *d_->fields.back();
}

bool ClientDataSet::hasDeclaredFields() const
{
    return d_->declared;
}
int ClientDataSet::fieldCount() const
{
    return static_cast<int>(d_->fields.size());
}

// Shares the range check of the const overload; the const_cast only removes the const that
// as_const added.
Field& ClientDataSet::field(int index)
{
    return const_cast<Field&>(std::as_const(*this).field(index));
}

const Field& ClientDataSet::field(int index) const
{
    if (index < 0 || index >= fieldCount()) {
        throw Error(ErrorKind::Platform, "List index out of bounds (" + std::to_string(index) + ")");
    }
    return *d_->fields[static_cast<size_t>(index)];
}

// Searches in field order and returns the first match, or null. loadContents() does not check for
// duplicate names, so with loaded fields the earlier one wins.
Field* ClientDataSet::findField(std::string_view name)
{
    for (auto& f : d_->fields) {
        if (text::equalsIgnoringCase(f->name(), name)) {
            return f.get();
        }
    }
    return nullptr;
}

Field& ClientDataSet::fieldByName(std::string_view name)
{
    if (Field* f = findField(name)) {
        return *f;
    }
    fail("Field '" + std::string(name) + "' not found");
}

// Starts with no rows, hence no current row and eof already true. Calling it on an open table does
// nothing and keeps its rows.
void ClientDataSet::open()
{
    if (active()) {
        return;
    }
    if (d_->fields.empty()) {
        fail("Cannot create a table without fields");
    }
    notify([&](DataSetObserver& o) { o.structureAboutToChange(*this); });
    d_->rows = RowStore(slotKinds(d_->fields));
    d_->state = DataSetState::Browse;
    d_->current = -1;
    d_->eof = true;
    notify([&](DataSetObserver& o) { o.structureChanged(*this); });
    notify([&](DataSetObserver& o) { o.stateChanged(*this); });
}

void ClientDataSet::close()
{
    // Fields that came with loaded data go with that data. An inactive table that still holds such
    // fields is therefore cleared too, and does not return early.
    bool dropsFields = !d_->declared && !d_->fields.empty();
    if (!active() && !dropsFields) {
        return;
    }
    // Told before the Field objects are destroyed, so observers holding pointers to them can let
    // go in time.
    notify([&](DataSetObserver& o) { o.structureAboutToChange(*this); });
    d_->rows = RowStore();
    d_->saved = RowStore();
    if (dropsFields) {
        d_->fields.clear();
    }
    d_->state = DataSetState::Inactive;
    d_->current = -1;
    d_->eof = true;
    d_->permissions = Permissions();
    notify([&](DataSetObserver& o) { o.structureChanged(*this); });
    notify([&](DataSetObserver& o) { o.stateChanged(*this); });
}

// Closes first, so a load that fails on mismatched fields or rows leaves the table closed with its
// old rows gone. With declared fields, count, order, names and types must agree; sizes and the
// other properties of the declared fields stay as they were.
void ClientDataSet::loadContents(std::vector<FieldDef> defs, RowStore rows, const Permissions& permissions)
{
    close();
    if (d_->declared) {
        bool same = defs.size() == d_->fields.size();
        for (size_t i = 0; same && i < defs.size(); ++i) {
            same = text::equalsIgnoringCase(defs[i].name, d_->fields[i]->name()) &&
                   defs[i].type == d_->fields[i]->type();
        }
        if (!same) {
            fail("The data's fields do not match the table's declared fields");
        }
    } else {
        for (auto& def : defs) {
            int index = fieldCount();
            d_->fields.push_back(std::unique_ptr<Field>(new Field(*this, std::move(def), index)));
        }
    }
    // Field indexes are used directly as columns, so a store of another width must not get in.
    // Fields just created from defs are dropped again before the error; declared ones stay.
    if (rows.columnCount() != fieldCount()) {
        if (!d_->declared) {
            d_->fields.clear();
        }
        fail("The data's rows do not match its fields");
    }
    notify([&](DataSetObserver& o) { o.structureAboutToChange(*this); });
    d_->rows = std::move(rows);
    // Has to follow close(), which resets permissions to allow everything.
    d_->permissions = permissions;
    d_->state = DataSetState::Browse;
    d_->current = d_->rows.rowCount() > 0 ? 0 : -1;
    d_->eof = d_->rows.rowCount() == 0;
    notify([&](DataSetObserver& o) { o.structureChanged(*this); });
    notify([&](DataSetObserver& o) { o.stateChanged(*this); });
}

bool ClientDataSet::active() const
{
    return d_->state != DataSetState::Inactive;
}
DataSetState ClientDataSet::state() const
{
    return d_->state;
}
int ClientDataSet::recordCount() const
{
    return d_->rows.rowCount();
}
int ClientDataSet::recNo() const
{
    return d_->current;
}
bool ClientDataSet::isEmpty() const
{
    return d_->rows.rowCount() == 0;
}
bool ClientDataSet::eof() const
{
    return d_->eof;
}
const RowStore& ClientDataSet::rowStore() const
{
    return d_->rows;
}

void ClientDataSet::requireActive() const
{
    if (!active()) {
        fail("Cannot perform this operation on a closed dataset");
    }
}

// Tells observers only when the index really changes; removeRow() gets round this on purpose.
void ClientDataSet::setCurrent(int row)
{
    if (row == d_->current) {
        return;
    }
    d_->current = row;
    notify([&](DataSetObserver& o) { o.currentRowChanged(*this, row); });
}

void ClientDataSet::setState(DataSetState state)
{
    if (state == d_->state) {
        return;
    }
    d_->state = state;
    notify([&](DataSetObserver& o) { o.stateChanged(*this); });
}

// Moving away from a row being edited or inserted posts it first.
void ClientDataSet::checkBrowseMode()
{
    // A refused post() throws from here, so the caller's move does not happen and the row stays in
    // its edit or insert state.
    requireActive();
    if (d_->state == DataSetState::Insert || d_->state == DataSetState::Edit) {
        post();
    }
}

void ClientDataSet::first()
{
    checkBrowseMode();
    setCurrent(isEmpty() ? -1 : 0);
    d_->eof = isEmpty();
}

// On the last row the position stays and only eof turns true. With 3 rows, calls from row 0 lead
// to 1, 2, and then 2 with eof set, so a loop that runs until eof() sees the last row once. On an
// empty table current is -1 and eof is set at once.
void ClientDataSet::next()
{
    checkBrowseMode();
    if (d_->current + 1 < recordCount()) {
        setCurrent(d_->current + 1);
    } else {
        d_->eof = true;
    }
}

void ClientDataSet::moveTo(int row)
{
    checkBrowseMode();
    if (row < 0 || row >= recordCount()) {
        fail("Row " + std::to_string(row) + " out of range");
    }
    setCurrent(row);
    d_->eof = false;
}

void ClientDataSet::edit()
{
    requireActive();
    if (d_->state == DataSetState::Insert || d_->state == DataSetState::Edit) {
        return;
    }
    // An empty table has nothing to edit, so this becomes an insert and is governed by the insert
    // permission, not the edit one.
    if (isEmpty()) {
        append();
        return;
    }
    if (!canEdit()) {
        fail("Editing is not allowed in this table");
    }
    // A one-row store with the same columns keeps the values from before the edit. cancel() copies
    // them back, and post() throws them away.
    d_->saved = RowStore(slotKinds(d_->fields));
    d_->saved.appendRow();
    d_->saved.copyRowFrom(d_->rows, d_->current, 0);
    setState(DataSetState::Edit);
}

void ClientDataSet::append()
{
    checkBrowseMode();
    if (!canInsert()) {
        fail("Inserting is not allowed in this table");
    }
    // The new row goes at the end, so its index is the count before the append: 3 rows give index
    // 3. Observers hear of the row before it becomes current and before the state turns to Insert.
    int row = recordCount();
    notify([&](DataSetObserver& o) { o.rowAboutToBeInserted(*this, row); });
    d_->rows.appendRow();
    notify([&](DataSetObserver& o) { o.rowInserted(*this, row); });
    d_->eof = false;
    setCurrent(row);
    setState(DataSetState::Insert);
}

void ClientDataSet::post()
{
    if (d_->state != DataSetState::Insert && d_->state != DataSetState::Edit) {
        fail("Dataset not in edit or insert mode");
    }
    // Required fields are checked before anything changes, so after a failure the row, the state
    // and the saved copy are as before and the user can go on editing or cancel.
    for (const auto& f : d_->fields) {
        if (f->def().required && d_->rows.isNull(d_->current, f->index())) {
            fail("Field '" + f->name() + "' must have a value");
        }
    }
    d_->saved = RowStore();
    setState(DataSetState::Browse);
}

void ClientDataSet::cancel()
{
    // The state leaves Insert before the row is removed, so an observer that navigates during the
    // removal does not post the row being dropped. setState() would tell observers too early, so
    // the event is sent by hand afterwards.
    if (d_->state == DataSetState::Insert) {
        d_->state = DataSetState::Browse;  // the row goes; observers hear of it below
        removeRow(d_->current);
        notify([&](DataSetObserver& o) { o.stateChanged(*this); });
    } else if (d_->state == DataSetState::Edit) {
        d_->rows.copyRowFrom(d_->saved, 0, d_->current);
        d_->saved = RowStore();
        setState(DataSetState::Browse);
        // Each field is announced, whether or not the edit changed it, because no record is kept
        // of which ones were written.
        for (auto& f : d_->fields) {
            notifyFieldChanged(*f);
        }
    }
}

// A row still being inserted is dropped without asking for the delete permission. A row in Edit
// first gets its old values back, so the removal starts from Browse.
void ClientDataSet::deleteCurrent()
{
    requireActive();
    if (d_->state == DataSetState::Insert) {
        cancel();  // deleting a row not yet posted is dropping it
        return;
    }
    if (d_->state == DataSetState::Edit) {
        cancel();
    }
    if (isEmpty()) {
        fail("Cannot perform this operation on an empty dataset");
    }
    if (!canDelete()) {
        fail("Deleting is not allowed in this table");
    }
    removeRow(d_->current);
}

void ClientDataSet::removeRow(int row)
{
    notify([&](DataSetObserver& o) { o.rowAboutToBeRemoved(*this, row); });
    d_->rows.eraseRow(row);
    notify([&](DataSetObserver& o) { o.rowRemoved(*this, row); });
    int count = recordCount();
    d_->eof = count == 0;
    // The row that took the deleted one's place becomes current; force the event even when
    // the index did not change, since the row under it did.
    d_->current = -2;
    // Removing row 0 of 3 leaves 0 current, removing row 2 of 3 gives 1, and removing the only row
    // gives -1.
    setCurrent(row < count ? row : count - 1);
}

bool ClientDataSet::canEdit() const
{
    return active() && d_->permissions.edit;
}
bool ClientDataSet::canInsert() const
{
    return active() && d_->permissions.insert;
}
bool ClientDataSet::canDelete() const
{
    return active() && d_->permissions.remove;
}
// open() leaves these as they are, while close() resets them.
void ClientDataSet::setPermissions(const Permissions& permissions)
{
    d_->permissions = permissions;
}

bool ClientDataSet::cellIsNull(int row, int field) const
{
    checkCell(row, field);
    return d_->rows.isNull(row, field);
}

// Uses the same readString() as Field::asString(), so a grid cell and a bound field show the same
// text. Null is tested first because readString() does not test for it.
std::string ClientDataSet::cellText(int row, int field) const
{
    checkCell(row, field);
    if (d_->rows.isNull(row, field)) {
        return {};
    }
    return readString(Cell{d_->fields[static_cast<size_t>(field)]->def(), row, field}, d_->rows, d_->formats);
}

void ClientDataSet::checkCell(int row, int field) const
{
    requireActive();
    if (field < 0 || field >= fieldCount()) {
        throw Error(ErrorKind::Platform, "List index out of bounds (" + std::to_string(field) + ")");
    }
    if (row < 0 || row >= recordCount()) {
        fail("Row " + std::to_string(row) + " out of range");
    }
}

// Ignores null and repeated observers. The table keeps a plain pointer and does not own it, so an
// observer must be removed before it is destroyed.
void ClientDataSet::addObserver(DataSetObserver* observer)
{
    if (observer != nullptr &&
        std::find(d_->observers.begin(), d_->observers.end(), observer) == d_->observers.end()) {
        d_->observers.push_back(observer);
    }
}

void ClientDataSet::removeObserver(DataSetObserver* observer)
{
    d_->observers.erase(std::remove(d_->observers.begin(), d_->observers.end(), observer),
                        d_->observers.end());
}

void ClientDataSet::notifyFieldChanged(Field& field)
{
    int row = d_->current;
    notify([&](DataSetObserver& o) { o.fieldChanged(*this, field, row); });
}

}  // namespace dvk::clientdata
