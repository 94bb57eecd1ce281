#include "dvk/transport/Settings.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using Environment = std::map<std::string, std::string, std::less<>>;

dvk::transport::Settings settingsOf(const Environment& environment)
{
    return dvk::transport::settingsFrom([&](std::string_view name) -> std::optional<std::string> {
        const auto it = environment.find(name);
        if (it == environment.end()) {
            return std::nullopt;
        }
        return it->second;
    });
}

TEST(Settings, DatabasePathFollowsTheSettingThenTheDataHomeThenHome)
{
    struct Row {
        const char* name;
        Environment environment;
        std::string database;
    };
    const Row rows[] = {
        {"DVK_DATABASE wins",
         {{"DVK_DATABASE", "/tmp/x.db"}, {"XDG_DATA_HOME", "/d"}, {"HOME", "/h"}},
         "/tmp/x.db"},
        {"the data home", {{"XDG_DATA_HOME", "/d"}, {"HOME", "/h"}}, "/d/velquora/velquora.db"},
        {"an empty DVK_DATABASE counts as unset",
         {{"DVK_DATABASE", ""}, {"XDG_DATA_HOME", "/d"}},
         "/d/velquora/velquora.db"},
        {"home when the data home is unset", {{"HOME", "/h"}}, "/h/.local/share/velquora/velquora.db"},
        {"home when the data home is empty",
         {{"XDG_DATA_HOME", ""}, {"HOME", "/h"}},
         "/h/.local/share/velquora/velquora.db"},
        {"a relative data home is invalid and ignored",
         {{"XDG_DATA_HOME", "data"}, {"HOME", "/h"}},
         "/h/.local/share/velquora/velquora.db"},
        {"nowhere to put it", {}, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(settingsOf(row.environment).database, row.database);
    }
}

TEST(Settings, AnEmptyServerSettingMeansTheEmbeddedEngine)
{
    EXPECT_EQ(settingsOf({}).server, "");
    EXPECT_EQ(settingsOf({{"DVK_SERVER", ""}}).server, "");
    EXPECT_EQ(settingsOf({{"DVK_SERVER", "https://vq:8444"}}).server, "https://vq:8444");
}

}  // namespace
