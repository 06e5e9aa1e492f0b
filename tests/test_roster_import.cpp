// Writing a roster's persons into the notebook: stored as the workspace stores what is typed,
// in batches, all or nothing (a cancel, a failure, a lost server), at a bounded number of round
// trips on a server, and as the importing member's own rows in a notebook with members.
#include "data/pg_engine.h"
#include "data/recordset.h"
#include "data/schema.h"
#include "data/sqlite_engine.h"
#include "evaluation/pinyin.h"
#include "helpers/fault_proxy.h"
#include "helpers/pg_cluster.h"
#include "helpers/workspace_fixture.h"
#include "roster/roster_import.h"
#include "workspace/person_rows.h"
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdexcept>

namespace {

using roster::ExistingNumbers;
using roster::ImportCancelled;
using roster::ImportCounts;
using roster::ImportPersons;
using roster::RosterPerson;
using support::Engine;
using support::takeBoxes;

const QString kUser = QStringLiteral("王老师");

// `count` persons numbered R00001, R00002, ... with a detail for each of `titles` titles, every
// fifth of them left empty; `refused` (1-based) gets the detail "refused" under its first title.
struct Roster {
    QStringList titles;
    std::vector<RosterPerson> persons;
};
Roster makeRoster(int count, int titles, int refused = 0) {
    static const QStringList names = {QStringLiteral("张三"), QStringLiteral("欧阳娜娜"),
                                      QStringLiteral("Li Lei"), QStringLiteral("单于乐"),
                                      QStringLiteral("赵钱孙")};
    Roster roster;
    for (int t = 0; t < titles; ++t)
        roster.titles << QStringLiteral("栏%1").arg(t + 1);
    for (int i = 1; i <= count; ++i) {
        RosterPerson p;
        p.number = QStringLiteral("R%1").arg(i, 5, 10, QLatin1Char('0'));
        p.name = names[i % names.size()] + QString::number(i);
        for (int t = 0; t < titles; ++t)
            p.details << ((i + t) % 5 == 0 ? QString() : QStringLiteral("值%1-%2").arg(i).arg(t));
        if (i == refused)
            p.details[0] = QStringLiteral("refused");
        roster.persons.push_back(std::move(p));
    }
    return roster;
}

// The rows a roster's import stores, as stored() and storedEntries() show them.
QString expectedPersons(const Roster& roster, const QString& user) {
    QStringList rows;
    for (const RosterPerson& p : roster.persons)
        rows << user + QLatin1Char('/') + p.number + QLatin1Char('/') + p.name;
    return rows.join(QLatin1Char('|'));
}
QString expectedEntries(const Roster& roster, const QString& user) {
    QStringList rows;
    for (const RosterPerson& p : roster.persons)
        for (qsizetype t = 0; t < p.details.size(); ++t)
            if (!p.details[t].isEmpty())
                rows << user + QLatin1Char('/') + p.number + QLatin1Char('/') + roster.titles[t] +
                            QLatin1Char('=') + p.details[t];
    return rows.join(QLatin1Char('|'));
}
qsizetype entryCount(const Roster& roster) {
    qsizetype entries = 0;
    for (const RosterPerson& p : roster.persons)
        for (const QString& detail : p.details)
            entries += detail.isEmpty() ? 0 : 1;
    return entries;
}

class RosterImportTest : public support::WorkspaceTest {
protected:
    Connection& connection() { return *session.m_pConnection; }

    // Every person as "user/number/name", every entry as "user/number/title=content", in the
    // order of their keys.
    QString storedPersons() const {
        return db.query(
            QStringLiteral("SELECT user_name || '/' || project_name || '/' || project_content FROM "
                           "Detailed_list ORDER BY serial_number"));
    }
    QString storedEntries() const {
        return db.query(
            QStringLiteral("SELECT user_name || '/' || project_name || '/' || auto_title || '=' || "
                           "auto_content FROM Content_list ORDER BY Automatic_numbering"));
    }
    // The notebook as a whole, to compare before and after an import that must leave nothing.
    QString everything() const { return storedPersons() + QLatin1Char('\n') + storedEntries(); }

