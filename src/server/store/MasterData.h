#pragma once
// The administrator's view of a database: companies, series, customers, items and users,
// written and read in bulk. Only vlqserver's subcommands use it; nothing on the network
// reaches it. The records are checked by the caller (engine/MasterRecords.h) before they
// come here; the store enforces only what the schema does.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/store/Store.h"

namespace velquora::store {

// An import brings a CODE column and the columns it names; a stored record whose code
// comes again keeps its values for the columns the import does not bring.
struct CustomerImport {
    std::vector<DemoCustomer> rows;
    bool taxId = true, city = true, phone = true;
};
struct ItemImport {
    std::vector<DemoItem> rows;
    bool unit = true, wholesalePrice = true, retailPrice = true;
};

struct ImportSummary {
    std::size_t added = 0;
    std::size_t updated = 0;
};

struct SeriesEntry {
    int32_t id = 0;
    std::string code, description;
    bool sales = false;  // listed by the client's series query
    int64_t nextNumber = 1;
};

struct UserEntry {
    std::string name;
    int32_t companyId = 0;
    bool disabled = false;
};

// One line of a sales document, with the codes of what it refers to.
struct DocumentLine {
    std::string seriesCode;
    int32_t number = 0;
    std::string tradeCode;
    Timestamp date;
    std::string customerCode, itemCode;
    double quantity = 0, price = 0, lineValue = 0;
    std::string userName;
};

// Inclusive bounds on the document date; either may be absent.
struct DateRange {
    std::optional<Timestamp> from, to;
};

class MasterData {
public:
    virtual ~MasterData() = default;

    virtual std::vector<Company> companies() = 0;
    virtual std::optional<Company> findCompany(int32_t id) = 0;
    // The new company's id. Throws StoreError when the code is taken.
    virtual int32_t addCompany(const Company& company) = 0;

    virtual std::vector<SeriesEntry> series(int32_t companyId) = 0;
    // Creates the company's sales document type first when it has none. The new series' id;
    // throws StoreError when the company has the code already.
    virtual int32_t addSeries(int32_t companyId, const DemoSeries& series) = 0;

    // Inserts new codes and updates known ones in one transaction; with write false, only
    // counts what it would do.
    virtual ImportSummary importCustomers(int32_t companyId, const CustomerImport& batch, bool write) = 0;
    virtual ImportSummary importItems(int32_t companyId, const ItemImport& batch, bool write) = 0;

    // In the order they were added.
    virtual void exportCustomers(int32_t companyId, const std::function<void(const DemoCustomer&)>& row) = 0;
    virtual void exportItems(int32_t companyId, const std::function<void(const DemoItem&)>& row) = 0;
    // By date, then in the order they were written.
    virtual void exportDocuments(int32_t companyId, const DateRange& dates,
                                 const std::function<void(const DocumentLine&)>& row) = 0;

    // All users, or one company's.
    virtual std::vector<UserEntry> users(std::optional<int32_t> companyId) = 0;
    // False when there is no such user.
    virtual bool setUserDisabled(std::string_view name, bool disabled) = 0;
    // Documents keep the name they were written with. False when there is no such user.
    virtual bool removeUser(std::string_view name) = 0;
};

}  // namespace velquora::store
