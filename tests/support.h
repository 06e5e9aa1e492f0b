#pragma once
// Shared fixtures: a fresh database in a temporary folder.
#include <QString>
#include <QTemporaryDir>

namespace support {

// A new folder holding a new, empty Book_library.mdb made by tandemry-newdb.
class TempDatabase {
public:
    TempDatabase();
    QString folder() const { return m_dir.path(); }
    QString file() const;
    // Runs SQL directly on the file (outside the program's connection) for setting up and checking.
    void exec(const QString& sql) const;
    // The first column of every row of a query, as text ("NULL" for NULL), joined by "|".
    QString query(const QString& sql) const;

private:
    QTemporaryDir m_dir;
};

} // namespace support

#include <ostream>
// Readable QString values in test failures.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