    // A row the notebook had before each import.
    void addEarlierPerson() {
        db.exec(QStringLiteral("INSERT INTO Detailed_list (project_name, project_content, "
                               "project_pinyin, user_name) VALUES ('001', '李四', 'LS', '%1');"
                               "INSERT INTO Content_list (auto_title, auto_content, user_name, "
                               "project_name) VALUES ('籍贯', '江苏', '%1', '001')")
                    .arg(kUser));
    }

    // From now on the notebook refuses an entry whose content is "refused": a check of the
    // server's, added by its superuser; a trigger of the file's connection, which no file may
    // hold but a connection may add for itself.
    void refuseContent() {
        if (onServer()) {
            db.exec(QStringLiteral("ALTER TABLE Content_list ADD CONSTRAINT no_refused "
                                   "CHECK (auto_content <> 'refused') NOT VALID"));
            return;
        }
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(connection().engineAs<SqliteEngine>().handle(),
                               "CREATE TEMP TRIGGER no_refused BEFORE INSERT ON Content_list "
                               "WHEN NEW.auto_content = 'refused' BEGIN SELECT RAISE(ABORT, "
                               "'refused content'); END",
                               nullptr, nullptr, &error),
                  SQLITE_OK)
            << (error ? error : "");
        sqlite3_free(error);
    }
    void acceptContent() {
        if (onServer())
            db.exec(QStringLiteral("ALTER TABLE Content_list DROP CONSTRAINT no_refused"));
        else
            ASSERT_EQ(sqlite3_exec(connection().engineAs<SqliteEngine>().handle(),
                                   "DROP TRIGGER temp.no_refused", nullptr, nullptr, nullptr),
                      SQLITE_OK);
    }

    // The next action after an import that left nothing: a small import, which is stored.
    void expectTheNextImportWorks(const QString& before) {
        const Roster next = makeRoster(2, 1);
        const ImportCounts counts =
            ImportPersons(connection(), kUser, next.titles, next.persons, nullptr);
        EXPECT_EQ(counts.persons, 2);
        const QString persons = expectedPersons(next, kUser);
        EXPECT_EQ(everything(), before.section(QLatin1Char('\n'), 0, 0) + QLatin1Char('|') +
                                    persons + QLatin1Char('\n') +
                                    before.section(QLatin1Char('\n'), 1) + QLatin1Char('|') +
                                    expectedEntries(next, kUser));
    }
};

