#pragma once
// A new notebook and the program's own connection to it, for the tests of the data layer.
#include "data/connection.h"
#include "data/recordset.h"
#include "helpers/support.h"
#include <QStringList>
#include <gtest/gtest.h>

namespace support {

// A notebook on the engine of the test's parameter, and the program's connection to it. A test
// program instantiates its suites with Engine::SQLite and Engine::PostgreSQL, naming each
// instantiation after its engine.
class DataTest : public ::testing::TestWithParam<Engine> {
protected:
    TempDatabase db{GetParam()};
    Connection connection;
    void SetUp() override { connection.Open(db.notebook()); }
    bool onServer() const { return GetParam() == Engine::PostgreSQL; }
    // How many tables named Users_table the database holds.
    QString usersTables() const {
        return db.query(onServer()
                            ? "SELECT count(*) FROM pg_class WHERE relname = 'users_table'"
                            : "SELECT count(*) FROM sqlite_master WHERE name = 'Users_table'");
    }

    // Column `field` of every row from the first, "NULL" for NULL.
    static QString scan(Recordset& rs, const char* field) {
        QStringList out;
        if (rs.BOF())
            return {};
        for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext())
            out << rs.GetCollect(QString::fromLatin1(field)).value_or(QStringLiteral("NULL"));
        return out.join(QLatin1Char(','));
    }
};

} // namespace support
