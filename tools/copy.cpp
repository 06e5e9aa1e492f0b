// tandemry-copy SOURCE TARGET: copies every row of a notebook, with its key, into another notebook
// that holds no rows. Each of SOURCE and TARGET is a notebook file or a PostgreSQL connection
// string. The copy is one transaction on the target: it lands whole or not at all.
//
// Keys: Detailed_list, Content_list and Score_table keep their integer primary keys; the rows of
// Users_table and parameter_talbe keep their order of entry, which the file holds in its rowid and
// the server in the hidden key column.
//
// A notebook with members shows a member's role only that member's rows, and the copy holds what
// the connecting role sees. Each row's owner goes along only from one notebook with members into
// another; into any other notebook it is left out, and into a notebook with members from any
// other the rows belong to the role that copies.
#include "data/catalogue.h"
#include "data/pg_session.h"
#include "data/schema.h"
#include "l10n/terminal.h"
#include "server_hints.h"
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using catalogue::kTables;
using catalogue::Table;

using Bytes = std::optional<std::string>; // a value's UTF-8 text, or NULL

// What tandemry-copy prints, in the locale's language (l10n/terminal.h).
struct Copy {
    TANDEMRY_TERMINAL_TEXTS(Copy)
};

struct Row {
    qint64 key = 0;
    std::vector<Bytes> values;
    Bytes owner; // the member role it belongs to, when the copy carries owners
};

// Rows travel in batches: few round trips to a server, bounded memory for any size of notebook.
constexpr int kBatchRows = 1000;

// A failure that ends the copy; its text is shown as it is.
struct Failure {
    QString message;
};

// The table's columns, its key, and with `owner` the hidden owner column.
QString columnList(const Table& table, const char* key, bool owner = false) {
    QStringList names;
    for (const catalogue::Column& column : table.columns)
        names << schema::name(column.name);
    names << schema::name(key);
    if (owner)
        names << schema::name(catalogue::kServerOwner);
    return names.join(QLatin1String(", "));
}

// Whether the copy of this table carries each row's owner.
bool carriesOwner(const Table& table, bool owners) {
    return owners && table.ownedByMembers;
}

// Strict UTF-8 as the server accepts it: no overlong form, no surrogate, nothing past U+10FFFF.
bool isUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        int length = 0;
        unsigned lowest = 0x80, highest = 0xBF; // the range of the byte after the first
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            lowest = c == 0xE0 ? 0xA0 : 0x80;
            highest = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            lowest = c == 0xF0 ? 0x90 : 0x80;
            highest = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (s.size() - i < static_cast<std::size_t>(length))
            return false;
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(s[i + k]);
            if (next < (k == 1 ? lowest : 0x80) || next > (k == 1 ? highest : 0xBF))
                return false;
        }
        i += length;
    }
    return true;
}

QString rowName(const Table& table, qint64 key) {
    return Copy::tr("the row with key %2 in %1").arg(QLatin1String(table.name)).arg(key);
}

// ---- the file ----

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

class File {
public:
    // Opens an existing file; it is outside input whichever side it is on, so it is opened
    // defensively and must hold the five tables as plain tables and nothing that runs by itself.
    File(const QString& path, bool writable) : m_path(path) {
        sqlite3* db = nullptr;
        const int flags = writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
        const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
        m_db.reset(db);
        if (rc != SQLITE_OK)
            fail(Copy::tr("cannot open %1: %2"));
        if (catalogue::distrustFileSchema(db) != SQLITE_OK)
            fail(Copy::tr("cannot open %1: %2"));
        sqlite3_busy_timeout(db, pg::Session::kLockWaitMs);
    }

    sqlite3* db() const { return m_db.get(); }

    // The engine's word on the last failure.
    QString reason() const { return l10n::sqliteReason(sqlite3_errmsg(m_db.get())); }

