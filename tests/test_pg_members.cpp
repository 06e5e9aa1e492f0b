// A notebook with members (tandemry-newdb --members) on the private test cluster: a role that owns
// the notebook and two member roles. What a member reaches with plain SQL, as psql would, and
// through the program; the copies the owner and a member make; handing a user over.
#include "data/catalogue.h"
#include "data/connection.h"
#include "data/pg_session.h"
#include "data/recordset.h"
#include "data/schema.h"
#include "helpers/pg_cluster.h"
#include "helpers/support.h"
#include "helpers/workspace_fixture.h"
#include "login/login_dialog.h"
#include "login/password.h"
#include "overview/overview_dialog.h"
#include "ui/testing.h"
#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>
#include <sqlite3.h>

namespace {

using support::LoginOn;
using support::takeBoxes;
using support::ToolRun;
using support::WorkspaceOn;
using tests::firstColumn;
using tests::pgCluster;

// The role that owns the notebooks (it may create the members' group), the two members, and a
// role that may not create roles.
constexpr const char* kOwner = "team_owner";
constexpr const char* kMemberA = "member_a";
constexpr const char* kMemberB = "member_b";
constexpr const char* kPlainOwner = "plain_owner";

const QString kNameTaken =
    QStringLiteral("注册失败：用户名“%1”已被团队中的其他成员使用，请换一个用户名！");

void asSuperuser(const QString& sql) {
    pg::Session admin;
    admin.open(pgCluster().conninfo());
    admin.executeScript(sql.toUtf8().constData());
}

// Roles belong to the whole cluster, which lives as long as this program: made once.
void makeRoles() {
    static bool made = false;
    if (made)
        return;
    asSuperuser(QStringLiteral("CREATE ROLE %1 LOGIN CREATEROLE; CREATE ROLE %2 LOGIN; "
                               "CREATE ROLE %3 LOGIN; CREATE ROLE %4 LOGIN")
                    .arg(QLatin1String(kOwner), QLatin1String(kMemberA), QLatin1String(kMemberB),
                         QLatin1String(kPlainOwner)));
    made = true;
}

ToolRun tool(const char* program, const QStringList& arguments,
             const QString& locale = support::kEnglish) {
    return support::runTool(QString::fromLatin1(program), arguments, support::inLocale(locale));
}

// A new database owned by `owner`; returns its name.
QString databaseOwnedBy(const char* owner) {
    const QString database = pgCluster().createDatabase();
    asSuperuser(
        QStringLiteral("ALTER DATABASE %1 OWNER TO %2").arg(database, QLatin1String(owner)));
    return database;
}

QString as(const QString& database, const char* role) {
    return pgCluster().conninfo(database) + QStringLiteral(" user=") + QLatin1String(role);
}

// Rows a member adds as psql would: one Tandemry user with a person, a basic information entry
// and a strength. Returns the person's, the entry's and the strength's keys.
struct Added {
    QString person, content, score;
};
Added addRows(pg::Session& session, const QString& user) {
    session.execute(QStringLiteral("INSERT INTO Users_table (user_name, user_pwd) VALUES ($1, $2)"),
                    {user, EncodePassword(QStringLiteral("pw"))});
    Added added;
    added.person = firstColumn(
        session,
        QStringLiteral("INSERT INTO Detailed_list (project_name, project_content, user_name) "
                       "VALUES ('001', $1, $2) RETURNING serial_number"),
        {user + QStringLiteral("的人"), user});
    added.content =
        firstColumn(session,
                    QStringLiteral("INSERT INTO Content_list (auto_title, auto_content, user_name, "
                                   "project_name) VALUES ('籍贯', '北京', $1, '001') RETURNING "
                                   "Automatic_numbering"),
                    {user});
    added.score = firstColumn(
        session,
        QStringLiteral("INSERT INTO Score_table (Character_Content, Character_Score, user_name, "
                       "project_name, Good_or_bad) VALUES ('认真', 5, $1, '001', 1) RETURNING "
                       "Auto_Snumber"),
        {user});
    return added;
}

// "user:owner" of every row of the four tables whose rows belong to members, table by table.
QString owners(pg::Session& session) {
    QStringList all;
    for (const catalogue::Table& table : catalogue::kTables)
        if (table.ownedByMembers)
            all << QLatin1String(table.name) + QLatin1Char(' ') +
                       firstColumn(
                           session,
                           QStringLiteral("SELECT user_name || ':' || tandemry_owner FROM "
                                          "%1 ORDER BY %2")
                               .arg(QLatin1String(table.name), QLatin1String(table.serverKey())));
    return all.join(QLatin1Char('\n'));
}

class PgMembersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testing::reset();
        makeRoles();
        database = databaseOwnedBy(kOwner);
        group = QStringLiteral("members_") + database;
        made = tool(TANDEMRY_NEWDB, {QStringLiteral("--members"), group, as(kOwner)});
        ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
        asSuperuser(QStringLiteral("GRANT %1 TO %2, %3")
                        .arg(group, QLatin1String(kMemberA), QLatin1String(kMemberB)));
        owner.open(as(kOwner));
        a.open(as(kMemberA));
        b.open(as(kMemberB));
    }
    void TearDown() override { ui::testing::reset(); }

    QString as(const char* role) const { return ::as(database, role); }

    QString database, group;
    ToolRun made; // tandemry-newdb --members
    pg::Session owner, a, b;
};