// A person and an entry imported are the rows the workspace stores when the same are typed: the
// same columns, values and kinds of value, the initials included; an empty detail is no entry;
// the workspace opened afterwards lists the persons with their entries.
TEST_P(RosterImportTest, PersonsAndEntriesAreStoredAsTheWorkspaceStoresThemWhenTyped) {
    const QStringList names = {QStringLiteral("张三"), QStringLiteral("欧阳娜娜"),
                               QStringLiteral("Li Lei 李雷"), QStringLiteral("喆单于"),
                               QStringLiteral("Ｚ字，号")};
    openWorkspace(kUser);
    Roster roster;
    roster.titles = {QStringLiteral("性别"), QStringLiteral("籍贯"), QStringLiteral("班级")};
    for (qsizetype i = 0; i < names.size(); ++i) {
        addPerson(QStringLiteral("H%1").arg(i), names[i]);
        roster.persons.push_back({QStringLiteral("R%1").arg(i),
                                  names[i],
                                  {QStringLiteral("男"), QString(), QStringLiteral("三班")}});
    }
    selectPerson(QStringLiteral("H0"));
    support::typeInto(*dlg, idc::Title, QStringLiteral("性别"));
    support::typeInto(*dlg, idc::Content, QStringLiteral("男"));
    support::clickButton(*dlg, idc::AddBasicInfo);
    takeBoxes();
    dlg.reset();

    const ImportCounts counts =
        ImportPersons(connection(), kUser, roster.titles, roster.persons, nullptr);
    EXPECT_EQ(counts.persons, names.size());
    EXPECT_EQ(counts.entries, 2 * names.size());

    const QString kind =
        onServer() ? QStringLiteral("pg_typeof(%1)::text") : QStringLiteral("typeof(%1)");
    const auto person = [&](const QString& number) {
        return db.query(QStringLiteral("SELECT project_content || '/' || "
                                       "coalesce(project_pinyin, 'NULL') || '/' || user_name || "
                                       "'/' || %1 || %2 || %3 || %4 FROM Detailed_list WHERE "
                                       "project_name = '%5'")
                            .arg(kind.arg(QLatin1String("project_name")),
                                 kind.arg(QLatin1String("project_content")),
                                 kind.arg(QLatin1String("project_pinyin")),
                                 kind.arg(QLatin1String("user_name")), number));
    };
    for (qsizetype i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i].toStdString());
        const QString typed = person(QStringLiteral("H%1").arg(i));
        ASSERT_FALSE(typed.isEmpty());
        EXPECT_EQ(person(QStringLiteral("R%1").arg(i)), typed);
    }
    EXPECT_TRUE(person(QStringLiteral("R0")).startsWith(QStringLiteral("张三/ZS/")));
    const auto entries = [&](const QString& number) {
        return db.query(QStringLiteral("SELECT auto_title || '=' || auto_content || '/' || "
                                       "user_name || '/' || %1 || %2 || %3 || %4 FROM "
                                       "Content_list WHERE project_name = '%5' ORDER BY "
                                       "Automatic_numbering")
                            .arg(kind.arg(QLatin1String("auto_title")),
                                 kind.arg(QLatin1String("auto_content")),
                                 kind.arg(QLatin1String("user_name")),
                                 kind.arg(QLatin1String("project_name")), number));
    };
    const QString typedEntry = entries(QStringLiteral("H0"));
    ASSERT_FALSE(typedEntry.isEmpty());
    EXPECT_EQ(entries(QStringLiteral("R0")).section(QLatin1Char('|'), 0, 0), typedEntry);
    EXPECT_EQ(storedEntries().section(QLatin1Char('|'), 1), expectedEntries(roster, kUser));

    openWorkspace(kUser);
    for (qsizetype i = 0; i < names.size(); ++i)
        EXPECT_GE(rowOf(dlg->personList(), 1, QStringLiteral("R%1").arg(i)), 0) << i;
    selectPerson(QStringLiteral("R3"));
    EXPECT_EQ(support::columnTexts(dlg->basicInfoList(), 1), QStringLiteral("性别,班级"));
    EXPECT_EQ(support::columnTexts(dlg->basicInfoList(), 2), QStringLiteral("男,三班"));
    EXPECT_EQ(takeBoxes(), QString());
}

