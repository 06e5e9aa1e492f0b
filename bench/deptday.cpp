// A department's day: a fresh notebook made by tandemry-newdb on a durable private cluster, one
// Tandemry user per desktop with a few hundred persons and their entries, one session alone and
// then many at once visiting, adding, changing and deleting at a person's pace. What each desktop
// was told had been stored is kept in memory and compared with the server at the end. A school's
// day is the same through a private PgBouncer sized as the shipped pgbouncer.ini, in front of a
// server with fewer connections than there are desktops; on a notebook with members each desktop
// is a member of its own.
#include "deptday.h"
#include "data/connection.h"
#include "data/pg_session.h"
#include "data/recordset.h"
#include "data/schema.h"
#include "evaluation/pinyin.h"
#include "helpers/pg_cluster.h"
#include "helpers/pg_pooler.h"
#include "login/password.h"
#include "server.h"
#include "workspace/entry_rows.h"
#include "workspace/person_rows.h"
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

// With the two counts below, each generated user starts with 300 persons, 900 information entries
// and 1200 scores, 2400 rows in all. The plan check leans on every user having this many, so that
// reading a whole table clearly differs from reading one user's part.
constexpr int kPersonsPerUser = 300;
constexpr int kInfoPerPerson = 3;   // basic-information entries
constexpr int kScoresPerPerson = 4; // two strengths, two weaknesses
// One session alone logs in this many times, each on a connection of its own, so that its p99
// login is one of several.
constexpr int kSoloLogins = 10;
// The desktops arrive within this many seconds, as people do, not in the same millisecond.
constexpr double kArrivalSeconds = 5.0;
// A person's pace between two actions; the session alone waits a fiftieth of it, so that it makes
// enough actions for its percentiles in the same time (its latencies do not depend on the pause).
constexpr double kPauseMin = 0.5, kPauseMax = 3.0, kSoloPauseScale = 0.02;
// This is 1.75 s. An asked-for pace is divided by it to scale the whole range: a pace of 3.5 s
// gives a scale of 2 and pauses of 1 to 6 s.
constexpr double kMeanPause = (kPauseMin + kPauseMax) / 2;
// No loop runs without a bound, whatever the clock does.
constexpr int kMaxActionsPerSession = 20000;
constexpr int kMaxDesktops = 90;              // the cluster's 100 connections, less the bench's own
constexpr const char* kPassword = "day-pass"; // every Tandemry user's
// Through the pooler: a server with half of PostgreSQL's default connections, fewer than a
// department's desktops. The pooler's sizing is the shipped file's.
constexpr int kPooledServerConnections = 50;
constexpr const char* kShippedPoolerIni = TANDEMRY_SOURCE_DIR "/dist/pgbouncer/pgbouncer.ini";
// Of the pooler's max_client_conn, what the desktops leave for the session alone and the tools.
constexpr int kPoolerClientsSpare = 50;
// More desktops than a department's arrive at this rate: a school does not log in in 5 s.
constexpr double kArrivalsPerSecond = 20;
// How often the server's processes are counted, and for how long at most.
constexpr int kProcessWatchMs = 100;
// Two hours of samples, 72000 of them, which is more than the longest phase the options allow, an
// hour plus the arrivals.
constexpr int kMaxProcessSamples = 2 * 3600 * 1000 / kProcessWatchMs;
// The database roles: a team notebook's one role, or the owner and the group of one with
// members, whose members are named as their Tandemry users; every role's password.
constexpr const char* kTeamRole = "school_team";
constexpr const char* kOwnerRole = "school_owner";
constexpr const char* kMembersGroup = "school_members";
constexpr const char* kRolePassword = "day-role-pass";

// The values index kKindNames, kWeights and the arrays of Tally, so a new kind must take the same
// position in all of them. kKinds stays last because it is the size of those arrays.
enum Kind {
    Login,
    Visit,
    AddInfo,
    ModifyInfo,
    DeleteInfo,
    AddScore,
    ModifyScore,
    DeleteScore,
    AddPerson,
    ModifyPerson,
    DeletePerson,
    kKinds
};
constexpr const char* kKindNames[kKinds] = {
    "login",        "visit person", "add info",   "modify info",   "delete info",  "add score",
    "modify score", "delete score", "add person", "modify person", "delete person"};
// The mix: mostly reading, entries more often than persons.
constexpr int kWeights[kKinds] = {0, 30, 10, 8, 5, 10, 8, 5, 6, 5, 3};

// ---- What each desktop expects on the server ------------------------------------------------

// A row as the final check compares it: its table, person and texts, without the key.
QString rowText(QChar table, const QStringList& fields) {
    // The unit separator keeps the fields apart, so that "ab","c" and "a","bc" stay two different
    // rows. Expected::dropOrphans splits on the same character and counts on the table coming
    // first and the person's number second.
    return QString(table) + QChar(0x1f) + fields.join(QChar(0x1f));
}
// The pinyin initials are worked out from the name here too, so the final check also catches a
// write that stored a new name with the old initials.
QString personRow(const QString& number, const QString& name) {
    return rowText(u'P', {number, name, PinyinInitialsOfText(name)});
}
QString infoRow(const QString& person, const QString& title, const QString& content) {
    return rowText(u'C', {person, title, content});
}
// The order of the fields must be that of the columns in checkRows' query on score_table, and the
// numbers are written as plain decimal text, as the query's casts to text give them.
QString scoreRow(const QString& person, const QString& content, int score, int marker) {
    return rowText(u'S', {person, content, QString::number(score), QString::number(marker)});
}

// The rows a user's desktop was told are stored, and those whose write failed with an unknown
// outcome (there or not, once at most).
struct Expected {
    // A count for each row text, since two rows may have the same text. An entry whose count falls
    // to zero is erased.
    std::map<QString, int> rows;
    std::set<QString> uncertain;
    std::set<QString> persons;  // numbers
    int unexpectedOnScreen = 0; // rows the recordset showed that no write put there

    void add(const QString& row) { ++rows[row]; }
    // Called once the server has accepted a change or deletion of the row. A row that is not
    // expected means the desktop's list showed something no write had stored; it is counted for
    // the report and does not stop the session.
    void remove(const QString& row) {
        const auto it = rows.find(row);
        if (it == rows.end()) {
            ++unexpectedOnScreen;
            return;
        }
        if (--it->second == 0)
            rows.erase(it);
    }
    // One copy moves from the certain rows to the uncertain ones, so that the final check neither
    // misses it nor objects to it. For a failed rename both the old and the new row pass through
    // here, and either of them on the server is then accepted.
    void unsure(const QString& row) {
        const auto it = rows.find(row);
        if (it != rows.end() && --it->second == 0)
            rows.erase(it);
        uncertain.insert(row);
    }
    // A login removes the entries whose person is gone (the workspace's clean-up).
    void dropOrphans() {
        // Only information and score rows are candidates, their second field being the person's
        // number. erase returns the next position, so the loop advances by hand only past the rows
        // it keeps.
        for (auto it = rows.begin(); it != rows.end();) {
            const QStringList f = it->first.split(QChar(0x1f));
            if (f[0] != QLatin1String("P") && !persons.count(f[1]))
                it = rows.erase(it);
            else
                ++it;
        }
    }
};

// Desk -1 is the session alone. The others are numbered from one with three digits: desk 0 is
// desk001. On a notebook with members the same text is also the name of the database role.
QString userName(int desk) {
    return desk < 0 ? QStringLiteral("solo")
                    : QStringLiteral("desk%1").arg(desk + 1, 3, 10, QChar(u'0'));
}

// The same number gives the same name on every run. With 20 surnames and 22 given characters, i =
// 25 takes surname 5, then given characters 3 (25 / 7) and 11 (8 + 25 = 33, modulo 22). Each
// character is one QChar, so size() counts characters.
QString personName(std::uint32_t i) {
    static const QString surnames = QStringLiteral("张王李赵刘陈杨黄周吴徐孙马朱胡郭何高林罗");
    static const QString given = QStringLiteral("伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂");
    return QString(surnames[i % surnames.size()]) + given[(i / 7) % given.size()] +
           given[(i / 3 + i) % given.size()];
}

// ---- Latencies and errors -------------------------------------------------------------------

struct Tally {
    // Only actions that succeeded leave a time here; a failed one shows up in errors alone. Each
    // desktop thread writes to a Tally of its own, which is why there is no lock.
    std::array<std::vector<double>, kKinds> ms;
    std::array<int, kKinds> errors{};
    QStringList messages;
    // Called after the desktops' threads have been joined. The times are appended unsorted, since
    // percentile sorts its own copy, and messages past the eighth are dropped.
    void merge(const Tally& other) {
        for (int k = 0; k < kKinds; ++k) {
            ms[k].insert(ms[k].end(), other.ms[k].begin(), other.ms[k].end());
            errors[k] += other.errors[k];
        }
        for (const QString& m : other.messages)
            if (messages.size() < 8)
                messages << m;
    }
    int totalErrors() const {
        int n = 0;
        for (int e : errors)
            n += e;
        return n;
    }
};