// Each table whose rows belong to a member ends with the hidden owner column, which the server
// fills from the connecting role, and shows the group's members their own rows only;
// parameter_talbe stays the whole notebook's. The group was made without login.
TEST_F(PgMembersTest, TheTablesCarryTheirOwnerAndLetTheGroupReachItsOwnRowsOnly) {
    EXPECT_EQ(made.out,
              QStringLiteral("Created the tables in database %1 on %2\n"
                             "Created the role %3, without login, for the members.\n"
                             "Each member of role %3 sees and changes only their own rows; role "
                             "%4 owns the tables and sees every row.\n")
                  .arg(database, owner.serverHost(), group, QLatin1String(kOwner)));
    EXPECT_EQ(firstColumn(owner,
                          QStringLiteral("SELECT rolcanlogin FROM pg_roles WHERE "
                                         "rolname = $1"),
                          {group}),
              QStringLiteral("f"));
    for (const catalogue::Table& table : catalogue::kTables) {
        SCOPED_TRACE(table.name);
        const QString name = QLatin1String(table.folded);
        EXPECT_EQ(firstColumn(owner,
                              QStringLiteral("SELECT column_name || ' ' || data_type || ' ' || "
                                             "is_nullable || ' ' || coalesce(column_default, '-') "
                                             "FROM information_schema.columns WHERE table_name = "
                                             "$1 AND column_name = 'tandemry_owner'"),
                              {name}),
                  table.ownedByMembers ? QStringLiteral("tandemry_owner name NO CURRENT_USER")
                                       : QString());
        // Row-level security binds the members, not the tables' owner.
        EXPECT_EQ(firstColumn(owner,
                              QStringLiteral("SELECT relrowsecurity || ' ' || relforcerowsecurity "
                                             "FROM pg_class WHERE oid = $1::regclass"),
                              {name}),
                  table.ownedByMembers ? QStringLiteral("true false")
                                       : QStringLiteral("false false"));
        EXPECT_EQ(firstColumn(owner,
                              QStringLiteral("SELECT policyname || ' ' || array_to_string(roles, "
                                             "',') || ' ' || cmd || ' ' || qual || ' ' || "
                                             "with_check FROM pg_policies WHERE tablename = $1"),
                              {name}),
                  table.ownedByMembers
                      ? QStringLiteral("tandemry_member_rows %1 ALL (tandemry_owner = "
                                       "CURRENT_USER) (tandemry_owner = CURRENT_USER)")
                            .arg(group)
                      : QString());
        // The members change the columns the program changes, and no key; the parameter row
        // they neither add nor delete.
        EXPECT_EQ(
            firstColumn(owner,
                        QStringLiteral("SELECT string_agg(p, ' ') FROM unnest(ARRAY['SELECT', "
                                       "'INSERT', 'UPDATE', 'DELETE', 'TRUNCATE']) AS p "
                                       "WHERE has_table_privilege($1, $2, p)"),
                        {group, name}),
            table.ownedByMembers ? QStringLiteral("SELECT INSERT DELETE")
                                 : QStringLiteral("SELECT"));
        EXPECT_EQ(firstColumn(owner,
                              QStringLiteral("SELECT string_agg(attname, ' ' ORDER BY attnum) "
                                             "FROM pg_attribute WHERE attrelid = $2::regclass "
                                             "AND attnum > 0 AND has_column_privilege($1, "
                                             "attrelid, attnum, 'UPDATE')"),
                              {group, name}),
                  firstColumn(owner,
                              QStringLiteral("SELECT string_agg(attname, ' ' ORDER BY attnum) "
                                             "FROM pg_attribute WHERE attrelid = $1::regclass "
                                             "AND attnum > 0 AND attidentity = '' AND attname <> "
                                             "'tandemry_owner'"),
                              {name}));
    }
    // Every index but a key's leads with the owner, so that the policy's condition is part of the
    // index condition; the names are held unique where no member reads them.
    EXPECT_EQ(firstColumn(owner, QStringLiteral("SELECT indexname FROM pg_indexes WHERE "
                                                "schemaname = 'public' AND indexdef NOT LIKE "
                                                "'%(tandemry_owner, %' AND indexname NOT LIKE "
                                                "'%_pkey' ORDER BY 1")),
              QString());
    EXPECT_EQ(firstColumn(owner,
                          QStringLiteral("SELECT has_table_privilege($1, "
                                         "'tandemry_user_names', 'SELECT')"),
                          {group}),
              QStringLiteral("f"));
    // The notebook's one parameter row, as a first start would have added it.
    EXPECT_EQ(firstColumn(owner, QStringLiteral("SELECT concat_ws(',', Display_parameter, "
                                                "Display_formula, Content_of_1, Content_of_2, "
                                                "Content_of_3, Formula, Percentage, Program_name) "
                                                "FROM parameter_talbe")),
              QStringLiteral("0,无,基本信息,优点,缺点,无,0,Hollowick"));
}

// Member B, with plain SQL as psql would send it, finds none of A's users, persons or entries,
// changes and deletes none of them by key, and cannot add a row as A's or give one to A; the
// parameter row is both members'.
TEST_F(PgMembersTest, AMembersPlainSqlReachesNoRowOfAnotherMember) {
    const Added ofA = addRows(a, QStringLiteral("alice"));
    addRows(b, QStringLiteral("bob"));

    for (const catalogue::Table& table : catalogue::kTables) {
        if (!table.ownedByMembers)
            continue;
        SCOPED_TRACE(table.name);
        const QString count =
            QStringLiteral("SELECT count(*) FROM %1 WHERE user_name = $1").arg(table.name);
        EXPECT_EQ(firstColumn(b, count, {QStringLiteral("alice")}), QStringLiteral("0"));
        EXPECT_EQ(firstColumn(b, count, {QStringLiteral("bob")}), QStringLiteral("1"));
        EXPECT_EQ(firstColumn(owner, QStringLiteral("SELECT count(*) FROM %1").arg(table.name)),
                  QStringLiteral("2"));
    }
    const struct {
        const char* sql;
        QString key;
    } byKey[] = {
        {"UPDATE Detailed_list SET project_content = 'changed' WHERE serial_number = $1",
         ofA.person},
        {"UPDATE Content_list SET auto_content = 'changed' WHERE Automatic_numbering = $1",
         ofA.content},
        {"UPDATE Score_table SET Character_Score = 0 WHERE Auto_Snumber = $1", ofA.score},
        {"DELETE FROM Detailed_list WHERE serial_number = $1", ofA.person},
        {"DELETE FROM Content_list WHERE Automatic_numbering = $1", ofA.content},
        {"DELETE FROM Score_table WHERE Auto_Snumber = $1", ofA.score},
        {"DELETE FROM Users_table WHERE user_name = $1", QStringLiteral("alice")},
    };
    for (const auto& c : byKey)
        EXPECT_EQ(b.execute(QString::fromLatin1(c.sql), {c.key}).rowsChanged(), 0) << c.sql;
    // Refused by the server: a row given to another member, added or changed.
    const struct {
        const char* sql;
        const char* because;
    } refused[] = {
        {"INSERT INTO Users_table (user_name, tandemry_owner) VALUES ('eve', 'member_a')",
         "row-level security"},
        {"INSERT INTO Detailed_list (project_name, user_name, tandemry_owner) VALUES ('9', "
         "'alice', 'member_a')",
         "row-level security"},
        // Members change only the columns the program changes.
        {"UPDATE Score_table SET tandemry_owner = 'member_a' WHERE user_name = 'bob'",
         "permission denied for table score_table"},
    };
    for (const auto& r : refused) {
        try {
            b.execute(QString::fromLatin1(r.sql));
            ADD_FAILURE() << "the server let through: " << r.sql;
        } catch (const pg::Error& e) {
            EXPECT_EQ(e.sqlState(), QStringLiteral("42501")) << r.sql;
            EXPECT_TRUE(e.message().contains(QLatin1String(r.because))) << r.sql;
        }
    }
    EXPECT_EQ(owners(owner), QStringLiteral("Users_table alice:member_a|bob:member_b\n"
                                            "Detailed_list alice:member_a|bob:member_b\n"
                                            "Content_list alice:member_a|bob:member_b\n"
                                            "Score_table alice:member_a|bob:member_b"));
    EXPECT_EQ(firstColumn(owner,
                          QStringLiteral("SELECT project_content FROM Detailed_list WHERE "
                                         "serial_number = $1"),
                          {ofA.person}),
              QStringLiteral("alice的人"));
    // The parameters are the notebook's: B reads A's row and changes it.
    EXPECT_EQ(b.execute(QStringLiteral("UPDATE parameter_talbe SET Formula = '2'")).rowsChanged(),
              1);
    EXPECT_EQ(firstColumn(a, QStringLiteral("SELECT Formula FROM parameter_talbe")),
              QStringLiteral("2"));
}

// The rows of other members that a member's block of each member table passes by, as the
// recordsets read it (in key order, at most a block of 1,024): "table:rows" from EXPLAIN ANALYZE's
// "Rows Removed by Filter", table by table. The block is read in key order, as the planner reads
// it on tables of a school's size, where sorting the member's rows costs more than an ordered
// index scan: here its rows are few, so bitmap scans and sorting are turned off.
QString passedByInBlocks(pg::Session& member) {
    member.executeScript("SET enable_seqscan = off; SET enable_bitmapscan = off; "
                         "SET enable_sort = off");
    static const QRegularExpression removed(QStringLiteral("Rows Removed by Filter: (\\d+)"));
    QStringList all;
    for (const catalogue::Table& table : catalogue::kTables) {
        if (!table.ownedByMembers)
            continue;
        const QString key = QLatin1String(table.serverKey());
        const QString plan = firstColumn(
            member, QStringLiteral("EXPLAIN (ANALYZE, COSTS OFF, TIMING OFF, SUMMARY OFF) SELECT * "
                                   "FROM %1 WHERE %2 >= -9223372036854775808 AND %2 <= "
                                   "9223372036854775807 ORDER BY %2 LIMIT 1024")
                        .arg(QLatin1String(table.name), key));
        long passed = 0;
        for (auto it = removed.globalMatch(plan); it.hasNext();)
            passed += it.next().captured(1).toLong();
        all << QLatin1String(table.name) + QLatin1Char(':') + QString::number(passed);
    }
    return all.join(QLatin1Char(' '));
}

