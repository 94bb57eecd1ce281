#pragma once
// A CSV file of customers or items turned into records for the store, with every problem
// found on the way: the file's syntax and encoding, its header, each field's rules, and
// codes that come twice.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "server/store/MasterData.h"

namespace velquora::vlqserver {

enum class FileEncoding { Utf8, Windows1253 };

struct CsvOptions {
    FileEncoding encoding = FileEncoding::Utf8;
    char decimalSeparator = '.';  // of the prices
};

struct ImportProblem {
    std::size_t line = 0;
    std::string column;
    std::string reason;
};

template <class Batch>
struct CsvTable {
    Batch batch;
    std::vector<ImportProblem> problems;  // in the order of the file; nothing may be written unless empty
};

// The header names CODE and NAME, and any of AFM, CITY, PHONE, in any order and case.
CsvTable<store::CustomerImport> readCustomers(std::string_view bytes, const CsvOptions& options);
// The header names CODE and DESCRIPTION, and any of MUNIT, WHSPRICE, RTLPRICE.
CsvTable<store::ItemImport> readItems(std::string_view bytes, const CsvOptions& options);

}  // namespace velquora::vlqserver