// The nearest-rank percentile, so the result is a time that was really measured. The values come
// by copy because they are sorted here. No values give 0, which the report relies on to avoid
// dividing by it.
double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Of ten logins, the 0.99 percentile has rank ceil(9.9) = 10, the slowest, and the median has
    // rank 5, at index 4. The bounds on the next line keep rank 0 and a rank past the end inside
    // the vector.
    const size_t rank = static_cast<size_t>(std::ceil(p * static_cast<double>(values.size())));
    return values[std::min(values.size() - 1, rank == 0 ? 0 : rank - 1)];
}

// ---- One desktop ----------------------------------------------------------------------------

struct Entry {
    // For basic information, first and second are the title and the content. For a strength or
    // weakness they are the content and the score as text, and marker tells which of the two lists
    // it belongs to.
    QString key, first, second;
    int marker = 0;
};

// A workspace without its windows: the same recordsets on the same statements, the workspace's own
// walks (workspace/person_rows.h, workspace/entry_rows.h) and the same writes in the same order as
// the dialogs' handlers.
class Desk {
public:
    // Nothing is connected yet. expected and tally are held by reference and must outlive the
    // desk. The seed fixes the drawing of actions, pauses and names.
    Desk(const QString& conninfo, const QString& user, Expected& expected, Tally& tally,
         unsigned seed)
        : m_conninfo(conninfo), m_user(user), m_expected(expected), m_tally(tally), m_rng(seed) {}

    // The program's start: its connection, and the login dialog's two recordsets.
    void start() {
        // The connection must be open before the recordsets are opened on it. This part is not in
        // the login's measured time, which starts with the click.
        m_connection.Open(m_conninfo);
        m_users = std::make_unique<Recordset>();
        m_users->Open(QString::fromLatin1(schema::kSelectUsers), m_connection);
        m_loginParams = std::make_unique<Recordset>();
        m_loginParams->Open(QString::fromLatin1(schema::kSelectParameters), m_connection);
    }

    // The click on the login button until the workspace lists the persons.
    void login() {
        // The account is found by comparing encoded texts, so this must give the same text as the
        // encoding in generateUser.
        const QString stored = EncodePassword(QString::fromLatin1(kPassword));
        bool found = false;
        if (!m_users->BOF()) {
            m_users->MoveFirst();
            // The walk goes on to the last account even after a match, so a login's cost does not
            // hang on where the user's row stands. The number of rows is bounded in case the end
            // is never reported.
            for (int rows = 0; !m_users->IsEOF() && rows < 100000; ++rows) {
                if (m_users->GetCollectText(schema::name(schema::users::user_name)) == m_user &&
                    m_users->GetCollectText(schema::name(schema::users::user_pwd)) == stored)
                    found = true;
                m_users->MoveNext();
            }
        }
        if (!found)
            throw std::runtime_error("the login found no account " + m_user.toStdString());
        // As the workspace's start: the two clean-ups together, then the four recordsets.
        for (const std::optional<ComError>& failure : m_connection.ExecuteTogether(
                 {{QString::fromLatin1(schema::kDeleteOrphanScores), {m_user}},
                  {QString::fromLatin1(schema::kDeleteOrphanContents), {m_user}}}))
            if (failure)
                throw *failure;
        // This mirrors in memory what the two statements just did on the server, so it comes only
        // after neither reported a failure. Without it the final check would call the removed
        // entries lost.
        m_expected.dropOrphans();
        std::vector<Recordset::Opening> openings;
        // Each pair holds the address of a member, so assigning through rs sets that member even
        // though the pair itself is a temporary copy.
        for (auto [rs, sql] : {std::pair{&m_detailed, schema::kSelectDetailed},
                               std::pair{&m_content, schema::kSelectContent},
                               std::pair{&m_score, schema::kSelectScore},
                               std::pair{&m_params, schema::kSelectParameters}}) {
            *rs = std::make_unique<Recordset>();
            // The opening gets a plain pointer; the desk's member still owns the recordset and
            // must stay alive until OpenTogether has returned.
            openings.push_back({rs->get(), QString::fromLatin1(sql)});
        }
        for (const std::optional<ComError>& failure :
             Recordset::OpenTogether(openings, m_connection))
            if (failure)
                throw *failure;
        listPersons();
    }

    // One action of the mix, chosen at random among those the screen allows; timed and tallied.
    void act() {
        Kind kind = Visit;
        // The weights add up to 90, so a visit is drawn 30 times in 90. Login has weight 0 and is
        // never drawn: a desktop logs in once, through timedLogin.
        std::discrete_distribution<int> pick(std::begin(kWeights), std::end(kWeights));
        // A kind the screen does not allow is drawn again. Just after login no person is selected,
        // so only the visit and the three writes on persons pass, 44 of the 90. Should 50 draws in
        // a row fail, the action is AddPerson.
        for (int tries = 0; tries < 50; ++tries) {
            kind = static_cast<Kind>(pick(m_rng));
            if (possible(kind))
                break;
            kind = AddPerson; // always possible
        }
        // The time covers the write and the refill of the list that follows it, which is what a
        // person would wait for. It is recorded only if run returns without throwing.
        const auto start = Clock::now();
        try {
            run(kind);
            m_tally.ms[kind].push_back(Ms(Clock::now() - start).count());
        } catch (const std::exception& e) {
            fail(kind, QString::fromStdString(e.what()));
        } catch (const ComError& e) {
            fail(kind, e.message());
        }
    }

    // Unlike act, this passes the failure on after counting it, because a desktop without its
    // lists cannot act. A ComError leaves as a std::runtime_error, so a caller can tell it from a
    // failure of start.
    void timedLogin() {
        const auto start = Clock::now();
        try {
            login();
            m_tally.ms[Login].push_back(Ms(Clock::now() - start).count());
        } catch (const std::exception& e) {
            fail(Login, QString::fromStdString(e.what()));
            throw;
        } catch (const ComError& e) {
            fail(Login, e.message());
            throw std::runtime_error(e.message().toStdString());
        }
    }

    // The pause comes from the same generator as the actions. With the scale of the session alone,
    // 0.02, it lies between 0.01 and 0.06 s.
    double pauseSeconds(double scale) {
        return std::uniform_real_distribution<double>(kPauseMin, kPauseMax)(m_rng) * scale;
    }

private:
    // The rows in m_pending are what decides the outcome: a failure before run has put any there
    // changes nothing expected, while a later one leaves each of them uncertain.
    void fail(Kind kind, const QString& message) {
        ++m_tally.errors[kind];
        if (m_tally.messages.size() < 8)
            m_tally.messages << m_user + QStringLiteral(" ") + QLatin1String(kKindNames[kind]) +
                                    QStringLiteral(": ") + message;
        // The rows this write touched may or may not have changed.
        for (const QString& row : m_pending)
            m_expected.unsure(row);
        m_pending.clear();
    }

    // This is what guards the random picks in run, which need a list that is not empty. A kind
    // that picks from a list must be barred here while that list is empty.
    bool possible(Kind kind) const {
        switch (kind) {
        case Visit:
        case ModifyPerson:
        case DeletePerson:
            return !m_listed.empty();
        case AddInfo:
        case AddScore:
            return !m_person.isEmpty();
        case ModifyInfo:
        case DeleteInfo:
            return !m_person.isEmpty() && !m_infos.empty();
        case ModifyScore:
        case DeleteScore:
            return !m_person.isEmpty() && scoredCount() > 0;
        default:
            return true;
        }
    }

    // From 0 to n - 1. n must be at least 1, as the distribution is undefined for an empty range.
    int random(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }
    // The user's name and the running counter make the text unique across desktops, for example
    // Ndesk001-3. It cannot meet a generated person's number, which is four digits. Each desk
    // counts from 1, which works for the session alone because only the last of its desks makes
    // any writes.
    QString fresh(const char* what) {
        return QStringLiteral("%1%2-%3").arg(QString::fromUtf8(what), m_user).arg(++m_counter);
    }

    // The person list: the user's persons, walked as the workspace lists them.
    void listPersons() {
        // The list is rebuilt whole after each write on persons, so the next random pick sees the
        // numbers and names as the recordset now holds them.
        m_listed.clear();
        if (m_detailed->BOF())
            return;
        VisitOwnedPersons(*m_detailed, m_user, QString(), [this](const PersonRow& row) {
            m_listed.emplace_back(row.number, row.name);
        });
    }