    // pattern: a translated text naming the file as %1 and the reason as %2.
    [[noreturn]] void fail(const QString& pattern) const { fail(pattern, reason()); }
    [[noreturn]] void fail(const QString& pattern, const QString& why) const {
        throw Failure{pattern.arg(m_path, why)};
    }

    Statement prepare(const QString& sql) const {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db(), sql.toUtf8().constData(), -1, &statement, nullptr) !=
            SQLITE_OK)
            fail(Copy::tr("cannot read %1: %2"));
        return Statement(statement);
    }

    void execute(const char* sql) const {
        if (sqlite3_exec(db(), sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(Copy::tr("cannot write to %1: %2"));
    }

    // The program's own checks (catalogue::notebookRefusal) and more: a copy has no use for any
    // view, and needs every table.
    void checkIsNotebook() const {
        const catalogue::FileSchema schema = catalogue::readFileSchema(db());
        if (!schema.error.isEmpty())
            fail(Copy::tr("cannot read %1: %2"),
                 l10n::sqliteReason(schema.error.toUtf8().constData()));
        if (!schema.objects.empty()) {
            // One whole sentence per kind of object, so that each language words it its own way.
            const catalogue::FileObject& object = schema.objects.front();
            const QString pattern =
                object.type == QLatin1String("table")
                    ? Copy::tr("%1 is not a notebook file: it holds the virtual table %2, which "
                               "no notebook has.")
                : object.type == QLatin1String("view")
                    ? Copy::tr("%1 is not a notebook file: it holds the view %2, which no "
                               "notebook has.")
                    : Copy::tr("%1 is not a notebook file: it holds the trigger %2, which no "
                               "notebook has.");
            throw Failure{pattern.arg(m_path, object.name)};
        }
        if (!schema.missing.isEmpty())
            throw Failure{Copy::tr("%1 is not a notebook file: it lacks the table %2.")
                              .arg(m_path, schema.missing.front())};
    }

private:
    QString m_path;
    std::unique_ptr<sqlite3, SqliteCloser> m_db;
};

// ---- the two sides ----

class Source {
public:
    virtual ~Source() = default;
    // A notebook with members: its rows have owners.
    virtual bool hasMembers() const { return false; }
    // What the copy says about the rows it could read, or nothing.
    virtual QString note() const { return {}; }
    virtual qint64 count(const Table& table) = 0;
    // Calls take() with the rows in the order of their keys, a batch at a time; with `owners`,
    // each row of a table owned by members comes with its owner.
    virtual void read(const Table& table, bool owners,
                      const std::function<void(std::vector<Row>&)>& take) = 0;
};

class Target {
public:
    virtual ~Target() = default;
    virtual bool hasMembers() const { return false; }
    // What the copy says about the rows it wrote when the source gave no owners, or nothing.
    virtual QString note() { return {}; }
    // With `owners`, the rows of a table owned by members keep their owner.
    virtual void insert(const Table& table, bool owners, const std::vector<Row>& rows) = 0;
    // Keys handed out after the copy are larger than maxKey, the largest key copied.
    virtual void finish(const Table& table, std::optional<qint64> maxKey) = 0;
    virtual void commit() = 0;
};

class FileSource : public Source {
public:
    explicit FileSource(const QString& path) : m_file(path, false) {
        m_file.checkIsNotebook();
        // One read transaction: the counts and the rows are of one moment.
        m_file.execute("BEGIN");
    }

    qint64 count(const Table& table) override {
        Statement statement =
            m_file.prepare(QStringLiteral("SELECT count(*) FROM %1").arg(table.name));
        if (sqlite3_step(statement.get()) != SQLITE_ROW)
            m_file.fail(Copy::tr("cannot read %1: %2"));
        return sqlite3_column_int64(statement.get(), 0);
    }

    void read(const Table& table, bool,
              const std::function<void(std::vector<Row>&)>& take) override {
        Statement statement =
            m_file.prepare(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                               .arg(columnList(table, table.fileKey()), QLatin1String(table.name),
                                    QLatin1String(table.fileKey())));
        sqlite3_stmt* s = statement.get();
        const int keyColumn = static_cast<int>(table.columns.size());
        std::vector<Row> rows;
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            Row row;
            if (sqlite3_column_type(s, keyColumn) != SQLITE_INTEGER)
                throw Failure{Copy::tr("a row of %1 has a key %2 that is not an integer.")
                                  .arg(QLatin1String(table.name), QLatin1String(table.fileKey()))};
            row.key = sqlite3_column_int64(s, keyColumn);
            for (int column = 0; column < keyColumn; ++column) {
                if (sqlite3_column_type(s, column) == SQLITE_NULL) {
                    row.values.emplace_back();
                    continue;
                }
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
                row.values.emplace_back(
                    std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(s, column))));
            }
            rows.push_back(std::move(row));
            if (rows.size() == kBatchRows) {
                take(rows);
                rows.clear();
            }
        }
        if (rc != SQLITE_DONE)
            m_file.fail(Copy::tr("cannot read %1: %2"));
        if (!rows.empty())
            take(rows);
    }

