// The SQLite store's own pieces: declared types, stored dates, opening files.
#include <gmock/gmock.h>

#include <sys/stat.h>

#include "TempDir.h"
#include "server/store/IsoTime.h"
#include "server/store/sqlite/DeclaredType.h"
#include "server/store/sqlite/SqliteStore.h"

namespace velquora::store::sqlite {
namespace {

TEST(DeclaredType, Kinds)
{
    struct Row {
        const char* declared;
        ColumnKind kind;
        int size;
    } rows[] = {
        {"INTEGER", ColumnKind::Int32, 0},
        {"integer", ColumnKind::Int32, 0},
        {"BIGINT", ColumnKind::Int64, 0},
        {"DOUBLE", ColumnKind::Double, 0},
        {"NUMERIC(12,2)", ColumnKind::Double, 0},
        {"VARCHAR(15)", ColumnKind::Text, 15},
        {"varchar(65)", ColumnKind::Text, 65},
        {"TEXT", ColumnKind::Text, 0},
        {"DATETIME", ColumnKind::DateTime, 0},
        {"DATE", ColumnKind::Date, 0},
        {"", ColumnKind::Unknown, 0},
        {"WHATEVER", ColumnKind::Unknown, 0},
        {"VARCHAR(99999999999)", ColumnKind::Text, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.declared);
        DeclaredType type = declaredType(row.declared);
        EXPECT_EQ(type.kind, row.kind);
        EXPECT_EQ(type.size, row.size);
    }
}

TEST(IsoTime, ReadsWhatItWritesAndRefusesTheRest)
{
    Timestamp t{2024, 2, 29, 14, 5, 9, 0};
    EXPECT_EQ(formatIso(t), "2024-02-29 14:05:09");
    EXPECT_EQ(parseIso(formatIso(t)), t);
    EXPECT_EQ(parseIso("2024-02-29"), (Timestamp{2024, 2, 29}));
    EXPECT_EQ(parseIso("2024-02-29T14:05"), (Timestamp{2024, 2, 29, 14, 5}));
    EXPECT_EQ(parseIso("2024-02-29 14:05:09.250"), (Timestamp{2024, 2, 29, 14, 5, 9, 250}));
    for (const char* bad :
         {"2023-02-29", "2024-13-01", "2024-1-01", "2024-01-01 25:00", "2024-01-01x", "abc", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parseIso(bad));
    }
}

TEST(SqliteStore, OpeningWithoutCreateNeedsAVelquoraDatabase)
{
    dvk::testsupport::TempDir dir;
    EXPECT_THROW(openSqliteStore(dir.file("missing.db"), {}), StoreError);
    {
        FILE* f = std::fopen(dir.file("garbage.db").c_str(), "w");
        std::fputs("this is not a database, just some text that is long enough to matter", f);
        std::fclose(f);
    }
    EXPECT_THROW(openSqliteStore(dir.file("garbage.db"), {}), StoreError);
}

TEST(SqliteStore, CreatesAPrivateFileAndItsFolder)
{
    dvk::testsupport::TempDir dir;
    const std::string path = dir.file("deeper/still/velquora.db");
    SqliteOptions options;
    options.create = true;
    auto created = openSqliteStore(path, options);
    EXPECT_FALSE(created->hasSchema());
    EXPECT_TRUE(created->createSchema({}));
    EXPECT_FALSE(created->createSchema({})) << "a second creation finds the tables";
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NO_THROW(openSqliteStore(path, {}));
}

}  // namespace
}  // namespace velquora::store::sqlite