    // The workspace's check for a person's number: the first of the user's rows with it.
    bool findPerson(const QString& number) { return FindPerson(*m_detailed, m_user, number); }

    // A detail list's fill: the selected person's rows of the list, walked as the workspace
    // fills it.
    std::vector<Entry> fill(Recordset& rs, const EntryColumns& columns) {
        // A new vector is returned each time and replaces the old list, so a reference into a list
        // does not survive a fill. For that reason run takes copies of the entries it works on.
        std::vector<Entry> entries;
        if (rs.BOF())
            return entries;
        VisitPersonEntries(rs, columns, m_user, m_person, [&](const EntryRow& row) {
            entries.push_back({row.key, row.first, row.second, columns.marker});
        });
        return entries;
    }

    // The strengths' or the weaknesses' columns and entries, by the list's marker.
    static const EntryColumns& scoredColumns(int marker) {
        return marker == nGoodOrBadStrength ? kStrengthEntries : kWeaknessEntries;
    }
    void fillScored(int marker) {
        (marker == nGoodOrBadStrength ? m_strengths : m_weaknesses) =
            fill(*m_score, scoredColumns(marker));
    }
    size_t scoredCount() const { return m_strengths.size() + m_weaknesses.size(); }
    // One of the strengths and weaknesses listed, each as likely.
    Entry randomScored() {
        // One index runs over both lists end to end. With two strengths and three weaknesses,
        // index 3 is the weakness at position 1. The caller must know that at least one entry
        // exists.
        const size_t i = static_cast<size_t>(random(static_cast<int>(scoredCount())));
        return i < m_strengths.size() ? m_strengths[i] : m_weaknesses[i - m_strengths.size()];
    }

    // The workspace's walk to a listed entry: of the person's rows with the key, the last in the
    // table's order.
    bool moveToKey(Recordset& rs, const EntryColumns& columns, const QString& key) {
        // Success leaves the recordset on the row, and the PutCollect, Delete and Update calls
        // that follow work on that row. Nothing may move the recordset in between.
        return MoveToKey(rs, columns, m_user, m_person, key);
    }

    // The score table is named once, with the strengths' columns, although two of the three lists
    // are filled from it. The lists must be filled after the read-ahead, or it would save nothing.
    void readEntries() {
        // As the workspace's visit: both tables' rows of the person read ahead together, then the
        // three lists filled.
        ReadPersonEntriesAhead(
            {{m_content.get(), kBasicInfoEntries}, {m_score.get(), kStrengthEntries}}, m_user,
            m_person, m_connection);
        m_infos = fill(*m_content, kBasicInfoEntries);
        fillScored(nGoodOrBadStrength);
        fillScored(nGoodOrBadWeakness);
    }

    void run(Kind kind) {
        // The writes below share one protocol. The affected rows go into m_pending before the
        // recordset is changed, and m_expected is changed only after Update has returned. If
        // anything throws in between, fail finds the rows in m_pending and marks them uncertain.
        m_pending.clear();
        switch (kind) {
        case Visit: {
            m_person =
                m_listed[static_cast<size_t>(random(static_cast<int>(m_listed.size())))].first;
            readEntries();
            break;
        }
        case AddInfo: {
            const QString title = fresh("标题"), content = fresh("内容");
            m_pending << infoRow(m_person, title, content);
            m_content->AddNew();
            m_content->PutCollect(schema::name(schema::content::auto_title), title);
            m_content->PutCollect(schema::name(schema::content::auto_content), content);
            m_content->PutCollect(schema::name(schema::content::user_name), m_user);
            m_content->PutCollect(schema::name(schema::content::project_name), m_person);
            m_content->Update();
            // Reached only when the server took the row. takeFirst empties m_pending at the same
            // time, so a failure of the refill below counts as an error but leaves the stored row
            // certain.
            m_expected.add(m_pending.takeFirst());
            m_infos = fill(*m_content, kBasicInfoEntries);
            break;
        }
        case ModifyInfo:
        case DeleteInfo: {
            // A copy, because the refill at the end of the case replaces m_infos.
            const Entry e = m_infos[static_cast<size_t>(random(static_cast<int>(m_infos.size())))];
            const QString old = infoRow(m_person, e.first, e.second);
            // This comes before anything is pending: an entry that cannot be found is an error,
            // but no row becomes uncertain, since nothing was sent.
            if (!moveToKey(*m_content, kBasicInfoEntries, e.key))
                throw std::runtime_error("a listed entry was not found");
            const QString title = fresh("标题"), content = fresh("内容");
            // A change has two rows pending, the old and the new, as a failed Update may have left
            // either. A deletion has only the old one.
            m_pending << old;
            if (kind == ModifyInfo) {
                m_pending << infoRow(m_person, title, content);
                m_content->PutCollect(schema::name(schema::content::auto_title), title);
                m_content->PutCollect(schema::name(schema::content::auto_content), content);
                m_content->Update();
            } else {
                m_content->Delete();
                m_content->Update();
            }
            m_expected.remove(old);
            if (kind == ModifyInfo)
                m_expected.add(infoRow(m_person, title, content));
            m_pending.clear();
            m_infos = fill(*m_content, kBasicInfoEntries);
            break;
        }
        case AddScore: {
            // Strength and weakness are equally likely, and the score below runs from 1 to 10.
            // Afterwards only the list with this marker is filled again, as the other has not
            // changed.
            const int marker = random(2) ? nGoodOrBadStrength : nGoodOrBadWeakness;
            const QString content = fresh(marker ? "优点" : "缺点");
            const int score = 1 + random(10);
            m_pending << scoreRow(m_person, content, score, marker);
            m_score->AddNew();
            m_score->PutCollect(schema::name(schema::score::Character_Content), content);
            m_score->PutCollect(schema::name(schema::score::Character_Score), score);
            m_score->PutCollect(schema::name(schema::score::user_name), m_user);
            m_score->PutCollect(schema::name(schema::score::project_name), m_person);
            m_score->PutCollect(schema::name(schema::score::Good_or_bad), marker);
            m_score->Update();
            m_expected.add(m_pending.takeFirst());
            fillScored(marker);
            break;
        }
        case ModifyScore:
        case DeleteScore: {
            const Entry e = randomScored();
            // The listed score is text; it goes through a number so that the row reads exactly as
            // it did when it was added to the expected rows.
            const QString old = scoreRow(m_person, e.first, e.second.toInt(), e.marker);
            QString content = e.first;
            const int score = 1 + random(10);
            if (kind == ModifyScore) {
                // ModifyScored keeps out a content that any row of the table holds.
                const QString wanted = fresh(e.marker ? "优点" : "缺点");
                // If the wanted content is already in the recordset, the entry keeps its content
                // and only the score changes. The expected new row below is built from whichever
                // content was settled on here.
                const int column =
                    m_score->FieldIndex(schema::name(schema::score::Character_Content));
                if (m_score->PositionsOf(column, Utf8Text(wanted)).empty())
                    content = wanted;
            }
            if (!moveToKey(*m_score, scoredColumns(e.marker), e.key))
                throw std::runtime_error("a listed entry was not found");
            m_pending << old;
            if (kind == ModifyScore) {
                m_pending << scoreRow(m_person, content, score, e.marker);
                // A content that stays is not put again, so the write then carries the score
                // alone. The new score may equal the old one; the remove and the add below then
                // cancel out.
                if (content != e.first)
                    m_score->PutCollect(schema::name(schema::score::Character_Content), content);
                m_score->PutCollect(schema::name(schema::score::Character_Score), score);
                m_score->Update();
            } else {
                m_score->Delete();
                m_score->Update();
            }
            m_expected.remove(old);
            if (kind == ModifyScore)
                m_expected.add(scoreRow(m_person, content, score, e.marker));
            m_pending.clear();
            fillScored(e.marker);
            break;
        }
        case AddPerson: {
            const QString number = fresh("N");
            const QString name = personName(static_cast<std::uint32_t>(m_rng()));
            // A number already in use ends the action before anything is pending, so it is counted
            // as an error without an uncertain row.
            if (findPerson(number))
                throw std::runtime_error("a new person's number was taken");
            m_pending << personRow(number, name);
            m_detailed->AddNew();
            m_detailed->PutCollect(schema::name(schema::detailed::project_name), number);
            m_detailed->PutCollect(schema::name(schema::detailed::project_content), name);
            m_detailed->PutCollect(schema::name(schema::detailed::project_pinyin),
                                   PinyinInitialsOfText(name));
            m_detailed->PutCollect(schema::name(schema::detailed::user_name), m_user);
            m_detailed->Update();
            m_expected.add(m_pending.takeFirst());
            // The number must be known before the next login, otherwise dropOrphans would take the
            // new person's entries out of the expected rows while the server keeps them.
            m_expected.persons.insert(number);
            listPersons();
            break;
        }
        case ModifyPerson:
        case DeletePerson: {
            // Copies of the number and the name, needed after listPersons has cleared and refilled
            // m_listed.
            const auto [number, name] =
                m_listed[static_cast<size_t>(random(static_cast<int>(m_listed.size())))];
            // Besides checking, this puts the recordset on the person's row, which the change or
            // deletion below then works on.
            if (!findPerson(number))
                throw std::runtime_error("a listed person was not found");
            const QString newName = personName(static_cast<std::uint32_t>(m_rng()));
            m_pending << personRow(number, name);
            if (kind == ModifyPerson) {
                m_pending << personRow(number, newName);
                m_detailed->PutCollect(schema::name(schema::detailed::project_content), newName);
                m_detailed->PutCollect(schema::name(schema::detailed::project_pinyin),
                                       PinyinInitialsOfText(newName));
                m_detailed->Update();
            } else {
                // The person's entries stay until the next login's clean-up, as in the program.
                m_detailed->Delete();
                m_detailed->Update();
                // Only after the deletion was accepted. If it failed, the number stays among the
                // persons and only the person's row becomes uncertain. The entries remain
                // expected, since the server still holds them too.
                m_expected.persons.erase(number);
                // With no person selected, possible bars every action on entries until the next
                // visit, so no entry is added for a person who is gone.
                if (number == m_person) {
                    m_person.clear();
                    m_infos.clear();
                    m_strengths.clear();
                    m_weaknesses.clear();
                }
            }
            m_expected.remove(personRow(number, name));
            if (kind == ModifyPerson)
                m_expected.add(personRow(number, newName));
            m_pending.clear();
            listPersons();
            break;
        }
        default:
            break;
        }
    }