// The numbers are those the workspace's check of a typed number finds among all of the user's
// persons (the persons a query hides included), and no other user's: on the file also a user or
// a number stored in bytes that are no UTF-8, or as a blob.
TEST_P(RosterImportTest, ExistingNumbersAreThoseTheWorkspaceFindsForTheUser) {
    QStringList sql = {
        QStringLiteral("INSERT INTO Detailed_list (project_name, project_content, project_pinyin, "
                       "user_name) VALUES ('001', '张三', 'ZS', '王老师'), ('002', '李四', 'LS', "
                       "'王老师'), ('003', '王五', 'WW', '李老师'), (NULL, '无号', 'WH', "
                       "'王老师'), ('', '空号', 'KH', '王老师'), ('001', '同号', 'TH', '李老师')")};
    if (!onServer())
        sql << QStringLiteral(
            "INSERT INTO Detailed_list (project_name, project_content, project_pinyin, "
            "user_name) VALUES (X'3030FF', '坏号', 'HH', '王老师'), ('004', '块', 'K', "
            "CAST('王老师' AS BLOB)), ('005', '坏名', 'HM', X'E78E8BFF'), ('006', '坏名', 'HM', "
            "X'E78E8BEFBFBD')");
    db.exec(sql.join(QLatin1Char(';')));
    Recordset persons;
    persons.Open(QString::fromLatin1(schema::kSelectDetailed), connection());
    QStringList candidates = {QStringLiteral("001"), QStringLiteral("002"),
                              QStringLiteral("003"), QString(),
                              QStringLiteral("004"), QStringLiteral("005"),
                              QStringLiteral("006"), QStringLiteral("00\uFFFD"),
                              QStringLiteral("00"),  QStringLiteral("NULL")};
    for (const QString& user : {kUser, QStringLiteral("李老师"), QStringLiteral("王\uFFFD"),
                                QStringLiteral("赵老师"), QString(QChar(0xD800))}) {
        SCOPED_TRACE(user.toStdString());
        const QSet<QString> numbers = ExistingNumbers(connection(), user);
        QSet<QString> found;
        for (const QString& number : candidates)
            if (FindPerson(persons, user, number))
                found.insert(number);
        EXPECT_EQ(numbers, found);
    }
    EXPECT_EQ(ExistingNumbers(connection(), kUser).contains(QStringLiteral("002")), true);
    EXPECT_EQ(ExistingNumbers(connection(), kUser).contains(QStringLiteral("003")), false);
}

// A roster larger than a batch is written whole, in the roster's order, with the progress told
// after each batch; a batch whose entries take more values than a statement binds is written
// whole too.
TEST_P(RosterImportTest, ARosterOfSeveralBatchesIsStoredWholeInItsOrder) {
    addEarlierPerson();
    const QString before = everything();
    struct Case {
        int persons, titles;
        std::vector<qsizetype> progress;
    };
    for (const Case& c :
         {Case{2500, 4, {1000, 2000, 2500}}, Case{1000, 40, {1000}}, Case{1, 0, {1}}}) {
        SCOPED_TRACE(c.persons);
        db.exec(QStringLiteral("DELETE FROM Detailed_list WHERE project_name LIKE 'R%';"
                               "DELETE FROM Content_list WHERE project_name LIKE 'R%'"));
        const Roster roster = makeRoster(c.persons, c.titles);
        std::vector<qsizetype> told;
        const ImportCounts counts = ImportPersons(connection(), kUser, roster.titles,
                                                  roster.persons, [&told](qsizetype done) {
                                                      told.push_back(done);
                                                      return true;
                                                  });
        EXPECT_EQ(told, c.progress);
        EXPECT_EQ(counts.persons, c.persons);
        EXPECT_EQ(counts.entries, entryCount(roster));
        const QString persons = expectedPersons(roster, kUser);
        const QString entries = expectedEntries(roster, kUser);
        EXPECT_EQ(storedPersons(),
                  before.section(QLatin1Char('\n'), 0, 0) + QLatin1Char('|') + persons);
        EXPECT_EQ(storedEntries(),
                  before.section(QLatin1Char('\n'), 1) +
                      (entries.isEmpty() ? QString() : QLatin1Char('|') + entries));
        const QSet<QString> numbers = ExistingNumbers(connection(), kUser);
        EXPECT_EQ(numbers.size(), c.persons + 1);
        EXPECT_TRUE(numbers.contains(roster.persons.back().number));
    }
    // The initials stored are the name's.
    EXPECT_EQ(db.query(QStringLiteral("SELECT project_pinyin FROM Detailed_list WHERE "
                                      "project_name = 'R00001'")),
              PinyinInitialsOfText(QStringLiteral("欧阳娜娜1")));
}