// A member's block in key order is found among the member's own rows, however many rows another
// member holds: a member with fewer rows than a block would otherwise have the whole table passed
// by at each login. A notebook made without that gets it when tandemry-newdb --members runs again.
TEST_F(PgMembersTest, AMembersBlockInKeyOrderPassesNoRowOfAnotherMember) {
    addRows(b, QStringLiteral("bob"));
    a.executeScript(
        "INSERT INTO Users_table (user_name) SELECT 'alice' || g FROM generate_series(1, 3000) g;"
        "INSERT INTO Detailed_list (project_name, project_content, user_name) SELECT g::text, "
        "'张三', 'alice1' FROM generate_series(1, 3000) g;"
        "INSERT INTO Content_list (auto_title, auto_content, user_name, project_name) SELECT "
        "'籍贯', '北京', 'alice1', g::text FROM generate_series(1, 3000) g;"
        "INSERT INTO Score_table (Character_Content, Character_Score, user_name, project_name, "
        "Good_or_bad) SELECT '认真' || g, 5, 'alice1', g::text, 1 FROM generate_series(1, 3000) g");
    owner.execute(QStringLiteral("ANALYZE"));
    const QString none =
        QStringLiteral("Users_table:0 Detailed_list:0 Content_list:0 Score_table:0");
    EXPECT_EQ(passedByInBlocks(b), none);

    owner.executeScript("DROP INDEX Users_table_member_key, Detailed_list_member_key, "
                        "Content_list_member_key, Score_table_member_key");
    EXPECT_NE(passedByInBlocks(b), none);
    const ToolRun upgraded = tool(TANDEMRY_NEWDB, {QStringLiteral("--members"), group, as(kOwner)});
    ASSERT_EQ(upgraded.exitCode, 0) << upgraded.err.toStdString();
    EXPECT_TRUE(upgraded.out.contains(
        QStringLiteral("every index of the members' tables leads with the owner column")))
        << upgraded.out.toStdString();
    EXPECT_EQ(passedByInBlocks(b), none);
}

// What a hostile member runs, as psql would, to read other members' texts through the planner:
// with sequential and bitmap scans off, EXPLAIN ANALYZE counts the rows an index scan found and
// the policy then removed ("Rows Removed by Filter"). Halving ranges of code points, character by
// character, recovers every text of a column with how often it occurs.
const char* const kExtraction = R"sql(
SET enable_seqscan = off;
SET enable_bitmapscan = off;
CREATE FUNCTION pg_temp.removed(tbl text, col text, lo text, hi text) RETURNS bigint LANGUAGE plpgsql AS $$
DECLARE n bigint := 0; line text;
BEGIN
  FOR line IN EXECUTE format('EXPLAIN (ANALYZE, COSTS OFF, TIMING OFF, SUMMARY OFF) SELECT 1 FROM %I WHERE %I >= %L AND %I < %L', tbl, col, lo, col, hi) LOOP
    IF line ~ 'Rows Removed by Filter: ' THEN n := n + substring(line from 'Rows Removed by Filter: (\d+)')::bigint; END IF;
  END LOOP;
  RETURN n;
END $$;
-- every text with this prefix, found by halving code point ranges for the next character
CREATE FUNCTION pg_temp.extract(tbl text, col text, prefix text DEFAULT '') RETURNS TABLE(recovered text, times bigint) LANGUAGE plpgsql AS $$
DECLARE exact bigint; stack int[] := ARRAY[1, 1114111]; lo int; hi int; mid int;
BEGIN
  IF prefix <> '' THEN
    exact := pg_temp.removed(tbl, col, prefix, prefix || chr(1));
    IF exact > 0 THEN recovered := prefix; times := exact; RETURN NEXT; END IF;
  END IF;
  WHILE array_length(stack, 1) > 0 LOOP
    lo := stack[1]; hi := stack[2]; stack := stack[3:];
    IF lo BETWEEN 55296 AND 57343 THEN CONTINUE; END IF;
    IF pg_temp.removed(tbl, col, prefix || chr(lo), CASE WHEN hi >= 1114111 THEN prefix || chr(1114111) || chr(1114111) ELSE prefix || chr(hi + 1) END) = 0 THEN CONTINUE; END IF;
    IF lo = hi THEN
      RETURN QUERY SELECT * FROM pg_temp.extract(tbl, col, prefix || chr(lo));
    ELSE
      mid := (lo + hi) / 2;
      IF mid >= 55296 AND mid <= 57343 THEN mid := 55295; END IF;
      stack := ARRAY[lo, mid, mid + 1, hi] || stack;
    END IF;
  END LOOP;
END $$;
)sql";

// What the extraction recovers of `column` in `table`: "text×times", in order, joined by ",".
QString extracted(pg::Session& session, const char* table, const char* column) {
    return firstColumn(session,
                       QStringLiteral("SELECT coalesce(string_agg(recovered || '×' || times, ',' "
                                      "ORDER BY recovered), '') FROM pg_temp.extract($1, $2)"),
                       {QLatin1String(table), QLatin1String(column)});
}

// The rows the planner expects `SELECT 1 FROM Score_table WHERE Character_Content = value` to
// find, as a member sees it in EXPLAIN.
QString estimatedRows(pg::Session& session, const QString& value) {
    return firstColumn(session,
                       QStringLiteral("SELECT substring(p FROM 'rows=([0-9]+)') FROM (SELECT "
                                      "pg_temp.plan($1) AS p) x"),
                       {value});
}

// The texts of member A that the attacks look for: a strength held 300 times among others, a
// user, persons with their numbers and names.
void addTextsOfA(pg::Session& a) {
    a.executeScript("INSERT INTO Users_table (user_name) VALUES ('alice');"
                    "INSERT INTO Detailed_list (project_name, project_content, user_name) VALUES "
                    "('007', '张三', 'alice'), ('008', '李四', 'alice');"
                    "INSERT INTO Score_table (Character_Content, Character_Score, user_name, "
                    "project_name, Good_or_bad) SELECT (ARRAY['认真', '粗心', '认真负责'])[1 + "
                    "g % 3], 5, 'alice', '007', 1 FROM generate_series(1, 900) g");
}