    QString m_conninfo, m_user;
    // Both belong to the caller. During the crowd each desk has its own pair, so the threads share
    // neither.
    Expected& m_expected;
    Tally& m_tally;
    std::mt19937 m_rng;
    // Declared before the recordsets, so that it is destroyed after them: they were opened on it.
    Connection m_connection;
    std::unique_ptr<Recordset> m_users, m_loginParams, m_detailed, m_content, m_score, m_params;
    std::vector<std::pair<QString, QString>> m_listed; // number, name
    QString m_person;                                  // the selected person's number
    std::vector<Entry> m_infos, m_strengths, m_weaknesses;
    QStringList m_pending; // the rows of the write under way
    int m_counter = 0;
};

// ---- The notebook ---------------------------------------------------------------------------

// An array literal of texts, for unnest(): every element quoted.
QString arrayOf(const QStringList& values) {
    // Backslashes are doubled before the quotes are escaped; the other way round, the backslash
    // added for a quote would be doubled too and the quote would end the element. a"b becomes
    // "a\"b". Numbers are quoted as well, which the casts to int[] accept. Quoting also keeps an
    // empty text, or the word NULL, a text.
    QStringList quoted;
    for (QString v : values)
        quoted << QLatin1Char('"') +
                      v.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
                          .replace(QLatin1Char('"'), QLatin1String("\\\"")) +
                      QLatin1Char('"');
    return QLatin1Char('{') + quoted.join(QLatin1Char(',')) + QLatin1Char('}');
}

// A role's name as SQL writes it.
QString identifier(const QString& name) {
    // Quoted, so that the server does not fold the letters' case, with a quote inside the name
    // doubled. The role is created and later set through this same function, so both name the same
    // role.
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
           QLatin1Char('"');
}

// The user's account, persons and entries, stored and expected; on a notebook with members
// stored as `member` (non-empty) stores them, under its row-level security.
void generateUser(pg::Session& db, const QString& user, std::uint32_t seed, Expected& expected,
                  const QString& member) {
    if (!member.isEmpty())
        db.execute(QStringLiteral("SET ROLE ") + identifier(member));
    db.execute(QStringLiteral("INSERT INTO users_table (user_name, user_pwd) VALUES ($1, $2)"),
               {user, EncodePassword(QString::fromLatin1(kPassword))});
    // Columns of rows to come, one list each. unnest pairs them by position, so every row must
    // append to all the lists of its table.
    QStringList pNumber, pName, pPinyin, cPerson, cTitle, cContent, sPerson, sContent, sScore,
        sMarker;
    for (int p = 1; p <= kPersonsPerUser; ++p) {
        const QString number = QStringLiteral("%1").arg(p, 4, 10, QChar(u'0'));
        // Each user's names start 7919 further on, well beyond the 300 persons of one user, so no
        // two users draw from the same stretch: seed 1 uses 7920 to 8219, seed 2 uses 15839 to
        // 16138.
        const QString name = personName(seed * 7919u + static_cast<std::uint32_t>(p));
        pNumber << number;
        pName << name;
        pPinyin << PinyinInitialsOfText(name);
        expected.add(personRow(number, name));
        expected.persons.insert(number);
        for (int i = 1; i <= kInfoPerPerson; ++i) {
            const QString title = QStringLiteral("项目%1").arg(i);
            const QString content = QStringLiteral("%1的第%2项").arg(name).arg(i);
            cPerson << number;
            cTitle << title;
            cContent << content;
            expected.add(infoRow(number, title, content));
        }
        for (int i = 1; i <= kScoresPerPerson; ++i) {
            // Odd positions are strengths and even ones weaknesses, so four entries make two of
            // each for every person.
            const int marker = i % 2 ? nGoodOrBadStrength : nGoodOrBadWeakness;
            // The user, the number and the position make the content unique in the whole table,
            // for example desk001-0042-3. ModifyScore looks for equal contents before it sets a
            // new one.
            const QString content = QStringLiteral("%1-%2-%3").arg(user, number).arg(i);
            // Always from 1 to 10: person 7 with i = 3 gets 1 + 10 % 10 = 1.
            const int score = 1 + (p + i) % 10;
            sPerson << number;
            sContent << content;
            sScore << QString::number(score);
            sMarker << QString::number(marker);
            expected.add(scoreRow(number, content, score, marker));
        }
    }
    // One statement for each table carries all the user's rows as arrays, 300 here and 900 and
    // 1200 below, instead of a round trip for each row. If one fails, the exception ends the run,
    // so the role is not reset on that path.
    db.execute(QStringLiteral("INSERT INTO detailed_list (project_name, project_content, "
                              "project_pinyin, user_name) SELECT n, c, p, $4 FROM "
                              "unnest($1::text[], $2::text[], $3::text[]) AS t(n, c, p)"),
               {arrayOf(pNumber), arrayOf(pName), arrayOf(pPinyin), user});
    db.execute(QStringLiteral("INSERT INTO content_list (project_name, auto_title, auto_content, "
                              "user_name) SELECT n, t, c, $4 FROM "
                              "unnest($1::text[], $2::text[], $3::text[]) AS r(n, t, c)"),
               {arrayOf(cPerson), arrayOf(cTitle), arrayOf(cContent), user});
    db.execute(QStringLiteral("INSERT INTO score_table (project_name, character_content, "
                              "character_score, good_or_bad, user_name) SELECT n, c, s, g, $5 "
                              "FROM unnest($1::text[], $2::text[], $3::int[], $4::int[]) AS "
                              "r(n, c, s, g)"),
               {arrayOf(sPerson), arrayOf(sContent), arrayOf(sScore), arrayOf(sMarker), user});
    if (!member.isEmpty())
        db.execute(QStringLiteral("RESET ROLE"));
}

// ---- CPU ------------------------------------------------------------------------------------

struct CpuSample {
    // Running totals, meaningful only as the difference between two samples. Mind the units: the
    // first four are clock ticks, bench is in seconds, and the report's cores function must be
    // told which it gets.
    double machineBusy = 0, machineTotal = 0; // clock ticks over all cores
    double server = 0;                        // ticks of the postmaster and its children
    double pooler = 0;                        // ticks of the pooler, if any
    double bench = 0;                         // seconds of this process
};

// A process that has ended in the meantime gives an empty line and so an empty result, which
// callers recognise by its size. Field n of the file is at index n - 3 of the result: the parent's
// pid, field 4, is at index 1.
std::vector<std::string> statFields(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    // The command may hold blanks: the fields after its closing parenthesis.
    const size_t close = line.rfind(')');
    std::vector<std::string> fields;
    if (close == std::string::npos)
        return fields;
    // The search for the last parenthesis matters because the command itself may contain one. Two
    // characters are skipped, the parenthesis and the blank after it.
    std::istringstream rest(line.substr(close + 2));
    for (std::string f; rest >> f;)
        fields.push_back(f);
    return fields; // fields[0] is the state (field 3 of the file)
}