private:
    File m_file;
};

class FileTarget : public Target {
public:
    // created: the file was made by this copy, and goes again unless the copy commits.
    FileTarget(const QString& path, bool created) : m_path(path), m_created(created) {
        m_file.emplace(path, true);
        if (created) {
            m_file->execute("BEGIN IMMEDIATE");
            m_file->execute(schema::kCreateTables);
            return;
        }
        m_file->checkIsNotebook();
        // Taken before looking, so no row arrives between the look and the copy.
        m_file->execute("BEGIN IMMEDIATE");
        QStringList holding;
        for (const Table& table : kTables) {
            Statement statement =
                m_file->prepare(QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1)").arg(table.name));
            if (sqlite3_step(statement.get()) != SQLITE_ROW)
                m_file->fail(Copy::tr("cannot read %1: %2"));
            if (sqlite3_column_int(statement.get(), 0))
                holding << QLatin1String(table.name);
        }
        if (!holding.isEmpty())
            throw Failure{Copy::tr("%1 already holds rows (%2); a notebook is copied into an "
                                   "empty one only.")
                              .arg(path, holding.join(QLatin1String(", ")))};
    }

    ~FileTarget() override {
        if (!m_committed && m_created) {
            m_file.reset();
            ::unlink(QFile::encodeName(m_path).constData());
        }
    }

    void insert(const Table& table, bool, const std::vector<Row>& rows) override {
        QStringList marks;
        for (std::size_t i = 0; i <= table.columns.size(); ++i)
            marks << QStringLiteral("?");
        Statement statement =
            m_file->prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                .arg(QLatin1String(table.name), columnList(table, table.fileKey()),
                                     marks.join(QLatin1String(", "))));
        sqlite3_stmt* s = statement.get();
        for (const Row& row : rows) {
            sqlite3_reset(s);
            int parameter = 1;
            for (const Bytes& value : row.values) {
                if (value)
                    sqlite3_bind_text(s, parameter, value->data(), static_cast<int>(value->size()),
                                      SQLITE_STATIC);
                else
                    sqlite3_bind_null(s, parameter);
                ++parameter;
            }
            sqlite3_bind_int64(s, parameter, row.key);
            if (sqlite3_step(s) != SQLITE_DONE)
                throw Failure{Copy::tr("cannot write %1 to %2: %3")
                                  .arg(rowName(table, row.key), m_path, m_file->reason())};
        }
    }

    // AUTOINCREMENT keeps the largest key in sqlite_sequence as rows arrive.
    void finish(const Table&, std::optional<qint64>) override {}

    void commit() override {
        m_file->execute("COMMIT");
        m_committed = true;
    }

private:
    QString m_path;
    bool m_created;
    bool m_committed = false;
    std::optional<File> m_file;
};

// ---- the server ----