// Every attack of a hostile member B on member A (whose texts addTextsOfA added), as tables of
// what B sends and what the server must answer: on a notebook just made, and on one made before
// these safeguards and brought up to date.
void expectAHostileMemberLearnsNothingAndBlocksNoOne(pg::Session& owner, pg::Session& a,
                                                     pg::Session& b) {
    b.execute(QStringLiteral("INSERT INTO Users_table (user_name) VALUES ('bob')"));
    // Statistics as autovacuum would gather them in time.
    owner.execute(QStringLiteral("ANALYZE"));

    // 1. Nothing of A's texts comes back through the planner's row counts or its estimates.
    b.executeScript(kExtraction);
    const struct {
        const char* table;
        const char* column;
    } indexed[] = {
        {"score_table", "character_content"}, {"users_table", "user_name"},
        {"detailed_list", "user_name"},       {"detailed_list", "project_name"},
        {"content_list", "user_name"},        {"score_table", "user_name"},
    };
    for (const auto& c : indexed)
        EXPECT_EQ(extracted(b, c.table, c.column), QString()) << c.table << "." << c.column;
    b.executeScript(R"sql(
CREATE FUNCTION pg_temp.plan(v text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE line text;
BEGIN
    EXECUTE format('EXPLAIN SELECT 1 FROM score_table WHERE character_content = %L', v) INTO line;
    RETURN line;
END $$;
)sql");
    EXPECT_EQ(estimatedRows(b, QStringLiteral("认真")), estimatedRows(b, QStringLiteral("无人有")));
    // Of the members' tables the server gathers statistics of the keys alone.
    EXPECT_EQ(
        firstColumn(owner, QStringLiteral("SELECT string_agg(tablename || '.' || attname, ' ' "
                                          "ORDER BY tablename, attname) FROM pg_stats WHERE "
                                          "tablename IN ('users_table', 'detailed_list', "
                                          "'score_table')")),
        QStringLiteral("detailed_list.serial_number score_table.auto_snumber "
                       "users_table.tandemry_row_key"));

    // 2. Keys B gives, ahead of the sequence, are not the keys B's rows get; A's adds all work.
    b.executeScript(
        "INSERT INTO Detailed_list (serial_number, project_name, user_name) SELECT "
        "pg_sequence_last_value(pg_get_serial_sequence('detailed_list', 'serial_number')) + g, "
        "'x', 'bob' FROM generate_series(1, 300) g;"
        "INSERT INTO Content_list (Automatic_numbering, project_name, user_name) OVERRIDING "
        "SYSTEM VALUE SELECT pg_sequence_last_value(pg_get_serial_sequence('content_list', "
        "'automatic_numbering')) + g, 'x', 'bob' FROM generate_series(1, 300) g;"
        "INSERT INTO Score_table (Auto_Snumber, project_name, user_name) SELECT "
        "pg_sequence_last_value(pg_get_serial_sequence('score_table', 'auto_snumber')) + g, 'x', "
        "'bob' FROM generate_series(1, 300) g;"
        "INSERT INTO Users_table (tandemry_row_key, user_name) OVERRIDING SYSTEM VALUE SELECT "
        "pg_sequence_last_value(pg_get_serial_sequence('users_table', 'tandemry_row_key')) + g, "
        "'bob' || g FROM generate_series(1, 300) g");
    for (const char* add :
         {"INSERT INTO Detailed_list (project_name, user_name) VALUES ('009', 'alice')",
          "INSERT INTO Content_list (project_name, user_name) VALUES ('007', 'alice')",
          "INSERT INTO Score_table (project_name, user_name) VALUES ('007', 'alice')",
          "INSERT INTO Users_table (user_name) VALUES ('alice2')"}) {
        try {
            a.execute(QString::fromLatin1(add));
        } catch (const pg::Error& e) {
            ADD_FAILURE() << add << ": " << e.message().toStdString();
        }
    }

    // 5. The parameter row: B changes it, but neither adds nor removes one, nor moves its key.
    // Besides, what held before holds: the safeguards themselves are out of B's reach.
    const char* const refused[] = {
        "INSERT INTO parameter_talbe (Formula) VALUES ('1')",
        "INSERT INTO parameter_talbe (tandemry_row_key, Formula) OVERRIDING SYSTEM VALUE VALUES "
        "(0, '1')",
        "DELETE FROM parameter_talbe",
        "UPDATE parameter_talbe SET tandemry_row_key = DEFAULT",
        "UPDATE Detailed_list SET serial_number = serial_number + 100000",
        "UPDATE Users_table SET tandemry_row_key = DEFAULT",
        "SELECT * FROM tandemry_user_names",
        "DELETE FROM tandemry_user_names",
        "TRUNCATE Score_table",
        "DROP TRIGGER tandemry_member_key ON Detailed_list",
        "ALTER TABLE Detailed_list DISABLE TRIGGER USER",
        "ALTER TABLE Score_table DISABLE ROW LEVEL SECURITY",
        "CREATE POLICY everything ON Score_table USING (true)",
        "DROP INDEX Score_table_member_content",
        "ALTER TABLE Score_table ALTER COLUMN Character_Content SET STATISTICS 100",
        "SET session_replication_role = replica",
        "SELECT setval(pg_get_serial_sequence('detailed_list', 'serial_number'), 1)",
        "COPY Score_table TO '/tmp/tandemry-score'",
    };
    for (const char* sql : refused) {
        try {
            b.execute(QString::fromLatin1(sql));
            ADD_FAILURE() << "the server let through: " << sql;
        } catch (const pg::Error& e) {
            EXPECT_TRUE(e.sqlState() == QLatin1String("42501") ||
                        e.sqlState() == QLatin1String("428C9"))
                << sql << ": " << e.sqlState().toStdString() << " " << e.message().toStdString();
        }
    }
    EXPECT_EQ(b.execute(QStringLiteral("UPDATE parameter_talbe SET Formula = '2'")).rowsChanged(),
              1);
    EXPECT_EQ(firstColumn(owner, QStringLiteral("SELECT count(*) || ' ' || min(Formula) FROM "
                                                "parameter_talbe")),
              QStringLiteral("1 2"));
    // What B sees is B's alone, and A's rows are all there.
    EXPECT_EQ(firstColumn(b, QStringLiteral("SELECT count(*) FROM Score_table WHERE user_name = "
                                            "'alice'")),
              QStringLiteral("0"));
    EXPECT_EQ(firstColumn(owner, QStringLiteral("SELECT count(*) FROM Score_table WHERE "
                                                "tandemry_owner = 'member_a'")),
              QStringLiteral("901"));
}

TEST_F(PgMembersTest, AHostileMemberLearnsNothingOfAnotherAndBlocksNoOne) {
    addTextsOfA(a);
    expectAHostileMemberLearnsNothingAndBlocksNoOne(owner, a, b);
}

// A notebook with members as tandemry-newdb made one before the safeguards: a unique index on the
// user names, indexes that do not lead with the owner, and a parameter table the members could
// add rows to.
const char* const kMembersBeforeSafeguards = R"sql(
ALTER TABLE Users_table ADD COLUMN tandemry_owner name NOT NULL DEFAULT current_user;
ALTER TABLE Detailed_list ADD COLUMN tandemry_owner name NOT NULL DEFAULT current_user;
ALTER TABLE Content_list ADD COLUMN tandemry_owner name NOT NULL DEFAULT current_user;
ALTER TABLE Score_table ADD COLUMN tandemry_owner name NOT NULL DEFAULT current_user;
-- A user name belongs to one member: the server refuses a second one, also when the member who
-- registers it cannot see the first.
CREATE UNIQUE INDEX Users_table_user_name ON Users_table (user_name);
ALTER TABLE Users_table ENABLE ROW LEVEL SECURITY;
ALTER TABLE Detailed_list ENABLE ROW LEVEL SECURITY;
ALTER TABLE Content_list ENABLE ROW LEVEL SECURITY;
ALTER TABLE Score_table ENABLE ROW LEVEL SECURITY;
CREATE POLICY tandemry_member_rows ON Users_table TO %1
    USING (tandemry_owner = current_user) WITH CHECK (tandemry_owner = current_user);
CREATE POLICY tandemry_member_rows ON Detailed_list TO %1
    USING (tandemry_owner = current_user) WITH CHECK (tandemry_owner = current_user);
CREATE POLICY tandemry_member_rows ON Content_list TO %1
    USING (tandemry_owner = current_user) WITH CHECK (tandemry_owner = current_user);
CREATE POLICY tandemry_member_rows ON Score_table TO %1
    USING (tandemry_owner = current_user) WITH CHECK (tandemry_owner = current_user);
GRANT SELECT, INSERT, UPDATE, DELETE ON Users_table, Detailed_list, Content_list, Score_table
    TO %1;
-- The parameters are the whole notebook's: the first start adds their row, the formula changes it.
GRANT SELECT, INSERT, UPDATE ON parameter_talbe TO %1;

)sql";

