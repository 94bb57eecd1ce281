#pragma once
// Command documents as the desktop client writes them, and a demo database to send them to.
#include <gtest/gtest.h>

#include <string>

#include "TempStore.h"

namespace velquora::engine::testing {

struct InsertFields {
    std::string series = "1";
    std::string date = "15/3/2024";
    std::string customer = "3";
    std::string item = "5";
    std::string quantity = "2";
    std::string price = "12,5";
};

std::string generalParametersCommand(std::string_view user, std::string_view password);
std::string newRecordCommand(std::string_view user, std::string_view password);
std::string insertCommand(std::string_view user, std::string_view password, const InsertFields& fields);

class CommandTest : public ::testing::Test {
protected:
    dvk::testsupport::TempStore temp;
    Engine& engine() { return temp.engine(); }

    std::string insert(const InsertFields& fields, std::string_view user = "demo")
    {
        return engine().execute(insertCommand(user, dvk::testsupport::kDemoPassword, fields));
    }

    // Documents, lines and the series counters: what a refused command must leave alone.
    std::string writtenState() const
    {
        return std::to_string(temp.count("SELECT COUNT(*) FROM FINTRADE")) + "/" +
               std::to_string(temp.count("SELECT COUNT(*) FROM STORETRADELINES")) + "/" +
               std::to_string(temp.count("SELECT SUM(NEXTNUMBER) FROM DOCSERIES"));
    }
};

}  // namespace velquora::engine::testing