void openSession(pg::Session& session, const QString& conninfo) {
    try {
        session.open(conninfo);
    } catch (const pg::Error& e) {
        throw Failure{Copy::tr("cannot connect to the database server: %1")
                          .arg(tools::explained(conninfo, e))};
    }
}

// A role outside a notebook's members' group may read nothing of it: say who must be granted what.
void requireMembersGroup(pg::Session& session, const QString& conninfo,
                         const std::vector<catalogue::ServerRelation>& tables) {
    try {
        catalogue::requireMembersGroup(session, tables);
    } catch (const pg::Error& e) {
        throw Failure{tools::explained(conninfo, e)};
    }
}

QStringList missingTables(const std::vector<catalogue::ServerRelation>& relations) {
    QStringList missing;
    for (const catalogue::ServerRelation& relation : relations)
        if (relation.missing())
            missing << QLatin1String(relation.table->name);
    return missing;
}

QString currentRole(pg::Session& session) {
    return session.execute(QStringLiteral("SELECT current_user::text"))
        .text(0, 0)
        .value_or(QString());
}

qint64 toKey(std::string_view text) {
    qint64 key = 0;
    std::from_chars(text.data(), text.data() + text.size(), key);
    return key;
}

class PgSource : public Source {
public:
    explicit PgSource(const QString& conninfo) {
        openSession(m_session, conninfo);
        // One snapshot for the counts and the rows.
        m_session.execute(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
        const std::vector<catalogue::ServerRelation> tables =
            catalogue::readServerTables(m_session);
        const QStringList missing = missingTables(tables);
        if (!missing.isEmpty())
            throw Failure{Copy::tr("database %1 is not a notebook: it lacks the tables %2.")
                              .arg(m_session.databaseName(), missing.join(QLatin1String(", ")))};
        requireMembersGroup(m_session, conninfo, tables);
        m_members = catalogue::hasMembers(tables);
        if (m_members)
            m_note = (catalogue::seesOwnRowsOnly(tables)
                          ? Copy::tr("Database %1 is a notebook with members, and role %2 sees "
                                     "only its own rows there: the copy holds those rows and the "
                                     "parameters. The role that owns the tables sees every "
                                     "member's rows.\n")
                          : Copy::tr("Database %1 is a notebook with members, and role %2 sees "
                                     "every member's rows there: the copy holds all of them.\n"))
                         .arg(m_session.databaseName(), currentRole(m_session));
    }

    bool hasMembers() const override { return m_members; }
    QString note() const override { return m_note; }

    qint64 count(const Table& table) override {
        return toKey(m_session.execute(QStringLiteral("SELECT count(*) FROM %1").arg(table.name))
                         .bytes(0, 0));
    }

    void read(const Table& table, bool owners,
              const std::function<void(std::vector<Row>&)>& take) override {
        const bool owner = carriesOwner(table, owners);
        m_session.execute(
            QStringLiteral("DECLARE source_rows NO SCROLL CURSOR FOR SELECT %1 FROM %2 "
                           "ORDER BY %3")
                .arg(columnList(table, table.serverKey(), owner), QLatin1String(table.name),
                     QLatin1String(table.serverKey())));
        const int keyColumn = static_cast<int>(table.columns.size());
        for (;;) {
            const pg::Result batch =
                m_session.execute(QStringLiteral("FETCH %1 FROM source_rows").arg(kBatchRows));
            if (batch.rows() == 0)
                break;
            std::vector<Row> rows(static_cast<std::size_t>(batch.rows()));
            for (int r = 0; r < batch.rows(); ++r) {
                Row& row = rows[static_cast<std::size_t>(r)];
                row.key = toKey(batch.bytes(r, keyColumn));
                for (int column = 0; column < keyColumn; ++column) {
                    if (batch.isNull(r, column))
                        row.values.emplace_back();
                    else
                        row.values.emplace_back(std::string(batch.bytes(r, column)));
                }
                if (owner)
                    row.owner = std::string(batch.bytes(r, keyColumn + 1));
            }
            take(rows);
        }
        m_session.execute(QStringLiteral("CLOSE source_rows"));
    }

private:
    pg::Session m_session;
    bool m_members = false;
    QString m_note;
};

class PgTarget : public Target {
public:
    explicit PgTarget(const QString& conninfo) {
        openSession(m_session, conninfo);
        m_session.execute(QStringLiteral("BEGIN"));
        const std::vector<catalogue::ServerRelation> tables =
            catalogue::readServerTables(m_session);
        const QStringList missing = missingTables(tables);
        if (!missing.isEmpty())
            throw Failure{Copy::tr("database %1 lacks the tables %2; create a notebook's tables "
                                   "there with tandemry-newdb first.")
                              .arg(m_session.databaseName(), missing.join(QLatin1String(", ")))};
        requireMembersGroup(m_session, conninfo, tables);
        // A member could neither see whether the notebook is empty nor give rows keys that the
        // other members' rows do not hold already.
        m_members = catalogue::hasMembers(tables);
        if (m_members && catalogue::seesOwnRowsOnly(tables))
            throw Failure{Copy::tr("database %1 is a notebook with members, and role %2 sees only "
                                   "its own rows there; only the role that owns the tables copies "
                                   "into it.")
                              .arg(m_session.databaseName(), currentRole(m_session))};
        // Others may read meanwhile, but nobody adds a row between the look and the commit.
        QStringList names;
        for (const Table& table : kTables)
            names << QLatin1String(table.name);
        m_session.execute(
            QStringLiteral("LOCK TABLE %1 IN EXCLUSIVE MODE").arg(names.join(QLatin1String(", "))));
        // tandemry-newdb gives a notebook with members its parameter row, as a first start
        // would (members may not add one): while it is that row alone, the copy's take its place.
        m_madeParameterRow = m_members && holdsOnlyTheMadeParameterRow();
        QStringList holding;
        for (const Table& table : kTables)
            if (!(m_madeParameterRow && !table.ownedByMembers) &&
                m_session
                        .execute(QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1)").arg(table.name))
                        .bytes(0, 0) == "t")
                holding << QLatin1String(table.name);
        if (!holding.isEmpty())
            throw Failure{Copy::tr("database %1 already holds rows (%2); a notebook is copied "
                                   "into an empty one only.")
                              .arg(m_session.databaseName(), holding.join(QLatin1String(", ")))};
    }

