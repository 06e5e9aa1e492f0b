// The catalogue of the tables against the file engine: the CREATE TABLE texts agree with it, and
// the checks a notebook file must pass find what they look for on real files.
#include "data/catalogue.h"
#include "data/schema.h"
#include "helpers/support.h"
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// A database that closes itself; every statement of a set-up must succeed.
class Db {
public:
    explicit Db(const QString& file) {
        EXPECT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &m_db), SQLITE_OK);
    }
    ~Db() { sqlite3_close(m_db); }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    sqlite3* get() const { return m_db; }
    void exec(const char* sql) const {
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(m_db, sql, nullptr, nullptr, &error), SQLITE_OK) << error << sql;
        sqlite3_free(error);
    }
    // Every row of a query, its columns joined by " ", the rows by "|".
    QString rows(const QString& sql) const {
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &st, nullptr), SQLITE_OK)
            << sql.toStdString();
        QStringList rows;
        while (sqlite3_step(st) == SQLITE_ROW) {
            QStringList row;
            for (int c = 0; c < sqlite3_column_count(st); ++c)
                row << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)));
            rows << row.join(QLatin1Char(' '));
        }
        sqlite3_finalize(st);
        return rows.join(QLatin1Char('|'));
    }

private:
    sqlite3* m_db = nullptr;
};

QString typeName(catalogue::Type type) {
    return type == catalogue::Type::Text ? QStringLiteral("TEXT") : QStringLiteral("INTEGER");
}

QStringList tableNames() {
    QStringList names;
    for (const catalogue::Table& table : catalogue::kTables)
        names << QLatin1String(table.name);
    return names;
}

class CatalogueFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        file = folder.filePath(QStringLiteral("Book_library.mdb"));
    }
    // A notebook as tandemry-newdb creates it, then whatever sql does.
    void makeNotebook(const char* sql = "") const {
        Db db(file);
        db.exec(schema::kCreateTables);
        db.exec(sql);
    }
    catalogue::FileSchema read() const {
        Db db(file);
        return catalogue::readFileSchema(db.get());
    }

    QTemporaryDir folder;
    QString file;
};

TEST(Catalogue, NamesTheFiveTablesOnceEachWithTheirFoldedNames) {
    QStringList seen;
    for (const catalogue::Table& table : catalogue::kTables) {
        const QString name = QLatin1String(table.name);
        EXPECT_FALSE(seen.contains(name.toLower())) << table.name;
        seen << name.toLower();
        EXPECT_EQ(QLatin1String(table.folded), name.toLower()) << table.name;
        EXPECT_FALSE(table.columns.empty()) << table.name;
        for (const catalogue::Column& column : table.columns) {
            EXPECT_STRNE(column.name, catalogue::kServerRowKey);
            if (table.key) {
                EXPECT_STRNE(column.name, table.key);
            }
        }
    }
    EXPECT_EQ(seen.size(), 5);
    EXPECT_EQ(tableNames(), QStringList({"Users_table", "parameter_talbe", "Detailed_list",
                                         "Content_list", "Score_table"}));
}

TEST(Catalogue, ATableIsKnownByItsOwnKeyOrElseByTheRowidOrTheHiddenKey) {
    for (const catalogue::Table& table : catalogue::kTables) {
        if (table.hasHiddenKey()) {
            EXPECT_STREQ(table.fileKey(), "rowid");
            EXPECT_STREQ(table.serverKey(), catalogue::kServerRowKey);
        } else {
            EXPECT_STREQ(table.fileKey(), table.key);
            EXPECT_STREQ(table.serverKey(), table.key);
        }
    }
    static_assert(catalogue::kTables[0].hasHiddenKey() && !catalogue::kTables[2].hasHiddenKey());
}

// The text stays as it is, since a file keeps the text it was created with: it has to agree with
// the catalogue, column by column, with the same keys.
TEST_F(CatalogueFile, TheFilesCreateTextsAgreeWithTheCatalogue) {
    makeNotebook();
    Db db(file);
    EXPECT_EQ(db.rows(QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'table' AND "
                                     "name <> 'sqlite_sequence' ORDER BY rowid")),
              tableNames().join(QLatin1Char('|')));
    for (const catalogue::Table& table : catalogue::kTables) {
        SCOPED_TRACE(table.name);
        QStringList expected;
        if (table.key)
            expected << QStringLiteral("%1 INTEGER 1").arg(QLatin1String(table.key));
        for (const catalogue::Column& column : table.columns)
            expected << QStringLiteral("%1 %2 0").arg(QLatin1String(column.name),
                                                      typeName(column.type));
        EXPECT_EQ(db.rows(QStringLiteral("SELECT name, type, pk FROM pragma_table_info('%1')")
                              .arg(QLatin1String(table.name))),
                  expected.join(QLatin1Char('|')));
        // Its own key stands for the rowid and is never handed out twice.
        if (table.key) {
            EXPECT_TRUE(db.rows(QStringLiteral("SELECT sql FROM sqlite_schema WHERE name = '%1'")
                                    .arg(QLatin1String(table.name)))
                            .contains(QStringLiteral("%1 INTEGER PRIMARY KEY AUTOINCREMENT")
                                          .arg(QLatin1String(table.key))));
        }
    }
}