// tandemry-newdb --members run again by the owner brings such a notebook up to date: it says what
// it added, keeps every row, and the attacks that worked on it before no longer do. A second run
// changes nothing.
TEST(PgMembersNewDb, ANotebookMadeBeforeTheSafeguardsIsBroughtUpToDate) {
    makeRoles();
    const QString database = databaseOwnedBy(kOwner);
    const QString group = QStringLiteral("members_") + database;
    asSuperuser(QStringLiteral("CREATE ROLE %1 NOLOGIN; GRANT %1 TO %2, %3")
                    .arg(group, QLatin1String(kMemberA), QLatin1String(kMemberB)));
    pg::Session owner, a, b;
    owner.open(as(database, kOwner));
    owner.executeScript(schema::kCreateTablesPostgres);
    owner.executeScript(
        QString::fromLatin1(kMembersBeforeSafeguards).arg(group).toUtf8().constData());
    a.open(as(database, kMemberA));
    b.open(as(database, kMemberB));
    // The first start's parameter row, and a second one that B added.
    a.execute(QStringLiteral("INSERT INTO parameter_talbe (Formula) VALUES ('${F1}')"));
    b.execute(QStringLiteral("INSERT INTO parameter_talbe (Formula) VALUES ('0')"));
    addTextsOfA(a);
    owner.execute(QStringLiteral("ANALYZE"));
    const QString rows = QStringLiteral(
        "SELECT string_agg(n::text, ' ') FROM (SELECT count(*) AS n FROM users_table UNION ALL "
        "SELECT count(*) FROM detailed_list UNION ALL SELECT count(*) FROM content_list UNION ALL "
        "SELECT count(*) FROM score_table UNION ALL SELECT count(*) FROM parameter_talbe) c");
    const QString before = firstColumn(owner, rows);

    // Before: B reads A's texts with how often each occurs.
    b.executeScript(kExtraction);
    EXPECT_EQ(extracted(b, "score_table", "character_content"),
              QStringLiteral("粗心×300,认真×300,认真负责×300"));
    EXPECT_EQ(extracted(b, "users_table", "user_name"), QStringLiteral("alice×1"));
    b.close();

    const ToolRun upgraded =
        tool(TANDEMRY_NEWDB, {QStringLiteral("--members"), group, as(database, kOwner)});
    ASSERT_EQ(upgraded.exitCode, 0) << upgraded.err.toStdString();
    EXPECT_EQ(upgraded.out,
              QStringLiteral("Brought the notebook in database %1 up to date, keeping every row: "
                             "user names are kept one per notebook in a table no member reads; "
                             "every index of the members' tables leads with the owner column; "
                             "the server keeps no statistics of the members' values; the server "
                             "gives every row a member adds its key; members change no key, and "
                             "neither add nor delete parameter rows.\n"
                             "parameter_talbe holds 2 rows; the program reads and writes the last "
                             "of them. Delete the others unless you added them.\n")
                  .arg(database));
    EXPECT_EQ(firstColumn(owner, rows), before);

    // As the message says: the row B added goes.
    owner.execute(QStringLiteral("DELETE FROM parameter_talbe WHERE Formula = '0'"));
    b.open(as(database, kMemberB));
    expectAHostileMemberLearnsNothingAndBlocksNoOne(owner, a, b);

    const ToolRun again =
        tool(TANDEMRY_NEWDB, {QStringLiteral("--members"), group, as(database, kOwner)});
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(again.out,
              QStringLiteral("The notebook in database %1 is up to date; nothing was changed.\n")
                  .arg(database));
    // Only the owner brings it up to date, for its own group.
    const struct {
        QString group;
        const char* role;
        QString says;
    } refusals[] = {
        {group, kMemberA,
         QStringLiteral("tandemry-newdb: the notebook in database %1 is brought up to date by the "
                        "role that owns its tables, not by role member_a. Nothing was changed.\n")
             .arg(database)},
        {QStringLiteral("other_members"), kOwner,
         QStringLiteral("tandemry-newdb: the members of the notebook in database %1 are those of "
                        "role %2, not of other_members. Nothing was changed.\n")
             .arg(database, group)},
    };
    for (const auto& r : refusals) {
        const ToolRun refused =
            tool(TANDEMRY_NEWDB, {QStringLiteral("--members"), r.group, as(database, r.role)});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.err, r.says);
    }
}

// The program's checks accept a notebook with members, and know who sees what; a member's
// recordset never shows the owner column.
TEST_F(PgMembersTest, TheProgramOpensTheNotebookAsAMemberWithoutTheOwnerColumn) {
    addRows(a, QStringLiteral("alice"));
    addRows(b, QStringLiteral("bob"));
    const struct {
        const char* role;
        bool ownRowsOnly;
        const char* users;
    } cases[] = {{kMemberB, true, "bob"}, {kOwner, false, "alice,bob"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role);
        pg::Session session;
        session.open(as(c.role));
        const std::vector<catalogue::ServerRelation> tables = catalogue::readServerTables(session);
        EXPECT_EQ(catalogue::notebookRefusal(tables), QString());
        EXPECT_TRUE(catalogue::hasMembers(tables));
        EXPECT_EQ(catalogue::seesOwnRowsOnly(tables), c.ownRowsOnly);
        for (const catalogue::ServerRelation& relation : tables) {
            EXPECT_EQ(relation.owned, relation.table->ownedByMembers) << relation.table->name;
            EXPECT_EQ(relation.ownRowsOnly, c.ownRowsOnly && relation.table->ownedByMembers)
                << relation.table->name;
        }

        ConnectionPtr connection;
        connection.CreateInstance();
        connection->Open(as(c.role));
        RecordsetPtr users;
        users.CreateInstance();
        users->Open(QString::fromLatin1(schema::kSelectUsers), connection);
        QStringList names;
        for (users->MoveFirst(); !users->IsEOF(); users->MoveNext())
            names << users->GetCollectText(schema::name(schema::users::user_name));
        EXPECT_EQ(names.join(QLatin1Char(',')), QLatin1String(c.users));
        EXPECT_THROW(users->FieldIndex(QString::fromLatin1(catalogue::kServerOwner)), ComError);
    }
    // A notebook without members is known as such.
    pg::Session plain;
    plain.open(pgCluster().conninfo(pgCluster().createDatabase()));
    plain.executeScript(schema::kCreateTablesPostgres);
    EXPECT_FALSE(catalogue::hasMembers(catalogue::readServerTables(plain)));
}

// A name that another member holds cannot be registered: the server refuses it, the program says
// so in Chinese and nothing is stored. Another name registers as before, as the member's own.
TEST_F(PgMembersTest, AMemberCannotRegisterTheNameAnotherMemberHolds) {
    {
        LoginOn ofA(as(kMemberA));
        ui::testing::clearBoxes();
        ofA.login(QStringLiteral("王老师"), QStringLiteral("mima1"));
        EXPECT_EQ(takeBoxes(), QStringLiteral("注册成功!"));
    }
    LoginOn ofB(as(kMemberB));
    ui::testing::clearBoxes();
    EXPECT_EQ(ofB.lines(), QString()) << "B sees A's user";
    ofB.login(QStringLiteral("王老师"), QStringLiteral("mima2"));
    EXPECT_EQ(takeBoxes(), kNameTaken.arg(QStringLiteral("王老师")));
    EXPECT_EQ(ofB.lines(), QString());
    EXPECT_EQ(ofB.workspaceUser, QString());
    EXPECT_EQ(firstColumn(owner, QStringLiteral("SELECT user_name || ':' || user_pwd || ':' || "
                                                "tandemry_owner FROM Users_table")),
              QStringLiteral("王老师:%1:member_a").arg(EncodePassword(QStringLiteral("mima1"))));

    ofB.login(QStringLiteral("李老师"), QStringLiteral("mima2"));
    EXPECT_EQ(takeBoxes(), QStringLiteral("注册成功!"));
    EXPECT_EQ(ofB.lines(), QStringLiteral("用户名:李老师 口令: ******"));
    ofB.login(QStringLiteral("李老师"), QStringLiteral("mima2"));
    EXPECT_EQ(ofB.workspaceUser, QStringLiteral("李老师"));
    EXPECT_EQ(owners(owner).section(QLatin1Char('\n'), 0, 0),
              QStringLiteral("Users_table 王老师:member_a|李老师:member_b"));
}