    bool hasMembers() const override { return m_members; }
    QString note() override {
        if (!m_members)
            return {};
        return Copy::tr("The copied rows belong to role %1; tandemry-newdb --assign hands each "
                        "Tandemry user over to a member.\n")
            .arg(currentRole(m_session));
    }

    void insert(const Table& table, bool owners, const std::vector<Row>& rows) override {
        const bool owner = carriesOwner(table, owners);
        for (const Row& row : rows)
            for (const Bytes& value : row.values) {
                if (value && value->find('\0') != std::string::npos)
                    throw Failure{Copy::tr("%1 holds a NUL character (U+0000), which the "
                                           "database server cannot store.")
                                      .arg(rowName(table, row.key))};
                if (value && !isUtf8(*value))
                    throw Failure{Copy::tr("%1 holds bytes that are not UTF-8, which the "
                                           "database server cannot store.")
                                      .arg(rowName(table, row.key))};
            }
        if (m_madeParameterRow && !table.ownedByMembers && !rows.empty()) {
            m_session.execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table.name)));
            m_madeParameterRow = false;
        }
        // A savepoint keeps the transaction usable when the batch fails, so that the row the
        // server refuses can be found and named.
        m_session.execute(QStringLiteral("SAVEPOINT batch"));
        try {
            insertRows(table, owner, rows.data(), rows.size());
        } catch (const pg::Error& batchError) {
            m_session.execute(QStringLiteral("ROLLBACK TO SAVEPOINT batch"));
            for (const Row& row : rows) {
                try {
                    insertRows(table, owner, &row, 1);
                } catch (const pg::Error& e) {
                    throw Failure{Copy::tr("the database server cannot store %1: %2")
                                      .arg(rowName(table, row.key), e.message())};
                }
            }
            throw Failure{Copy::tr("the database server cannot store the rows of %1: %2")
                              .arg(QLatin1String(table.name), batchError.message())};
        }
        m_session.execute(QStringLiteral("RELEASE SAVEPOINT batch"));
    }

    void finish(const Table& table, std::optional<qint64> maxKey) override {
        // An identity's sequence starts at 1 and never goes below it.
        if (!maxKey || *maxKey < 1)
            return;
        m_session.execute(QStringLiteral("SELECT setval(pg_get_serial_sequence($1, $2), $3)"),
                          {QString::fromLatin1(table.folded),
                           QString::fromLatin1(table.serverKey()).toLower(),
                           QString::number(*maxKey)});
    }

    void commit() override { m_session.execute(QStringLiteral("COMMIT")); }