// A cancel, told after the second batch, raises ImportCancelled and leaves the notebook as it
// was; the next import is stored.
TEST_P(RosterImportTest, ACancelLeavesNothingOfTheImport) {
    addEarlierPerson();
    const QString before = everything();
    const Roster roster = makeRoster(2500, 3);
    std::vector<qsizetype> told;
    EXPECT_THROW(ImportPersons(connection(), kUser, roster.titles, roster.persons,
                               [&told](qsizetype done) {
                                   told.push_back(done);
                                   return done < 2000;
                               }),
                 ImportCancelled);
    EXPECT_EQ(told, (std::vector<qsizetype>{1000, 2000}));
    EXPECT_EQ(everything(), before);
    expectTheNextImportWorks(before);
}

// A statement that fails in the second batch (a row the notebook refuses; on the file also a
// disk that is full) raises its error and leaves the notebook as it was; the next import is
// stored.
TEST_P(RosterImportTest, AFailureMidwayLeavesNothingAndRaisesTheStatementsError) {
    addEarlierPerson();
    const QString before = everything();
    enum class Fault { RefusedRow, DiskFull };
    std::vector<Fault> faults = {Fault::RefusedRow};
    if (!onServer())
        faults.push_back(Fault::DiskFull);
    for (const Fault fault : faults) {
        SCOPED_TRACE(fault == Fault::RefusedRow ? "a row refused" : "the disk full");
        const Roster roster = makeRoster(2500, 2, fault == Fault::RefusedRow ? 1500 : 0);
        if (fault == Fault::RefusedRow)
            refuseContent();
        sqlite3* file = onServer() ? nullptr : connection().engineAs<SqliteEngine>().handle();
        std::vector<qsizetype> told;
        const auto progress = [&](qsizetype done) {
            told.push_back(done);
            // The file takes no more pages than it has now.
            if (fault == Fault::DiskFull && done == 1000) {
                EXPECT_EQ(
                    sqlite3_exec(file, "PRAGMA max_page_count = 1", nullptr, nullptr, nullptr),
                    SQLITE_OK);
            }
            return true;
        };
        try {
            ImportPersons(connection(), kUser, roster.titles, roster.persons, progress);
            ADD_FAILURE() << "the import reported success";
        } catch (const ComError& e) {
            if (fault == Fault::RefusedRow)
                EXPECT_TRUE(e.description().contains(
                    onServer() ? QStringLiteral("no_refused") : QStringLiteral("refused content")))
                    << e.description().toStdString();
            else
                EXPECT_EQ(e.resultCode(), hr::fromSqlite(SQLITE_FULL))
                    << e.description().toStdString();
            EXPECT_FALSE(Connection::IsConnectionFailure(e));
        }
        EXPECT_EQ(told, std::vector<qsizetype>{1000});
        EXPECT_EQ(everything(), before);
        if (fault == Fault::RefusedRow)
            acceptContent();
        else
            sqlite3_exec(file, "PRAGMA max_page_count = 1073741823", nullptr, nullptr, nullptr);
        expectTheNextImportWorks(before);
        db.exec(QStringLiteral("DELETE FROM Detailed_list WHERE project_name LIKE 'R%';"
                               "DELETE FROM Content_list WHERE project_name LIKE 'R%'"));
    }
}

// A person with more details than the roster has titles is a mistake of the caller's: nothing is
// written.
TEST_P(RosterImportTest, MoreDetailsThanTitlesIsRefusedBeforeAnythingIsWritten) {
    const std::vector<RosterPerson> persons = {
        {QStringLiteral("001"), QStringLiteral("张三"), {QStringLiteral("男")}},
        {QStringLiteral("002"),
         QStringLiteral("李四"),
         {QStringLiteral("男"), QStringLiteral("x")}}};
    EXPECT_THROW(ImportPersons(connection(), kUser, {QStringLiteral("性别")}, persons, nullptr),
                 std::invalid_argument);
    EXPECT_EQ(storedPersons(), QString());
}

INSTANTIATE_TEST_SUITE_P(SQLite, RosterImportTest, ::testing::Values(Engine::SQLite));
INSTANTIATE_TEST_SUITE_P(PostgreSQL, RosterImportTest, ::testing::Values(Engine::PostgreSQL));

// ---- On the file ----