CpuSample sampleCpu(pid_t postmaster, pid_t pooler) {
    CpuSample s;
    {
        std::ifstream in("/proc/stat");
        std::string cpu;
        in >> cpu;
        // The first eight figures of the cpu line: user, nice, system, idle, iowait, irq, softirq
        // and steal. The guest times after them are left out, as Linux already counts them within
        // user and nice.
        double v[8] = {};
        for (double& x : v)
            in >> x;
        s.machineTotal = v[0] + v[1] + v[2] + v[3] + v[4] + v[5] + v[6] + v[7];
        // Waiting for the disk counts as idle here, together with idle itself.
        s.machineBusy = s.machineTotal - v[3] - v[4];
    }
    if (DIR* dir = ::opendir("/proc")) {
        while (dirent* entry = ::readdir(dir)) {
            // Names that are not numbers give 0 and are skipped, which leaves the processes.
            const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
            if (pid <= 0)
                continue;
            const auto f = statFields("/proc/" + std::string(entry->d_name) + "/stat");
            // Index 14 is the highest read below, and a process that has just ended has no fields
            // at all. The postmaster's figure includes the time of children it has already waited
            // for, so a session that ends between two samples still counts. A pooler pid of -1
            // matches no process.
            if (f.size() < 15)
                continue;
            // ppid, utime, stime, cutime, cstime: fields 4, 14-17.
            if (pid == postmaster)
                s.server +=
                    std::stod(f[11]) + std::stod(f[12]) + std::stod(f[13]) + std::stod(f[14]);
            else if (std::atoi(f[1].c_str()) == postmaster)
                s.server += std::stod(f[11]) + std::stod(f[12]);
            else if (pid == pooler)
                s.pooler += std::stod(f[11]) + std::stod(f[12]);
        }
        ::closedir(dir);
    }
    // The process's times cover all its threads, so this is the cost of all the desktops together
    // with the bench's own work.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    s.bench = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return s;
}

// The most server processes (the postmaster's children, its own helpers among them) seen at once
// while it runs, counted every kProcessWatchMs.
class ProcessWatch {
public:
    // The thread starts in the initializer list and uses m_stop and m_most at once. Both are
    // declared before m_thread and so are initialized before it runs; that order must be kept.
    explicit ProcessWatch(pid_t postmaster)
        : m_thread([this, postmaster] {
              for (int n = 0; n < kMaxProcessSamples && !m_stop; ++n) {
                  m_most = std::max(m_most, children(postmaster));
                  std::this_thread::sleep_for(std::chrono::milliseconds(kProcessWatchMs));
              }
          }) {}
    // Needed when an exception leaves the scope before stop was called: destroying a std::thread
    // that has not been joined ends the program.
    ~ProcessWatch() { stop(); }
    // m_most is a plain int written by the thread, so it is read only after the join. A second
    // call finds nothing to join and returns the same figure. Stopping takes up to one sampling
    // interval.
    int stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_most;
    }

private:
    // Counts direct children only, by the parent's pid in each process's stat line. A process that
    // vanishes during the walk has no fields and adds nothing.
    static int children(pid_t parent) {
        int n = 0;
        if (DIR* dir = ::opendir("/proc")) {
            while (dirent* entry = ::readdir(dir)) {
                if (std::atoi(entry->d_name) <= 0)
                    continue;
                const auto f = statFields("/proc/" + std::string(entry->d_name) + "/stat");
                n += f.size() > 1 && std::atoi(f[1].c_str()) == parent;
            }
            ::closedir(dir);
        }
        return n;
    }

    std::atomic<bool> m_stop{false};
    int m_most = 0;
    std::thread m_thread;
};

// ---- The plans of the statements sent -------------------------------------------------------

// The statements a session sent (the extended protocol's "execute" lines) with the values of
// their first run, from the server's log while log_statement was 'all'.
std::map<QString, QString> loggedStatements(const QString& log, qint64 from) {
    // Reading starts at the byte offset from, the log's size before logging was turned on, so the
    // statements of the notebook's making are not picked up. A log that cannot be read gives an
    // empty map, which the report treats as a missed target.
    QFile file(log);
    std::map<QString, QString> runnable; // the text, then the text with its values in place
    if (!file.open(QIODevice::ReadOnly) || !file.seek(from))
        return runnable;
    static const QRegularExpression execute(
        QStringLiteral(R"(\[(\d+)\] LOG:  execute [^:]+: (.*)$)"));
    static const QRegularExpression detail(
        QStringLiteral(R"(\[(\d+)\] DETAIL:  parameters: (.*)$)"));
    // A value is NULL or a quoted text in which a quote is doubled. The capture keeps the quotes,
    // so it can be put back into the statement as a literal just as it stands.
    static const QRegularExpression value(QStringLiteral(R"(\$(\d+) = (NULL|'(?:[^']|'')*'))"));
    static const QRegularExpression mark(QStringLiteral(R"(\$(\d+))"));
    // Keyed by pid, because the lines of several server processes may be mixed in the log.
    std::map<QString, QString> last; // pid: its statement waiting for its values
    const auto place = [&](const QString& sql, const QString& values) {
        // The first run of a statement wins. Later runs of the same text with other values are not
        // planned again.
        if (runnable.count(sql))
            return;
        std::map<int, QString> literal;
        for (auto it = value.globalMatch(values); it.hasNext();) {
            const auto m = it.next();
            literal[m.captured(1).toInt()] = m.captured(2);
        }
        // The text is rebuilt from left to right out of the original statement, so a value that
        // itself contains something like $2 is not replaced in turn. The pattern takes all the
        // digits, so $12 is not read as $1 followed by a 2. A mark without a logged value becomes
        // NULL.
        QString out;
        qsizetype at = 0;
        for (auto it = mark.globalMatch(sql); it.hasNext();) {
            const auto m = it.next();
            out += sql.mid(at, m.capturedStart() - at);
            out += literal.count(m.captured(1).toInt()) ? literal[m.captured(1).toInt()]
                                                        : QStringLiteral("NULL");
            at = m.capturedEnd();
        }
        runnable[sql] = out + sql.mid(at);
    };
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (const auto m = execute.match(line); m.hasMatch()) {
            // Another execute line from the same process, with no parameters line in between,
            // means the earlier statement had none. It is recorded as it is before the new one
            // takes its place.
            if (last.count(m.captured(1)))
                place(last[m.captured(1)], QString());
            last[m.captured(1)] = m.captured(2);
        } else if (const auto d = detail.match(line); d.hasMatch() && last.count(d.captured(1))) {
            place(last[d.captured(1)], d.captured(2));
            last.erase(d.captured(1));
        }
    }
    // Statements still waiting at the end of the log had no parameters line either.
    for (const auto& [pid, sql] : last)
        place(sql, QString());
    return runnable;
}

struct Plan {
    QString sql;
    QStringList scans;
    bool fails = false;
    QString why;
};

// A statement fails when its plan reads a table of users' rows from end to end: the rows of every
// other user pass by. The login's list of accounts reads Users_table whole on purpose.
std::vector<Plan> checkPlans(pg::Session& db, const std::map<QString, QString>& statements,
                             const QString& role) {
    // As the session's role, under its row-level security where it has any.
    if (!role.isEmpty())
        db.execute(QStringLiteral("SET ROLE ") + identifier(role));
    static const QRegularExpression tables(
        QStringLiteral(
            R"(\b(detailed_list|content_list|score_table|users_table|parameter_talbe)\b)"),
        QRegularExpression::CaseInsensitiveOption);
    // The first capture is the scan as the plan words it, shown in the report; the second is the
    // name after "on". For a Bitmap Index Scan that name is the index, which the comparison with
    // the table names below does not match.
    static const QRegularExpression scan(QStringLiteral(
        R"(((?:Seq|Index|Index Only|Bitmap Heap|Bitmap Index) Scan(?: Backward)?(?: using \S+)? on (\w+)))"));
    std::vector<Plan> plans;
    for (const auto& [sql, runnable] : statements) {
        // Statements that name none of the notebook's tables, and queries on the system catalog,
        // say nothing about users' rows and are left out of the report.
        if (!tables.match(sql).hasMatch() || sql.contains(QLatin1String("pg_catalog")))
            continue;
        Plan plan;
        plan.sql = sql;
        try {
            // Plain EXPLAIN plans the statement without running it, so logged inserts, updates and
            // deletes can be passed through here without changing a row.
            const pg::Result result = db.read(QStringLiteral("EXPLAIN ") + runnable);
            for (int row = 0; row < result.rows(); ++row) {
                const QString line = result.text(row, 0).value_or(QString());
                const auto m = scan.match(line);
                if (!m.hasMatch())
                    continue;
                plan.scans << m.captured(1);
                const QString table = m.captured(2).toLower();
                // Only these three tables fail a sequential scan; one on the accounts or the
                // parameters is merely listed. The pattern also finds the words inside "Parallel
                // Seq Scan", so a parallel plan is judged alike.
                if (m.captured(1).startsWith(QLatin1String("Seq Scan")) &&
                    (table == QLatin1String("detailed_list") ||
                     table == QLatin1String("content_list") ||
                     table == QLatin1String("score_table"))) {
                    plan.fails = true;
                    plan.why = QStringLiteral("reads all of ") + table;
                }
            }
        } catch (const ComError& e) {
            // A statement that cannot be explained fails by itself, and the others are still
            // checked.
            plan.fails = true;
            plan.why = QStringLiteral("EXPLAIN failed: ") + e.message();
        }
        plans.push_back(plan);
    }
    if (!role.isEmpty())
        db.execute(QStringLiteral("RESET ROLE"));
    return plans;
}