private:
    void insertRows(const Table& table, bool owner, const Row* rows, std::size_t count) {
        QStringList tuples;
        std::vector<pg::Value> values;
        const std::size_t width = table.columns.size() + (owner ? 2 : 1);
        values.reserve(count * width);
        for (std::size_t r = 0; r < count; ++r) {
            QStringList marks;
            for (std::size_t c = 0; c < width; ++c)
                marks << QStringLiteral("$%1").arg(r * width + c + 1);
            tuples << QLatin1Char('(') + marks.join(QLatin1String(", ")) + QLatin1Char(')');
            for (const Bytes& value : rows[r].values)
                values.emplace_back(value
                                        ? std::optional<QString>(QString::fromUtf8(
                                              value->data(), static_cast<qsizetype>(value->size())))
                                        : std::nullopt);
            values.emplace_back(QString::number(rows[r].key));
            if (owner)
                values.emplace_back(QString::fromUtf8(rows[r].owner.value_or(std::string())));
        }
        // OVERRIDING SYSTEM VALUE lets the hidden key, which is always generated otherwise, take
        // the copied one.
        m_session.execute(QStringLiteral("INSERT INTO %1 (%2) OVERRIDING SYSTEM VALUE VALUES %3")
                              .arg(QLatin1String(table.name),
                                   columnList(table, table.serverKey(), owner),
                                   tuples.join(QLatin1String(", "))),
                          values);
    }

    bool holdsOnlyTheMadeParameterRow() {
        QStringList same;
        std::vector<pg::Value> values;
        for (const schema::params::Default& column : schema::params::kDefaults) {
            values.emplace_back(QString::fromUtf8(column.value));
            same << QStringLiteral("%1 IS NOT DISTINCT FROM $%2")
                        .arg(QLatin1String(column.column))
                        .arg(values.size());
        }
        return m_session
                   .execute(QStringLiteral("SELECT count(*) = 1 AND bool_and(%1) FROM %2")
                                .arg(same.join(QLatin1String(" AND ")),
                                     QLatin1String(schema::params::table)),
                            values)
                   .bytes(0, 0) == "t";
    }

    pg::Session m_session;
    bool m_members = false;
    bool m_madeParameterRow = false;
};

// ---- the copy ----

bool isServer(const QString& argument) {
    // An existing file is a file whatever its name looks like.
    return pg::isConnectionString(argument) && !QFileInfo::exists(argument);
}

// A notebook file that does not exist yet is made as tandemry-newdb makes one, by this copy: O_EXCL
// so that a file that appears meanwhile is not overwritten, 0600 to keep it to its owner.
std::unique_ptr<Target> openFileTarget(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        try {
            return std::make_unique<FileTarget>(path, true);
        } catch (...) {
            ::unlink(name.constData());
            throw;
        }
    }
    const int error = errno;
    if (error != EEXIST)
        throw Failure{Copy::tr("cannot create %1: %2")
                          .arg(path, QString::fromLocal8Bit(std::strerror(error)))};
    return std::make_unique<FileTarget>(path, false);
}