class RosterImportOnFileTest : public RosterImportTest {};

// Someone else's write from the progress callback fails on a full disk, which ends the file's
// transaction, and goes on: the rest of the import is never written outside the transaction; the
// import fails saying that nothing was stored.
TEST_P(RosterImportOnFileTest, NoBatchIsWrittenAfterACallMeanwhileEndedTheTransaction) {
    addEarlierPerson();
    const QString before = everything();
    const Roster roster = makeRoster(2500, 2);
    sqlite3* file = connection().engineAs<SqliteEngine>().handle();
    bool writeFailed = false;
    try {
        ImportPersons(connection(), kUser, roster.titles, roster.persons, [&](qsizetype done) {
            if (done == 1000) {
                sqlite3_exec(file, "PRAGMA max_page_count = 1", nullptr, nullptr, nullptr);
                try {
                    connection().Execute(QStringLiteral("INSERT INTO Score_table "
                                                        "(Character_Content) SELECT "
                                                        "project_content FROM Detailed_list"));
                } catch (const ComError&) {
                    writeFailed = true; // told to the user, who goes on
                }
                sqlite3_exec(file, "PRAGMA max_page_count = 1073741823", nullptr, nullptr, nullptr);
            }
            return true;
        });
        ADD_FAILURE() << "the import reported success";
    } catch (const ComError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("其中的修改都没有保存")))
            << e.message().toStdString();
    }
    EXPECT_TRUE(writeFailed);
    EXPECT_EQ(everything(), before);
    EXPECT_EQ(db.query(QStringLiteral("SELECT count(*) FROM Score_table")), QStringLiteral("0"));
    expectTheNextImportWorks(before);
}

INSTANTIATE_TEST_SUITE_P(SQLite, RosterImportOnFileTest, ::testing::Values(Engine::SQLite));

// ---- On a server ----

class RosterImportOnServerTest : public RosterImportTest {
protected:
    long long trips() { return connection().engineAs<PgEngine>().session().roundTrips(); }

    // The connection goes through the proxy from now on, with short bounds: an answer within
    // 1.5 s, a connection within 2 s.
    void throughProxy() {
        proxy = std::make_unique<tests::FaultProxy>(tests::pgCluster());
        connection().Close();
        connection().Open(proxy->conninfo(db.query(QStringLiteral("SELECT current_database()"))) +
                          QStringLiteral(" tcp_user_timeout=1500 connect_timeout=2"));
    }
    void TearDown() override {
        if (proxy)
            proxy->resume();
        RosterImportTest::TearDown();
        proxy.reset();
    }

    std::unique_ptr<tests::FaultProxy> proxy;
};

// The numbers cost one round trip; an import costs one for each batch, with the begin and the
// commit of its transaction, however many entries a batch holds; through a link of 25 ms each way
// too.
TEST_P(RosterImportOnServerTest, AnImportCostsOneRoundTripPerBatchAndTwoMore) {
    addEarlierPerson();
    long long before = trips();
    EXPECT_EQ(ExistingNumbers(connection(), kUser).size(), 1);
    EXPECT_EQ(trips() - before, 1);
    struct Case {
        int persons, titles;
        long long batches;
    };
    for (const Case& c : {Case{2500, 4, 3}, Case{1000, 40, 1}}) {
        SCOPED_TRACE(c.persons);
        db.exec(QStringLiteral("DELETE FROM Detailed_list WHERE project_name LIKE 'R%';"
                               "DELETE FROM Content_list WHERE project_name LIKE 'R%'"));
        const Roster roster = makeRoster(c.persons, c.titles);
        before = trips();
        ImportPersons(connection(), kUser, roster.titles, roster.persons, nullptr);
        EXPECT_EQ(trips() - before, c.batches + 2);
        EXPECT_EQ(db.query(QStringLiteral("SELECT count(*) FROM Content_list")),
                  QString::number(entryCount(roster) + 1));
    }
    throughProxy();
    proxy->setDelay(25);
    db.exec(QStringLiteral("DELETE FROM Detailed_list WHERE project_name LIKE 'R%';"
                           "DELETE FROM Content_list WHERE project_name LIKE 'R%'"));
    const Roster roster = makeRoster(2500, 4);
    before = trips();
    ImportPersons(connection(), kUser, roster.titles, roster.persons, nullptr);
    EXPECT_EQ(trips() - before, 5);
    EXPECT_EQ(storedEntries().section(QLatin1Char('|'), 1), expectedEntries(roster, kUser));
}