// ---- The final check ------------------------------------------------------------------------

struct Check {
    // lost counts missing copies of expected rows, doubled the surplus copies of a row that is
    // expected, unexpected the rows its user never stored, and foreign the rows and accounts of
    // users outside this run. uncertain is only reported.
    long expected = 0, onServer = 0, lost = 0, doubled = 0, unexpected = 0, foreign = 0,
         uncertain = 0, unexpectedOnScreen = 0;
};

Check checkRows(pg::Session& db, const std::map<QString, Expected>& users) {
    // For each user, the row texts with their number of copies, the same form as Expected::rows,
    // so the two can be compared text by text.
    std::map<QString, std::map<QString, int>> server;
    Check c;
    // Column 0 is the user; columns 1 to fields are joined in the query's order, which must be
    // that of personRow, infoRow or scoreRow. A NULL becomes a text of its own, so it does not
    // pass for an empty field.
    const auto gather = [&](const char* sql, QChar table, int fields) {
        const pg::Result r = db.read(QString::fromLatin1(sql));
        for (int row = 0; row < r.rows(); ++row) {
            QStringList f;
            for (int i = 1; i <= fields; ++i)
                f << r.text(row, i).value_or(QStringLiteral("<NULL>"));
            ++server[r.text(row, 0).value_or(QString())][rowText(table, f)];
            ++c.onServer;
        }
    };
    gather("SELECT user_name, project_name, project_content, project_pinyin FROM detailed_list",
           u'P', 3);
    gather("SELECT user_name, project_name, auto_title, auto_content FROM content_list", u'C', 3);
    gather("SELECT user_name, project_name, character_content, character_score::text, "
           "good_or_bad::text FROM score_table",
           u'S', 4);
    const pg::Result accounts = db.read(QStringLiteral("SELECT user_name FROM users_table"));
    std::map<QString, int> accountRows;
    for (int row = 0; row < accounts.rows(); ++row)
        ++accountRows[accounts.text(row, 0).value_or(QString())];
    // An account of an unknown user is foreign in full; for a known user only the copies beyond
    // the first are. One account of a known user adds nothing.
    for (const auto& [user, n] : accountRows)
        if (!users.count(user) || n != 1)
            c.foreign += users.count(user) ? n - 1 : n;
    for (const auto& [user, rows] : server) {
        const auto it = users.find(user);
        if (it == users.end()) {
            for (const auto& [row, n] : rows)
                c.foreign += n;
            continue;
        }
        const Expected& e = it->second;
        for (const auto& [row, n] : rows) {
            const auto want = e.rows.find(row);
            const int expectedCount = want == e.rows.end() ? 0 : want->second;
            // An uncertain row allows one extra copy. With 1 expected and 3 found, 2 are doubled;
            // with none expected but the row uncertain, one copy passes; with neither, every copy
            // is unexpected.
            const int tolerated = e.uncertain.count(row) ? 1 : 0;
            if (n > expectedCount + tolerated) {
                if (expectedCount > 0)
                    c.doubled += n - expectedCount - tolerated;
                else
                    c.unexpected += n - tolerated;
            }
        }
    }
    // The loop above starts from the server's rows and so cannot notice one that is missing; this
    // one starts from the expected rows. A user with no rows at all on the server has every copy
    // counted as lost.
    for (const auto& [user, e] : users) {
        c.uncertain += static_cast<long>(e.uncertain.size());
        c.unexpectedOnScreen += e.unexpectedOnScreen;
        const auto found = server.find(user);
        for (const auto& [row, n] : e.rows) {
            c.expected += n;
            int have = 0;
            if (found != server.end()) {
                const auto r = found->second.find(row);
                have = r == found->second.end() ? 0 : r->second;
            }
            if (have < n)
                c.lost += n - have;
        }
    }
    return c;
}

// ---- The run --------------------------------------------------------------------------------

QString setting(pg::Session& db, const char* name) {
    return db.read(QStringLiteral("SHOW ") + QLatin1String(name)).text(0, 0).value_or(QString());
}

void setLogStatements(pg::Session& db, const QString& conninfo, bool all) {
    // ALTER SYSTEM only writes the setting to the server's configuration; it takes effect with the
    // reload, which is merely requested here and happens later. Hence the probing below, for at
    // least 5 s in all before giving up.
    db.execute(all ? QStringLiteral("ALTER SYSTEM SET log_statement = 'all'")
                   : QStringLiteral("ALTER SYSTEM RESET log_statement"));
    db.execute(QStringLiteral("SELECT pg_reload_conf()"));
    // A new connection reads the settings the postmaster reloaded; wait until it does.
    const QString wanted = all ? QStringLiteral("all") : QStringLiteral("none");
    for (int i = 0; i < 100; ++i) {
        pg::Session probe;
        probe.open(conninfo);
        if (setting(probe, "log_statement") == wanted)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("the server did not take log_statement");
}

// What one of the two phases measured. The report compares the one of the session alone with that
// of the crowd.
struct Phase {
    Tally tally;
    double seconds = 0;
    CpuSample before, after;
    int processes = 0; // the most server processes seen at once
};

// One desktop's day: arrival, start, login, then actions until the end of the day.
void desktopDay(const QString& conninfo, const QString& user, Expected& expected, Tally& tally,
                unsigned seed, Clock::time_point start, Clock::time_point end, double pauseScale,
                double arrivalSeconds) {
    Desk desk(conninfo, user, expected, tally, seed);
    // The arrival has a generator of its own, so drawing it leaves the desk's sequence of pauses
    // and actions as the seed gives it. With arrivalSeconds at 0 the session starts at once.
    std::mt19937 arrival(seed ^ 0x9e3779b9u);
    std::this_thread::sleep_until(
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                    std::uniform_real_distribution<double>(0, arrivalSeconds)(arrival))));
    try {
        desk.start();
        desk.timedLogin();
    } catch (const std::exception& e) {
        // timedLogin has already counted its own failure before throwing, so this adds one only
        // when start failed. Either way this desktop does nothing more, while the others carry on.
        if (tally.errors[Login] == 0) {
            ++tally.errors[Login];
            tally.messages << user + QStringLiteral(" start: ") + QString::fromStdString(e.what());
        }
        return;
    } catch (const ComError& e) {
        // A ComError can only come from start, since timedLogin turns its own into a
        // std::runtime_error, so there is nothing counted yet to look out for.
        ++tally.errors[Login];
        tally.messages << user + QStringLiteral(" start: ") + e.message();
        return;
    }
    for (int n = 0; n < kMaxActionsPerSession; ++n) {
        // The wake-up is worked out before sleeping, so a pause that would run past the end
        // finishes the day at once. An action begun before the end is still carried through and
        // counted.
        const auto wake =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(desk.pauseSeconds(pauseScale)));
        if (wake >= end)
            break;
        std::this_thread::sleep_until(wake);
        desk.act();
    }
}

// The shipped pgbouncer.ini's value of each setting that sizes the pooler, by its name.
std::map<std::string, int> shippedSizing() {
    QFile file(QString::fromLatin1(kShippedPoolerIni));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(std::string("cannot read ") + kShippedPoolerIni);
    // Takes lines with a whole number as their value. Comment lines and settings with other values
    // do not match, and if a name occurs twice the later line wins.
    static const QRegularExpression line(QStringLiteral(R"(^\s*(\w+)\s*=\s*(\d+)\s*$)"),
                                         QRegularExpression::MultilineOption);
    std::map<std::string, int> found;
    for (auto it = line.globalMatch(QString::fromUtf8(file.readAll())); it.hasNext();) {
        const auto m = it.next();
        found[m.captured(1).toStdString()] = m.captured(2).toInt();
    }
    // Only these six are passed on. A missing one stops the run before any server is started,
    // rather than letting the pooler fall back on a default that was not shipped.
    std::map<std::string, int> sizing;
    for (const char* name : {"max_client_conn", "default_pool_size", "reserve_pool_size",
                             "reserve_pool_timeout", "max_db_connections", "query_wait_timeout"}) {
        if (!found.count(name))
            throw std::runtime_error(std::string("the shipped pgbouncer.ini sets no ") + name);
        sizing[name] = found[name];
    }
    return sizing;
}