int copy(const QString& sourceName, const QString& targetName) {
    for (const QString& name : {sourceName, targetName})
        if (isServer(name) && pg::carriesPassword(name)) {
            l10n::print(
                Copy::tr("tandemry-copy: the connection string holds a password; keep it in "
                         "~/.pgpass or a service file instead. Nothing was changed.\n"),
                stderr);
            return 2;
        }
    const bool progress = ::isatty(STDERR_FILENO) == 1;
    try {
        std::unique_ptr<Source> source;
        if (isServer(sourceName))
            source = std::make_unique<PgSource>(sourceName);
        else
            source = std::make_unique<FileSource>(sourceName);
        std::unique_ptr<Target> target;
        if (isServer(targetName))
            target = std::make_unique<PgTarget>(targetName);
        else
            target = openFileTarget(targetName);

        // Owners go along only where both sides have them.
        const bool owners = source->hasMembers() && target->hasMembers();
        QStringList summary;
        qint64 all = 0;
        for (const Table& table : kTables) {
            const qint64 total = source->count(table);
            qint64 done = 0;
            std::optional<qint64> maxKey;
            source->read(table, owners, [&](std::vector<Row>& rows) {
                target->insert(table, owners, rows);
                done += static_cast<qint64>(rows.size());
                maxKey = rows.back().key; // rows come in the order of their keys
                if (progress)
                    std::fprintf(stderr, "\r%s %lld/%lld", table.name, static_cast<long long>(done),
                                 static_cast<long long>(total));
            });
            target->finish(table, maxKey);
            if (progress)
                std::fprintf(stderr, "\r%s %lld/%lld\n", table.name, static_cast<long long>(done),
                             static_cast<long long>(total));
            summary << QStringLiteral("%1 %2").arg(QLatin1String(table.name)).arg(done);
            all += done;
        }
        const QString targetNote = owners ? QString() : target->note();
        target->commit();
        l10n::print(Copy::tr("Rows copied: %1 (%2).\n")
                        .arg(all)
                        .arg(summary.join(Copy::tr(", ", "between the tables' counts"))),
                    stdout);
        l10n::print(source->note() + targetNote, stdout);
        return 0;
    } catch (const Failure& failure) {
        if (progress)
            std::fputc('\n', stderr);
        l10n::print(Copy::tr("tandemry-copy: %1\nNothing was changed.\n").arg(failure.message),
                    stderr);
    } catch (const pg::Error& e) {
        if (progress)
            std::fputc('\n', stderr);
        l10n::print(Copy::tr("tandemry-copy: the database server reported an error: %1\n"
                             "Nothing was changed.\n")
                        .arg(e.message()),
                    stderr);
    }
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    // Before any failure is described: strerror and libpq speak the locale's language too.
    l10n::useLocaleLanguage();
    const bool help =
        argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0);
    if (argc != 3 || help) {
        l10n::print(
            Copy::tr("Usage: tandemry-copy SOURCE TARGET\n"
                     "Copies every row of the notebook SOURCE, with its key, into the notebook\n"
                     "TARGET. Each of SOURCE and TARGET is a notebook file or a PostgreSQL\n"
                     "connection string (postgresql://..., postgres://... or key/value pairs\n"
                     "such as \"service=team\", read as libpq reads them; the password goes in\n"
                     "~/.pgpass or a service file, never on the command line).\n"
                     "TARGET must hold no rows; a TARGET file that does not exist is created\n"
                     "as tandemry-newdb creates one.\n"
                     "The copy is one transaction on TARGET: all of it is copied, or nothing\n"
                     "changes.\n"),
            help ? stdout : stderr);
        return help ? 0 : 2;
    }
    return copy(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
}