TEST_F(CatalogueFile, ANewNotebookPassesEveryCheck) {
    makeNotebook();
    const catalogue::FileSchema schema = read();
    EXPECT_EQ(schema.error, QString());
    EXPECT_FALSE(schema.empty);
    EXPECT_TRUE(schema.objects.empty());
    EXPECT_EQ(schema.missing, QStringList());
    EXPECT_EQ(catalogue::notebookRefusal(schema), QString());
}

TEST_F(CatalogueFile, AnEmptyFileHoldsNoTableAndIsRefused) {
    QFile empty(file);
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    const catalogue::FileSchema schema = read();
    EXPECT_TRUE(schema.empty);
    EXPECT_EQ(schema.missing, tableNames());
    EXPECT_EQ(catalogue::notebookRefusal(schema), QStringLiteral("file is empty"));
}

TEST(CatalogueMemory, ADatabaseInMemoryIsNoEmptyFile) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    const catalogue::FileSchema schema = catalogue::readFileSchema(db);
    sqlite3_close(db);
    EXPECT_FALSE(schema.empty);
    EXPECT_EQ(schema.missing, tableNames());
    EXPECT_EQ(catalogue::notebookRefusal(schema), QString());
}

TEST_F(CatalogueFile, AFileThatIsNoDatabaseGivesTheEnginesMessage) {
    QFile text(file);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(QByteArray(4096, 'x'));
    text.close();
    const catalogue::FileSchema schema = read();
    EXPECT_EQ(schema.error, QStringLiteral("file is not a database"));
    EXPECT_EQ(catalogue::notebookRefusal(schema), schema.error);
}

// Names compare in any case of their ASCII letters, as the engine's own do.
TEST_F(CatalogueFile, ATableNamedInAnotherCaseIsTheTable) {
    makeNotebook("DROP TABLE Users_table; CREATE TABLE USERS_TABLE (user_name, user_pwd)");
    const catalogue::FileSchema schema = read();
    EXPECT_TRUE(schema.objects.empty());
    EXPECT_EQ(schema.missing, QStringList());
}

// Views, triggers and whatever stands under a table's name come in the schema's order; what would
// run code where the program reads or writes is marked, and the first of those is the refusal.
TEST_F(CatalogueFile, FindsWhatWouldRunCodeInTheSchemasOrder) {
    makeNotebook("CREATE VIEW persons AS SELECT * FROM Detailed_list;"
                 "DROP TABLE Users_table; CREATE VIEW users_TABLE AS SELECT 'a' AS user_name;"
                 "CREATE TRIGGER t AFTER INSERT ON Score_table BEGIN SELECT 1; END;"
                 "DROP TABLE Content_list; CREATE VIRTUAL TABLE Content_list USING "
                 "fts5(auto_title, auto_content, user_name, project_name);"
                 "DROP TABLE Score_table; CREATE INDEX score_table ON Detailed_list (user_name);"
                 "CREATE INDEX by_title ON Detailed_list (project_name)");
    const catalogue::FileSchema schema = read();
    QStringList found;
    for (const catalogue::FileObject& object : schema.objects)
        found << QStringLiteral("%1 %2 %3")
                     .arg(object.type, object.name,
                          object.runsCode ? QStringLiteral("runs code") : QStringLiteral("inert"));
    // The trigger went with its table.
    EXPECT_EQ(found, QStringList({"view persons inert", "view users_TABLE runs code",
                                  "table Content_list runs code", "index score_table runs code"}));
    EXPECT_EQ(schema.missing, QStringList({"Users_table", "Content_list", "Score_table"}));
    EXPECT_EQ(catalogue::notebookRefusal(schema),
              QStringLiteral("a notebook may not hold the view users_TABLE"));
}

TEST_F(CatalogueFile, AnyTriggerRunsCode) {
    makeNotebook("CREATE TABLE other (a); CREATE TRIGGER t AFTER INSERT ON other BEGIN SELECT 1; "
                 "END; CREATE VIEW persons AS SELECT * FROM Detailed_list");
    const catalogue::FileSchema schema = read();
    ASSERT_EQ(schema.objects.size(), 2u);
    EXPECT_EQ(schema.objects[0].type, QStringLiteral("trigger"));
    EXPECT_TRUE(schema.objects[0].runsCode);
    EXPECT_FALSE(schema.objects[1].runsCode);
    EXPECT_EQ(catalogue::notebookRefusal(schema),
              QStringLiteral("a notebook may not hold the trigger t"));
}

// Only what would run code refuses a file: a table missing, or a view the program never names,
// is none of the checks' business.
TEST_F(CatalogueFile, AMissingTableOrAnUnnamedViewIsNoRefusal) {
    makeNotebook("DROP TABLE parameter_talbe; CREATE VIEW persons AS SELECT * FROM Detailed_list");
    const catalogue::FileSchema schema = read();
    EXPECT_EQ(schema.missing, QStringList({"parameter_talbe"}));
    EXPECT_EQ(schema.objects.size(), 1u);
    EXPECT_EQ(catalogue::notebookRefusal(schema), QString());
}

TEST(CatalogueFileSettings, AnUntrustedFileGetsTheEnginesDefences) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    EXPECT_EQ(catalogue::distrustFileSchema(db), SQLITE_OK);
    int defensive = 0, trusted = 1;
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, -1, &trusted);
    sqlite3_close(db);
    EXPECT_EQ(defensive, 1);
    EXPECT_EQ(trusted, 0);
}

} // namespace
