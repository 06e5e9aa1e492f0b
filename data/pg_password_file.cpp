/*
 * Works out which password file applies to a connection string and whether its permissions make
 * libpq ignore it.
 */
#include "data/pg_password_file.h"
#include "data/pg_options.h"
#include <QDir>
#include <QFile>
#include <cstring>
#include <libpq-fe.h>
#include <sys/stat.h>

namespace pg {

QString passwordFile(const QString& conninfo) {
    // A string that does not parse gives null options, and the search goes on to the environment.
    const Options options(PQconninfoParse(conninfo.toUtf8().constData(), nullptr));
    for (const PQconninfoOption* o = options.get(); o && o->keyword; ++o)
        if (std::strcmp(o->keyword, "passfile") == 0 && o->val && *o->val)
            return QString::fromUtf8(o->val);
    if (const QString file = qEnvironmentVariable("PGPASSFILE"); !file.isEmpty())
        return file;
    return QDir::homePath() + QStringLiteral("/.pgpass");
}

std::optional<unsigned> passedOverPasswordFileMode(const QString& file) {
    struct stat st {};
    if (::stat(QFile::encodeName(file).constData(), &st) != 0 || !S_ISREG(st.st_mode) ||
        (st.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return std::nullopt;
    // Drops the file type: 0100644 becomes 0644, while 0100600 returned nothing above.
    return static_cast<unsigned>(st.st_mode & 07777);
}

} // namespace pg