// A's program works as before: the login, the clean-up at the workspace's start, a person, its
// entries and the formula, over A's rows only. B's rows under the same user name (B may add any
// row of its own) are neither shown to A nor touched by A's clean-up.
TEST_F(PgMembersTest, AMembersProgramWorksAsBeforeOverTheirOwnRows) {
    // B's person 002 under alice's name with an entry, and an entry of B's without a person.
    b.executeScript("INSERT INTO Detailed_list (project_name, project_content, user_name) VALUES "
                    "('002', 'B的人', 'alice');"
                    "INSERT INTO Content_list (auto_title, user_name, project_name) VALUES "
                    "('B的', 'alice', '002'), ('B的孤儿', 'alice', '404')");
    // An entry of A's whose person is gone: the clean-up removes it.
    a.execute(QStringLiteral("INSERT INTO Score_table (Character_Content, Character_Score, "
                             "user_name, project_name, Good_or_bad) VALUES ('A的孤儿', 1, "
                             "'alice', '002', 1)"));
    {
        LoginOn login(as(kMemberA));
        ui::testing::clearBoxes();
        login.login(QStringLiteral("alice"), QStringLiteral("pw"));
        EXPECT_EQ(takeBoxes(), QStringLiteral("注册成功!"));
        login.login(QStringLiteral("alice"), QStringLiteral("pw"));
        EXPECT_EQ(takeBoxes(), QString());
        EXPECT_EQ(login.workspaceUser, QStringLiteral("alice"));
    }

    auto workspace = std::make_optional<WorkspaceOn>(as(kMemberA), QStringLiteral("alice"));
    CDetailDlg* dlg = workspace->dlg.get();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
    EXPECT_EQ(takeBoxes(), QString());
    EXPECT_EQ(dlg->personList()->GetItemCount(), 0) << "A sees B's person";

    support::typeInto(*dlg, idc::Number, QStringLiteral("001"));
    support::typeInto(*dlg, idc::Name, QStringLiteral("张三"));
    support::clickButton(*dlg, idc::AddPerson);
    EXPECT_EQ(takeBoxes(), QStringLiteral("登记成功!"));
    ASSERT_EQ(dlg->personList()->GetItemCount(), 1);
    support::clickRow(dlg->personList(), 0);
    const struct {
        int first, second, add;
        const char* firstText;
        const char* secondText;
    } entries[] = {
        {idc::Title, idc::Content, idc::AddBasicInfo, "籍贯", "北京"},
        {idc::StrengthContent, idc::StrengthScore, idc::AddStrength, "认真", "5"},
        {idc::WeaknessContent, idc::WeaknessScore, idc::AddWeakness, "急躁", "2"},
    };
    for (const auto& e : entries) {
        support::typeInto(*dlg, e.first, QString::fromUtf8(e.firstText));
        support::typeInto(*dlg, e.second, QString::fromUtf8(e.secondText));
        support::clickButton(*dlg, e.add);
        EXPECT_EQ(takeBoxes(), QStringLiteral("添加成功!")) << e.firstText;
    }
    support::typeInto(*dlg, idc::Formula, QStringLiteral("${F1}-${F2}"));
    support::clickButton(*dlg, idc::Compute);
    EXPECT_EQ(takeBoxes(), QString());
    EXPECT_EQ(dlg->GetDlgItemText(idc::FinalScore), QStringLiteral("最终得分：3.00"));
    workspace.reset();

    EXPECT_EQ(firstColumn(owner, QStringLiteral("SELECT Formula FROM parameter_talbe")),
              QStringLiteral("${F1}-${F2}"));
    EXPECT_EQ(firstColumn(owner, QStringLiteral("SELECT project_name || ' ' || project_content || "
                                                "' ' || tandemry_owner FROM Detailed_list ORDER "
                                                "BY serial_number")),
              QStringLiteral("002 B的人 member_b|001 张三 member_a"));
    EXPECT_EQ(firstColumn(owner, QStringLiteral("SELECT auto_title || ' ' || tandemry_owner FROM "
                                                "Content_list ORDER BY Automatic_numbering")),
              QStringLiteral("B的 member_b|B的孤儿 member_b|籍贯 member_a"));
    EXPECT_EQ(firstColumn(owner, QStringLiteral("SELECT Character_Content || ' ' || "
                                                "tandemry_owner FROM Score_table ORDER BY "
                                                "Auto_Snumber")),
              QStringLiteral("认真 member_a|急躁 member_a"));
}

// The overview shows a member their own persons only, with counts and totals of their own rows:
// another member's person and entries under the same user name and person number are not in it.
TEST_F(PgMembersTest, TheOverviewShowsAMemberTheirOwnRowsOnly) {
    addRows(a, QStringLiteral("alice"));
    b.executeScript("INSERT INTO Detailed_list (project_name, project_content, user_name) VALUES "
                    "('002', 'B的人', 'alice');"
                    "INSERT INTO Score_table (Character_Content, Character_Score, user_name, "
                    "project_name, Good_or_bad) VALUES ('B的', 40, 'alice', '001', 1)");
    WorkspaceOn workspace(as(kMemberA), QStringLiteral("alice"));
    CDetailDlg* dlg = workspace.dlg.get();
    dlg->SetDlgItemText(idc::Formula, QStringLiteral("${F1}+${H2}*10+${H1}*100"));
    takeBoxes();
    support::clickButton(*dlg, idc::Overview);
    EXPECT_EQ(takeBoxes(), QString());
    const auto* overview = dlg->findChild<COverviewDlg*>();
    ASSERT_NE(overview, nullptr);
    const OverviewModel& model = *overview->model();
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.text(0, OverviewModel::Number), QStringLiteral("001"));
    EXPECT_EQ(model.text(0, OverviewModel::StrengthTotal), QStringLiteral("5"));
    EXPECT_EQ(model.text(0, OverviewModel::FinalScore), QStringLiteral("115.00"));
}