// The notebook's roles, as README's steps make them: a team notebook's one role, which owns the
// database; or the owner and the members' group of one with members. Then the tables, made by
// tandemry-newdb as the owner.
void makeNotebook(tests::PgCluster& cluster, pg::Session& db, const QString& database,
                  bool members) {
    // The role and the ownership must come first, because the tool then connects as that owner to
    // make the tables. With members, the group is created in the same script, as the tool is given
    // its name.
    const QString owner = QLatin1String(members ? kOwnerRole : kTeamRole);
    db.executeScript(
        QStringLiteral("CREATE ROLE %1 LOGIN CREATEROLE PASSWORD '%2'; %3 ALTER DATABASE %4 "
                       "OWNER TO %1")
            .arg(owner, QLatin1String(kRolePassword),
                 members ? QStringLiteral("CREATE ROLE %1 NOLOGIN;").arg(kMembersGroup) : QString(),
                 identifier(database))
            .toUtf8()
            .constData());
    QStringList arguments;
    if (members)
        arguments << QStringLiteral("--members") << QLatin1String(kMembersGroup);
    runTool(TANDEMRY_NEWDB,
            arguments << cluster.socketConninfo(database) + QStringLiteral(" user=") + owner);
}

// A member's login role for each of these users, in the members' group.
void makeMembers(pg::Session& db, const QStringList& users) {
    // A hundred statements to a script, so that a school's several hundred roles take a few round
    // trips and no script grows without limit.
    for (qsizetype from = 0; from < users.size(); from += 100) {
        QStringList statements;
        for (const QString& user : users.mid(from, 100))
            statements << QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2' IN ROLE %3")
                              .arg(identifier(user), QLatin1String(kRolePassword),
                                   QLatin1String(kMembersGroup));
        db.executeScript(statements.join(QStringLiteral("; ")).toUtf8().constData());
    }
}

// Every role's password, in a password file that libpq reads for this process (the program
// refuses a connection string that holds one). Call it before any thread starts.
void givePasswords(const QTemporaryDir& folder) {
    // The four stars match any host, port, database and role. On Unix libpq ignores a password
    // file that others may read, hence the permissions. The file is closed on return, before the
    // first connection, and the folder must live as long as connections are opened.
    const QString path = folder.filePath(QStringLiteral("pgpass"));
    QFile file(path);
    if (!folder.isValid() || !file.open(QIODevice::WriteOnly) ||
        file.write(QByteArray("*:*:*:*:") + kRolePassword + '\n') < 0 ||
        !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
        throw std::runtime_error("cannot write the desktops' password file");
    ::setenv("PGPASSFILE", QFile::encodeName(path).constData(), 1);
}

} // namespace

