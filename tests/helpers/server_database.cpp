// The server's half of TempDatabase, on the test program's private PostgreSQL cluster.
#include "helpers/server_database.h"
#include "data/catalogue.h"
#include "data/pg_session.h"
#include "data/schema.h"
#include "helpers/pg_cluster.h"
#include <stdexcept>

namespace support {

namespace {

class OnCluster final : public ServerDatabase {
public:
    OnCluster() {
        tests::PgCluster& cluster = tests::pgCluster();
        m_conninfo = cluster.conninfo(cluster.createDatabase());
        m_session = std::make_unique<pg::Session>();
        m_session->open(m_conninfo);
        m_session->executeScript(schema::kCreateTablesPostgres);
    }

    QString conninfo() const override { return m_conninfo; }

    void exec(const QString& sql) const override {
        try {
            m_session->executeScript(sql.toUtf8().constData());
        } catch (const pg::Error& e) {
            throw std::runtime_error("SQL failed: " + e.message().toStdString() + " in " +
                                     sql.toStdString());
        }
        followGivenKeys();
    }

    QString query(const QString& sql) const override {
        try {
            return tests::firstColumn(*m_session, sql);
        } catch (const pg::Error& e) {
            throw std::runtime_error("bad query: " + e.message().toStdString() + " in " +
                                     sql.toStdString());
        }
    }

private:
    // Keys a statement gave rows itself are skipped by the keys handed out later, as the file's
    // AUTOINCREMENT does.
    void followGivenKeys() const {
        for (const catalogue::Table& t : catalogue::kTables) {
            if (t.hasHiddenKey())
                continue;
            const QString table = QString::fromLatin1(t.folded);
            const QString key = QString::fromLatin1(t.key).toLower();
            try {
                m_session->execute(
                    QStringLiteral("SELECT setval(pg_get_serial_sequence($1, $2), "
                                   "coalesce((SELECT max(%2) FROM %1), 0) + 1, false)")
                        .arg(table, key),
                    {table, key});
            } catch (const pg::Error&) {
                // The test dropped or replaced the table: nothing to follow.
            }
        }
    }

    QString m_conninfo;
    std::unique_ptr<pg::Session> m_session; // the other program, on the server
};

} // namespace

std::unique_ptr<ServerDatabase> newServerDatabase() {
    return std::make_unique<OnCluster>();
}

} // namespace support