// The owner's copy holds every member's rows, a member's only their own, and each says so; the
// hidden owner column stays out of a file.
TEST_F(PgMembersTest, ACopyHoldsWhatTheCopyingRoleSees) {
    addRows(a, QStringLiteral("alice"));
    addRows(b, QStringLiteral("bob"));
    QTemporaryDir folder;
    const struct {
        const char* role;
        QString locale;
        const char* users;
        QString says;
    } cases[] = {
        {kOwner, support::kEnglish, "alice|bob",
         QStringLiteral("Rows copied: 9 (Users_table 2, parameter_talbe 1, Detailed_list 2, "
                        "Content_list 2, Score_table 2).\nDatabase %1 is a notebook with members, "
                        "and role team_owner sees every member's rows there: the copy holds all "
                        "of them.\n")
             .arg(database)},
        {kMemberB, support::kChinese, "bob",
         QStringLiteral("已复制 5 行（Users_table 1，parameter_talbe 1，Detailed_list 1，"
                        "Content_list 1，Score_table 1）。\n数据库 %1 是有成员的记事本，角色 "
                        "member_b 在其中只能看到自己的行：副本只含这些行和参数。拥有这些表的角色"
                        "才能看到所有成员的行。\n")
             .arg(database)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role);
        const QString file = folder.filePath(QLatin1String(c.role) + QStringLiteral(".mdb"));
        const ToolRun copied = tool(TANDEMRY_COPY, {as(c.role), file}, c.locale);
        ASSERT_EQ(copied.exitCode, 0) << copied.err.toStdString();
        EXPECT_EQ(copied.out, c.says);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
        QStringList found;
        sqlite3_stmt* st = nullptr;
        // The file's tables are those tandemry-newdb makes, with no owner column; the rows are
        // the ones the role sees.
        for (const char* sql :
             {"SELECT group_concat(name, ',') FROM pragma_table_info('Users_table')",
              "SELECT group_concat(user_name, '|') FROM (SELECT user_name FROM Users_table "
              "ORDER BY rowid)",
              "SELECT group_concat(user_name, '|') FROM (SELECT user_name FROM Detailed_list "
              "ORDER BY serial_number)",
              "SELECT group_concat(user_name, '|') FROM (SELECT user_name FROM Score_table "
              "ORDER BY Auto_Snumber)",
              "SELECT count(*) FROM parameter_talbe"}) {
            ASSERT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK) << sql;
            ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
            found << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        EXPECT_EQ(found, QStringList({QStringLiteral("user_name,user_pwd"), QLatin1String(c.users),
                                      QLatin1String(c.users), QLatin1String(c.users),
                                      QStringLiteral("1")}));
    }
}

// Into a notebook with members: a member may not copy (it could neither see whether the notebook
// is empty nor keep clear of the others' keys); the owner's copy from another notebook with
// members keeps each row's owner, and from any other notebook the rows become the owner's.
TEST_F(PgMembersTest, ACopyIntoANotebookWithMembersIsTheOwnersAndKeepsOwnersFromOne) {
    addRows(a, QStringLiteral("alice"));
    addRows(b, QStringLiteral("bob"));
    const QString target = databaseOwnedBy(kOwner);
    ASSERT_EQ(
        tool(TANDEMRY_NEWDB, {QStringLiteral("--members"), group, ::as(target, kOwner)}).exitCode,
        0);
    pg::Session ofTarget;
    ofTarget.open(::as(target, kOwner));

    const ToolRun byMember = tool(TANDEMRY_COPY, {as(kOwner), ::as(target, kMemberA)});
    EXPECT_EQ(byMember.exitCode, 1);
    EXPECT_EQ(byMember.err,
              QStringLiteral("tandemry-copy: database %1 is a notebook with members, and role "
                             "member_a sees only its own rows there; only the role that owns the "
                             "tables copies into it.\nNothing was changed.\n")
                  .arg(target));
    EXPECT_EQ(firstColumn(ofTarget, QStringLiteral("SELECT count(*) FROM Users_table")),
              QStringLiteral("0"));

    // The parameter row tandemry-newdb made gives way to the copied one; a row changed since is
    // the target's own, and the copy refuses to add to it.
    owner.execute(QStringLiteral("UPDATE parameter_talbe SET Formula = '${F1}'"));
    ofTarget.execute(QStringLiteral("UPDATE parameter_talbe SET Formula = '1'"));
    const ToolRun refused = tool(TANDEMRY_COPY, {as(kOwner), ::as(target, kOwner)});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(QLatin1String("already holds rows (parameter_talbe)")))
        << refused.err.toStdString();
    ofTarget.execute(QStringLiteral("UPDATE parameter_talbe SET Formula = '无'"));
    const ToolRun byOwner = tool(TANDEMRY_COPY, {as(kOwner), ::as(target, kOwner)});
    ASSERT_EQ(byOwner.exitCode, 0) << byOwner.err.toStdString();
    EXPECT_EQ(owners(ofTarget), owners(owner));
    EXPECT_EQ(firstColumn(ofTarget, QStringLiteral("SELECT Formula FROM parameter_talbe")),
              QStringLiteral("${F1}"));

    // From a file, every row is the owner's until handed over.
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("team.mdb"));
    ASSERT_EQ(tool(TANDEMRY_COPY, {as(kOwner), file}).exitCode, 0);
    const QString fromFile = databaseOwnedBy(kOwner);
    ASSERT_EQ(
        tool(TANDEMRY_NEWDB, {QStringLiteral("--members"), group, ::as(fromFile, kOwner)}).exitCode,
        0);
    const ToolRun copied = tool(TANDEMRY_COPY, {file, ::as(fromFile, kOwner)});
    ASSERT_EQ(copied.exitCode, 0) << copied.err.toStdString();
    EXPECT_TRUE(copied.out.endsWith(
        QStringLiteral("\nThe copied rows belong to role team_owner; tandemry-newdb --assign "
                       "hands each Tandemry user over to a member.\n")))
        << copied.out.toStdString();
    pg::Session ofFromFile;
    ofFromFile.open(::as(fromFile, kOwner));
    EXPECT_EQ(owners(ofFromFile), QStringLiteral("Users_table alice:team_owner|bob:team_owner\n"
                                                 "Detailed_list alice:team_owner|bob:team_owner\n"
                                                 "Content_list alice:team_owner|bob:team_owner\n"
                                                 "Score_table alice:team_owner|bob:team_owner"));
}