// The connection is lost in the middle of the import, while its second batch is on the way (the
// link reset, or the batch's answer lost after the server had it): the import fails with the
// connection's error, which says that nothing was stored, the notebook is as it was, and the next
// action works on the connection made again.
TEST_P(RosterImportOnServerTest, AConnectionLostMidwayLeavesNothingAndSaysSo) {
    addEarlierPerson();
    const QString before = everything();
    throughProxy();
    enum class Fault { Reset, AnswerLost };
    for (const Fault fault : {Fault::Reset, Fault::AnswerLost}) {
        SCOPED_TRACE(fault == Fault::Reset ? "reset" : "answer lost");
        const Roster roster = makeRoster(2500, 3);
        std::vector<qsizetype> told;
        try {
            ImportPersons(connection(), kUser, roster.titles, roster.persons, [&](qsizetype done) {
                told.push_back(done);
                if (done == 1000) {
                    if (fault == Fault::Reset)
                        proxy->resetAll();
                    else
                        proxy->dropNextAnswer();
                }
                return true;
            });
            ADD_FAILURE() << "the import reported success";
        } catch (const ComError& e) {
            EXPECT_TRUE(Connection::IsConnectionFailure(e)) << e.sqlState().toStdString();
            EXPECT_TRUE(e.message().startsWith(QStringLiteral(
                "与数据库服务器的连接中断了，这次操作没有完成，其中的修改都没有保存。")))
                << e.message().toStdString();
        }
        EXPECT_EQ(told, std::vector<qsizetype>{1000});
        EXPECT_EQ(everything(), before);
        connection().TakeReconnection();
        EXPECT_EQ(ExistingNumbers(connection(), kUser), QSet<QString>{QStringLiteral("001")});
    }
    expectTheNextImportWorks(before);
}

// Someone else's call made from the progress callback meets the lost connection, which the
// session makes again, and goes on: the rest of the import is never written on the new
// connection, outside the transaction; the import fails saying that nothing was stored.
TEST_P(RosterImportOnServerTest, NoBatchIsWrittenOnAConnectionMadeAgainMeanwhile) {
    addEarlierPerson();
    const QString before = everything();
    throughProxy();
    const Roster roster = makeRoster(2500, 2);
    bool readFailed = false;
    try {
        ImportPersons(connection(), kUser, roster.titles, roster.persons, [&](qsizetype done) {
            if (done == 1000) {
                proxy->resetAll();
                try {
                    ExistingNumbers(connection(), kUser);
                } catch (const ComError&) {
                    readFailed = true; // told to the user, who goes on
                }
                // The connection made again works.
                EXPECT_EQ(ExistingNumbers(connection(), kUser).size(), 1);
            }
            return true;
        });
        ADD_FAILURE() << "the import reported success";
    } catch (const ComError& e) {
        EXPECT_TRUE(Connection::IsConnectionFailure(e)) << e.sqlState().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("其中的修改都没有保存")))
            << e.message().toStdString();
    }
    EXPECT_TRUE(readFailed);
    EXPECT_EQ(everything(), before);
    expectTheNextImportWorks(before);
}

INSTANTIATE_TEST_SUITE_P(PostgreSQL, RosterImportOnServerTest,
                         ::testing::Values(Engine::PostgreSQL));

// ---- In a notebook with members ----

constexpr const char* kOwner = "roster_owner";
constexpr const char* kMemberA = "roster_member_a";
constexpr const char* kMemberB = "roster_member_b";

