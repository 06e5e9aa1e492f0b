/*
 * Makes a throwaway notebook by running tandemry-newdb on a temporary folder and gives tests
 * direct SQL access to its file. exec and query each open a connection for a single call, so none
 * stays open between calls.
 */
#include "support.h"
#include <QProcess>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdexcept>

namespace support {

TempDatabase::TempDatabase() {
    if (!m_dir.isValid())
        throw std::runtime_error("no temporary folder");
    const int rc = QProcess::execute(QStringLiteral(TANDEMRY_NEWDB), {m_dir.path()});
    // execute waits for the tool and returns a negative number if it crashed or could not start,
    // so this covers those cases too.
    if (rc != 0)
        throw std::runtime_error("tandemry-newdb failed");
}

QString TempDatabase::file() const {
    return m_dir.filePath(QStringLiteral("Book_library.mdb"));
}

namespace {
struct Db {
    sqlite3* db = nullptr;
    explicit Db(const QString& file) {
        // Without SQLITE_OPEN_CREATE, a missing file is an error instead of a new empty database.
        if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
            SQLITE_OK)
            throw std::runtime_error("cannot open test database");
        // Waits up to five seconds for a lock held by another connection, such as the program's
        // own.
        sqlite3_busy_timeout(db, 5000);
    }
    ~Db() { sqlite3_close(db); }
};
} // namespace

void TempDatabase::exec(const QString& sql) const {
    Db d(file());
    char* error = nullptr;
    if (sqlite3_exec(d.db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error("SQL failed: " + message + " in " + sql.toStdString());
    }
}

QString TempDatabase::query(const QString& sql) const {
    Db d(file());
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(d.db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
        throw std::runtime_error("bad query: " + sql.toStdString());
    QStringList out;
    while (sqlite3_step(st) == SQLITE_ROW) {
        if (sqlite3_column_type(st, 0) == SQLITE_NULL)
            out << QStringLiteral("NULL");
        else
            out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }
    // Must come before d is destroyed, as sqlite3_close refuses a connection that still has open
    // statements.
    sqlite3_finalize(st);
    return out.join(QLatin1Char('|'));
}

} // namespace support