// Returns 0 when every target is met, 1 when one is missed, and 2 when the options are refused or
// the run could not be carried out. Progress and failures of the run go to stderr, the report to
// stdout.
int runDepartmentDay(const DayOptions& options) {
    std::map<std::string, int> sizing;
    if (options.pooler) {
        try {
            sizing = shippedSizing();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tandemry-bench: %s\n", e.what());
            return 2;
        }
    }
    const int maxDesktops =
        options.pooler ? sizing["max_client_conn"] - kPoolerClientsSpare : kMaxDesktops;
    if (options.desktops < 1 || options.desktops > maxDesktops || options.seconds < 1 ||
        options.seconds > 3600 || options.pace < 0 || options.pace > 600) {
        std::fprintf(stderr,
                     "tandemry-bench: --desktops must be 1 to %d, --seconds 1 to 3600, --pace 0 "
                     "to 600\n",
                     maxDesktops);
        return 2;
    }
    // Up to 100 desktops arrive within 5 s; beyond that the time grows by one second for every 20,
    // so that 400 take 20 s.
    const double arrivalSeconds = std::max(kArrivalSeconds, options.desktops / kArrivalsPerSecond);
    // A pace of 0 stands for the usual mean of 1.75 s.
    const double pace = options.pace > 0 ? options.pace : kMeanPause;
    tests::PgCluster cluster;
    cluster.setDurable(true);
    if (options.pooler)
        cluster.setMaxConnections(kPooledServerConnections);
    std::unique_ptr<tests::PgPooler> pooler; // ends before the cluster
    QTemporaryDir desktopFiles;
    // Every user's entry is made before the threads start, and a std::map does not move its
    // elements, so each thread can keep a reference to its own while the others run.
    std::map<QString, Expected> expected;
    Phase solo, crowd;
    std::vector<Plan> plans;
    Check check;
    QString durability;
    try {
        givePasswords(desktopFiles);
        cluster.start();
        const QString database = cluster.createDatabase();
        const QString conninfo = cluster.conninfo(database);
        pg::Session db;
        db.open(conninfo);
        makeNotebook(cluster, db, database, options.members);
        QStringList users;
        // Starts at -1, so that the session alone has an account, and on a notebook with members a
        // role, of its own.
        for (int desk = -1; desk < options.desktops; ++desk)
            users << userName(desk);
        if (options.members)
            makeMembers(db, users);
        durability = QStringLiteral("fsync=%1, synchronous_commit=%2, full_page_writes=%3, "
                                    "max_connections=%4")
                         .arg(setting(db, "fsync"), setting(db, "synchronous_commit"),
                              setting(db, "full_page_writes"), setting(db, "max_connections"));
        const auto made = Clock::now();
        for (int desk = -1; desk < options.desktops; ++desk)
            generateUser(db, userName(desk), static_cast<std::uint32_t>(desk + 2),
                         expected[userName(desk)], options.members ? userName(desk) : QString());
        // Gives the planner statistics on the rows just inserted. Without them the plans checked
        // later could rest on guesses about the tables' sizes.
        db.execute(QStringLiteral("VACUUM ANALYZE"));
        std::fprintf(stderr,
                     "A notebook %s with %d users of %d persons each on a cluster with %s, in "
                     "%.0f s.\n",
                     options.members ? "with members" : "of a team", options.desktops + 1,
                     kPersonsPerUser, qPrintable(durability),
                     std::chrono::duration<double>(Clock::now() - made).count());
        if (options.pooler) {
            pooler = std::make_unique<tests::PgPooler>(cluster);
            pooler->setMaxClients(sizing["max_client_conn"]);
            pooler->setPoolSize(sizing["default_pool_size"]);
            pooler->setQueryWaitSeconds(sizing["query_wait_timeout"]);
            for (const char* name :
                 {"reserve_pool_size", "reserve_pool_timeout", "max_db_connections"})
                pooler->setSetting(name, std::to_string(sizing[name]));
            pooler->start();
        }
        // Each desktop's connection string: its role, through the pooler or straight.
        const auto desktopConninfo = [&](int desk) {
            const QString role = options.members ? userName(desk) : QLatin1String(kTeamRole);
            return pooler ? pooler->conninfo(database, role) : cluster.tlsConninfo(database, role);
        };
        const pid_t poolerPid = pooler ? pooler->pid() : -1;

        // One session alone, its statements logged for their plans.
        const QString log = QString::fromStdString(cluster.folder() + "/postgres.log");
        // Taken before logging is turned on, so that loggedStatements reads only what is logged
        // from here on.
        const qint64 logFrom = QFileInfo(log).size();
        setLogStatements(db, conninfo, true);
        std::fprintf(stderr, "One session alone: %d logins, then %d s.\n", kSoloLogins,
                     options.seconds);
        solo.before = sampleCpu(cluster.postmaster(), poolerPid);
        auto phaseStart = Clock::now();
        {
            ProcessWatch watch(cluster.postmaster());
            // Nine bare logins; the tenth is the one in desktopDay below. Each desk is destroyed
            // at the end of its turn, so these sessions do not overlap. A failed login here ends
            // the whole run.
            for (int i = 0; i + 1 < kSoloLogins; ++i) {
                Desk desk(desktopConninfo(-1), userName(-1), expected[userName(-1)], solo.tally,
                          1000u + i);
                desk.start();
                desk.timedLogin();
            }
            desktopDay(desktopConninfo(-1), userName(-1), expected[userName(-1)], solo.tally, 7u,
                       Clock::now(), Clock::now() + std::chrono::seconds(options.seconds),
                       kSoloPauseScale, 0);
            solo.processes = watch.stop();
        }
        solo.after = sampleCpu(cluster.postmaster(), poolerPid);
        solo.seconds = std::chrono::duration<double>(Clock::now() - phaseStart).count();
        // Logging is turned off again before the crowd, so that writing every statement to the log
        // does not weigh on its latencies. The closing CPU sample has been taken by now and does
        // not include this or the plan check.
        setLogStatements(db, conninfo, false);
        plans = checkPlans(db, loggedStatements(log, logFrom),
                           options.members ? userName(-1) : QLatin1String(kTeamRole));

        std::fprintf(stderr, "%d sessions at once for %d s after their arrival within %.0f s.\n",
                     options.desktops, options.seconds, arrivalSeconds);
        // Sized in full beforehand, since each thread holds a reference to its element and growing
        // the vector would move them.
        std::vector<Tally> tallies(static_cast<size_t>(options.desktops));
        std::vector<std::thread> threads;
        crowd.before = sampleCpu(cluster.postmaster(), poolerPid);
        phaseStart = Clock::now();
        // One end for all, counted from the end of the arrivals, so the last desktop to arrive
        // still has the full number of seconds and an early one somewhat more.
        const auto end =
            phaseStart + std::chrono::duration_cast<Clock::duration>(
                             std::chrono::duration<double>(arrivalSeconds + options.seconds));
        {
            ProcessWatch watch(cluster.postmaster());
            for (int desk = 0; desk < options.desktops; ++desk)
                threads.emplace_back(desktopDay, desktopConninfo(desk), userName(desk),
                                     std::ref(expected[userName(desk)]),
                                     std::ref(tallies[static_cast<size_t>(desk)]),
                                     static_cast<unsigned>(100 + desk), phaseStart, end,
                                     pace / kMeanPause, arrivalSeconds);
            // Once the threads are joined, nothing writes to the tallies or the expected rows any
            // more. Merging, the final check and the report all depend on that.
            for (std::thread& t : threads)
                t.join();
            crowd.processes = watch.stop();
        }
        crowd.after = sampleCpu(cluster.postmaster(), poolerPid);
        crowd.seconds = std::chrono::duration<double>(Clock::now() - phaseStart).count();
        for (const Tally& t : tallies)
            crowd.tally.merge(t);
        check = checkRows(db, expected);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tandemry-bench: %s\n", e.what());
        return 2;
    } catch (const ComError& e) {
        std::fprintf(stderr, "tandemry-bench: %s\n", qPrintable(e.message()));
        return 2;
    }

    // ---- The report ----
    int failed = 0;
    // Each call counts as one target, so call it once for each line of the report and only where a
    // verdict is really meant.
    const auto verdict = [&failed](bool pass) {
        failed += !pass;
        return pass ? "PASS" : "FAIL";
    };
    std::printf("\n%s: %d desktops%s on a notebook %s, %d s each after arriving within %.0f s, "
                "an action every %.3g s on average (%.3g to %.3g s apart); server %s\n",
                options.pooler ? "A school's day" : "A department's day", options.desktops,
                options.pooler ? " through PgBouncer" : "",
                options.members ? "with members (a role each)" : "of a team (one role)",
                options.seconds, arrivalSeconds, pace, kPauseMin * pace / kMeanPause,
                kPauseMax * pace / kMeanPause, qPrintable(durability));
    if (options.pooler) {
        std::printf("PgBouncer: pool_mode = transaction");
        for (const auto& [name, value] : sizing)
            std::printf(", %s = %d", name.c_str(), value);
        std::printf("\n");
    }
    std::printf("\n");
    std::printf("%-14s %6s %9s %9s   %6s %9s %9s   %9s %6s  %s\n", "action", "alone", "p50 ms",
                "p99 ms", "crowd", "p50 ms", "p99 ms", "p99 ratio", "errors", "p99 <= 4x alone");
    for (int k = 0; k < kKinds; ++k) {
        const auto& a = solo.tally.ms[k];
        const auto& c = crowd.tally.ms[k];
        const double aloneP99 = percentile(a, 0.99), crowdP99 = percentile(c, 0.99);
        // A kind with no successful action in one of the phases has nothing to compare, so it is
        // printed as not measured and does not count as missed. Otherwise 2.5 ms alone allows up
        // to 10 ms in the crowd.
        const bool measured = !a.empty() && !c.empty();
        std::printf("%-14s %6zu %9.2f %9.2f   %6zu %9.2f %9.2f   %9.2f %6d  %s\n", kKindNames[k],
                    a.size(), percentile(a, 0.5), aloneP99, c.size(), percentile(c, 0.5), crowdP99,
                    aloneP99 > 0 ? crowdP99 / aloneP99 : 0.0,
                    solo.tally.errors[k] + crowd.tally.errors[k],
                    measured ? verdict(crowdP99 <= 4 * aloneP99) : "not measured");
    }
    // Average cores kept busy: the time spent over the phase's length. At 100 ticks a second, 600
    // ticks in 30 s are 6 s of work, or 0.2 cores. The field is given as a pointer to a member, so
    // one function serves all the samples' figures.
    const auto cores = [](const Phase& p, double CpuSample::*field, bool ticks) {
        const double spent = p.after.*field - p.before.*field;
        return (ticks ? spent / static_cast<double>(::sysconf(_SC_CLK_TCK)) : spent) / p.seconds;
    };
    for (const auto& [name, phase] : {std::pair{"alone", &solo}, std::pair{"crowd", &crowd}}) {
        // Both figures are sums over all cores, so the quotient is the busy share of the whole
        // machine, from 0 to 1.
        const double busy = (phase->after.machineBusy - phase->before.machineBusy) /
                            (phase->after.machineTotal - phase->before.machineTotal);
        std::printf("\nCPU %s (%.0f s): machine %.0f %% busy of %ld cores; the server %.2f cores, "
                    "the desktops (this process) %.2f cores",
                    name, phase->seconds, 100 * busy, ::sysconf(_SC_NPROCESSORS_ONLN),
                    cores(*phase, &CpuSample::server, true),
                    cores(*phase, &CpuSample::bench, false));
        if (options.pooler)
            std::printf(", the pooler %.2f cores", cores(*phase, &CpuSample::pooler, true));
    }
    std::printf("\n\nServer processes at once (the postmaster's children, its own helpers "
                "among them), the most seen: %d alone, %d with %d desktops",
                solo.processes, crowd.processes, options.desktops);
    std::printf("\n\nPlans of the %zu statements the sessions sent (EXPLAIN, every user's rows "
                "present):\n",
                plans.size());
    int badPlans = 0;
    for (const Plan& p : plans) {
        badPlans += p.fails;
        std::printf(
            "  %s  %s\n      %s%s\n", p.fails ? "FAIL" : "ok  ",
            qPrintable(p.sql.left(150) + (p.sql.size() > 150 ? QStringLiteral("...") : QString())),
            qPrintable(p.scans.join(QStringLiteral("; "))),
            p.fails ? qPrintable(QStringLiteral("  <- ") + p.why) : "");
    }
    const int errors = solo.tally.totalErrors() + crowd.tally.totalErrors();
    // The session alone comes first, so its messages take precedence among the eight that are
    // printed. The count of errors above is not shortened.
    QStringList messages = solo.tally.messages + crowd.tally.messages;
    for (const QString& m : messages.mid(0, 8))
        std::printf("error: %s\n", qPrintable(m));
    std::printf("\nRows: %ld expected, %ld on the server; lost %ld, doubled %ld, unexpected %ld, "
                "foreign %ld, of unknown outcome %ld; rows shown that no write made %ld\n\n",
                check.expected, check.onServer, check.lost, check.doubled, check.unexpected,
                check.foreign, check.uncertain, check.unexpectedOnScreen);
    // Rows of unknown outcome have no target of their own, but they only arise from a failed
    // action, which already misses this one.
    std::printf("%-62s %s\n", "no error", verdict(errors == 0));
    std::printf("%-62s %s\n", "every acknowledged write on the server, nothing else",
                verdict(check.lost == 0 && check.doubled == 0 && check.unexpected == 0 &&
                        check.foreign == 0 && check.unexpectedOnScreen == 0));
    // Having found no statement at all also misses the target, so that an unread or empty log
    // cannot pass for good plans.
    std::printf("%-62s %s\n", "no plan reads another user's rows end to end",
                verdict(badPlans == 0 && !plans.empty()));
    // The text begins with the server's own answer for fsync, so the part with that setting must
    // stay first where durability is put together.
    std::printf("%-62s %s\n", "fsync on",
                verdict(durability.startsWith(QLatin1String("fsync=on"))));
    std::printf("\n%s: %d of the targets missed\n", failed ? "FAIL" : "PASS", failed);
    return failed ? 1 : 0;
}

} // namespace bench