void asSuperuser(const QString& sql) {
    pg::Session admin;
    admin.open(tests::pgCluster().conninfo());
    admin.executeScript(sql.toUtf8().constData());
}

class RosterImportMembersPostgreSQLTest : public ::testing::Test {
protected:
    void SetUp() override {
        static bool rolesMade = false;
        if (!rolesMade) {
            asSuperuser(
                QStringLiteral("CREATE ROLE %1 LOGIN CREATEROLE; CREATE ROLE %2 LOGIN; "
                               "CREATE ROLE %3 LOGIN")
                    .arg(QLatin1String(kOwner), QLatin1String(kMemberA), QLatin1String(kMemberB)));
            rolesMade = true;
        }
        database = tests::pgCluster().createDatabase();
        asSuperuser(
            QStringLiteral("ALTER DATABASE %1 OWNER TO %2").arg(database, QLatin1String(kOwner)));
        const QString group = QStringLiteral("members_") + database;
        const support::ToolRun made = support::runTool(
            QString::fromLatin1(TANDEMRY_NEWDB), {QStringLiteral("--members"), group, as(kOwner)});
        ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
        asSuperuser(QStringLiteral("GRANT %1 TO %2, %3")
                        .arg(group, QLatin1String(kMemberA), QLatin1String(kMemberB)));
        owner.open(as(kOwner));
    }

    QString as(const char* role) const {
        return tests::pgCluster().conninfo(database) + QStringLiteral(" user=") +
               QLatin1String(role);
    }

    QString database;
    pg::Session owner;
};

// A member's import stores the member's own rows, which the other member neither sees nor finds
// among the numbers, under the same user name too; each member's numbers are their own, and the
// tables keep row-level security.
TEST_F(RosterImportMembersPostgreSQLTest, AMembersImportIsThatMembersRowsOnly) {
    Connection a, b;
    try {
        a.Open(as(kMemberA));
        b.Open(as(kMemberB));
    } catch (const ComError& e) {
        FAIL() << e.message().toStdString();
    }
    const Roster first = makeRoster(1500, 2);
    const ImportCounts counts = ImportPersons(a, kUser, first.titles, first.persons, nullptr);
    EXPECT_EQ(counts.persons, 1500);
    EXPECT_EQ(ExistingNumbers(a, kUser).size(), 1500);
    EXPECT_EQ(ExistingNumbers(b, kUser), QSet<QString>());
    const Roster second = makeRoster(3, 1);
    ImportPersons(b, kUser, second.titles, second.persons, nullptr);
    EXPECT_EQ(ExistingNumbers(b, kUser).size(), 3);
    EXPECT_EQ(ExistingNumbers(a, kUser).size(), 1500);
    for (const char* table : {"Detailed_list", "Content_list"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(tests::firstColumn(owner, QStringLiteral("SELECT tandemry_owner || ':' || "
                                                           "count(*) FROM %1 GROUP BY "
                                                           "tandemry_owner ORDER BY "
                                                           "tandemry_owner")
                                                .arg(QLatin1String(table))),
                  QStringLiteral("%1:%2|%3:%4")
                      .arg(QLatin1String(kMemberA))
                      .arg(QString::fromLatin1(table) == QLatin1String("Detailed_list")
                               ? 1500
                               : entryCount(first))
                      .arg(QLatin1String(kMemberB))
                      .arg(QString::fromLatin1(table) == QLatin1String("Detailed_list")
                               ? 3
                               : entryCount(second)));
        EXPECT_EQ(tests::firstColumn(owner, QStringLiteral("SELECT relrowsecurity FROM pg_class "
                                                           "WHERE oid = '%1'::regclass")
                                                .arg(QLatin1String(table))),
                  QStringLiteral("t"));
    }
    pg::Session member;
    member.open(as(kMemberB));
    EXPECT_EQ(tests::firstColumn(member, QStringLiteral("SELECT count(*) FROM Detailed_list")),
              QStringLiteral("3"));
}

} // namespace