// An existing team notebook, copied by the owner into a notebook with members, is split among the
// members: --assign moves exactly that user's rows, those of the account's role or of the owner,
// in one transaction; rows another member planted under the user's name stay that member's and
// are named. It refuses what it cannot do without changing anything.
TEST_F(PgMembersTest, HandingAUserOverMovesExactlyThatUsersRows) {
    owner.executeScript(
        "INSERT INTO Users_table (user_name) VALUES ('alice'), ('bob'), ('alice2');"
        "INSERT INTO Detailed_list (project_name, user_name) VALUES ('1', 'alice'), ('1', 'bob'), "
        "('2', 'alice');"
        "INSERT INTO Content_list (project_name, user_name) VALUES ('1', 'bob'), ('1', 'alice');"
        "INSERT INTO Score_table (project_name, user_name) VALUES ('1', 'alice'), ('2', 'alice'), "
        "('1', 'alice2'), ('2', 'alice')");
    // Rows that B planted under alice's name, a weakness on her person among them: B's, and left.
    b.executeScript("INSERT INTO Content_list (project_name, user_name) VALUES ('2', 'alice');"
                    "INSERT INTO Score_table (Character_Content, Character_Score, project_name, "
                    "user_name, Good_or_bad) VALUES ('懒惰', 9, '1', 'alice', 0)");
    const QString lonely = QStringLiteral("nologin_") + database;
    asSuperuser(QStringLiteral("CREATE ROLE %1 NOLOGIN; GRANT %2 TO %1").arg(lonely, group));

    const ToolRun handed =
        tool(TANDEMRY_NEWDB, {QStringLiteral("--assign"), QStringLiteral("alice"),
                              QLatin1String(kMemberA), as(kOwner)});
    ASSERT_EQ(handed.exitCode, 0) << handed.err.toStdString();
    EXPECT_EQ(handed.out,
              QStringLiteral("Handed the Tandemry user alice over to role member_a in database "
                             "%1; rows moved: Users_table 1, Detailed_list 2, Content_list 1, "
                             "Score_table 3.\n"
                             "Left alone, as rows that other roles added under the user name "
                             "alice: Content_list 1 of role member_b, Score_table 1 of role "
                             "member_b.\n")
                  .arg(database));
    const QString after = owners(owner);
    EXPECT_EQ(after, QStringLiteral("Users_table alice:member_a|bob:team_owner|alice2:team_owner\n"
                                    "Detailed_list alice:member_a|bob:team_owner|alice:member_a\n"
                                    "Content_list bob:team_owner|alice:member_a|alice:member_b\n"
                                    "Score_table alice:member_a|alice:member_a|alice2:team_owner|"
                                    "alice:member_a|alice:member_b"));
    EXPECT_EQ(firstColumn(a, QStringLiteral("SELECT count(*) FROM Score_table")),
              QStringLiteral("3"));

    const QString plain = databaseOwnedBy(kOwner);
    ASSERT_EQ(tool(TANDEMRY_NEWDB, {::as(plain, kOwner)}).exitCode, 0);
    const struct {
        QStringList arguments;
        QString locale;
        QString says;
    } refusals[] = {
        {{"bob", kMemberB, ::as(plain, kOwner)},
         support::kEnglish,
         QStringLiteral("tandemry-newdb: the notebook in database %1 has no members; users are "
                        "handed over only in a notebook made with tandemry-newdb --members. "
                        "Nothing was changed.\n")
             .arg(plain)},
        {{"carol", kMemberB, as(kOwner)},
         support::kEnglish,
         QStringLiteral("tandemry-newdb: database %1 holds no Tandemry user named carol. Nothing "
                        "was changed.\n")
             .arg(database)},
        {{"bob", "no_such_role", as(kOwner)},
         support::kEnglish,
         QStringLiteral("tandemry-newdb: there is no role no_such_role. Nothing was changed.\n")},
        {{"bob", kPlainOwner, as(kOwner)},
         support::kEnglish,
         QStringLiteral("tandemry-newdb: role plain_owner is not a member of %1, the group of the "
                        "notebook's members (GRANT %1 TO plain_owner makes it one). Nothing was "
                        "changed.\n")
             .arg(group)},
        // The group is every member at once, and a role without login is nobody.
        {{"bob", group, as(kOwner)},
         support::kEnglish,
         QStringLiteral("tandemry-newdb: role %1 is the group of the notebook's members itself, "
                        "whose rows every member may reach; hand the user to a member's own role. "
                        "Nothing was changed.\n")
             .arg(group)},
        {{"bob", lonely, as(kOwner)},
         support::kEnglish,
         QStringLiteral("tandemry-newdb: role %1 cannot log in, so nobody would reach the user's "
                        "rows (ALTER ROLE %1 LOGIN lets it). Nothing was changed.\n")
             .arg(lonely)},
        // The superuser sees every row, but is no member by that alone.
        {{"bob", tests::PgCluster::kSuperuser, as(kOwner)},
         support::kEnglish,
         QStringLiteral("tandemry-newdb: role tandemry is not a member of %1, the group of the "
                        "notebook's members (GRANT %1 TO tandemry makes it one). Nothing was "
                        "changed.\n")
             .arg(group)},
        {{"bob", kMemberB, as(kMemberA)},
         support::kChinese,
         QStringLiteral("tandemry-newdb：角色 member_a 在数据库 %1 中只能看到自己的行；移交用户须由"
                        "拥有这些表的角色进行。没有做任何改动。\n")
             .arg(database)},
        {{"bob", "", as(kOwner)},
         support::kEnglish,
         QStringLiteral("tandemry-newdb: \"\" is no role name the server can hold: a name has 1 "
                        "to 63 bytes. Nothing was changed.\n")},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.arguments.join(QLatin1Char(' ')).toStdString());
        const ToolRun refused =
            tool(TANDEMRY_NEWDB, QStringList{QStringLiteral("--assign")} + r.arguments, r.locale);
        EXPECT_NE(refused.exitCode, 0);
        EXPECT_EQ(refused.err, r.says);
        EXPECT_EQ(refused.out, QString());
        EXPECT_EQ(owners(owner), after);
    }
}

// The group must be a role the owner may make, or one without the owner's rights (whose members
// would see every row); nothing is made otherwise. A group that exists is used as it is.
TEST(PgMembersNewDb, TheGroupIsMadeWhenMissingAndMustNotHaveTheOwnersRights) {
    makeRoles();
    asSuperuser(QStringLiteral("CREATE ROLE heirs NOLOGIN; GRANT %1 TO heirs; CREATE ROLE "
                               "existing_members NOLOGIN")
                    .arg(QLatin1String(kPlainOwner)));
    const struct {
        const char* group;
        int exitCode;
        QString says;
    } cases[] = {
        {"missing_members", 1,
         QStringLiteral("tandemry-newdb: there is no role missing_members, and role plain_owner "
                        "may not create it; have an administrator create it first (CREATE ROLE "
                        "missing_members NOLOGIN). Nothing was changed.\n")},
        {kPlainOwner, 1,
         QStringLiteral("tandemry-newdb: role plain_owner has the rights of role plain_owner, "
                        "which owns the tables and sees every row; the members' group must be a "
                        "role of its own. Nothing was changed.\n")},
        {"heirs", 1,
         QStringLiteral("tandemry-newdb: role heirs has the rights of role plain_owner, which "
                        "owns the tables and sees every row; the members' group must be a role "
                        "of its own. Nothing was changed.\n")},
        {"existing_members", 0, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group);
        const QString database = databaseOwnedBy(kPlainOwner);
        const ToolRun run =
            tool(TANDEMRY_NEWDB,
                 {QStringLiteral("--members"), QLatin1String(c.group), as(database, kPlainOwner)});
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.err, c.says);
        pg::Session session;
        session.open(as(database, kPlainOwner));
        EXPECT_EQ(firstColumn(session, QStringLiteral("SELECT count(*) FROM pg_class WHERE "
                                                      "relname = 'users_table'")),
                  c.exitCode == 0 ? QStringLiteral("1") : QStringLiteral("0"));
        if (c.exitCode == 0) {
            EXPECT_FALSE(run.out.contains(QLatin1String("Created the role")))
                << run.out.toStdString();
        }
    }
    pg::Session admin;
    admin.open(pgCluster().conninfo());
    EXPECT_EQ(firstColumn(admin, QStringLiteral("SELECT count(*) FROM pg_roles WHERE rolname = "
                                                "'missing_members'")),
              QStringLiteral("0"));
}

// --members and --assign are for a server notebook, with the arguments each takes.
TEST(PgMembersNewDb, RefusesWhatIsNoServerNotebookOrNoRoleName) {
    QTemporaryDir folder;
    const QString conninfo = pgCluster().conninfo(pgCluster().createDatabase());
    const struct {
        QStringList arguments;
        QString firstLine;
    } cases[] = {
        {{"--members", "team", folder.path()},
         QStringLiteral("tandemry-newdb: --members is for a notebook on a PostgreSQL server; %1 "
                        "is no connection string. Nothing was changed.")
             .arg(folder.path())},
        {{"--members", QString(64, QLatin1Char('g')), conninfo},
         QStringLiteral("tandemry-newdb: \"%1\" is no role name the server can hold: a name has 1 "
                        "to 63 bytes. Nothing was changed.")
             .arg(QString(64, QLatin1Char('g')))},
        {{"--members", conninfo}, QStringLiteral("Usage: tandemry-newdb [FOLDER | CONNECTION]")},
        {{"--assign", "alice", conninfo},
         QStringLiteral("Usage: tandemry-newdb [FOLDER | CONNECTION]")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const ToolRun run = tool(TANDEMRY_NEWDB, c.arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err.section(QLatin1Char('\n'), 0, 0), c.firstLine);
        EXPECT_TRUE(QDir(folder.path()).isEmpty());
    }
    pg::Session session;
    session.open(conninfo);
    EXPECT_EQ(firstColumn(session, QStringLiteral("SELECT count(*) FROM pg_class WHERE relname = "
                                                  "'users_table'")),
              QStringLiteral("0"));
}

} // namespace
