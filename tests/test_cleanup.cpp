// Entries whose person is gone are removed when the workspace opens, for the logged-in user only.
#include "helpers/workspace_fixture.h"

namespace {

using support::takeBoxes;

// Seeds persons and entries by plain SQL, opens the workspace and reads both entry tables back to
// see which rows survived. Rows that a test wants judged must be in place before openWorkspace,
// because the removal runs during the opening. An entry counts as owned only when user and person
// number both match a row of Detailed_list.
class CleanupTest : public support::WorkspaceTest {
protected:
    // For both tables: "user/person" of every row, in key order.
    QString left() {
        // The query result separates rows with "|", which becomes a comma here.
        const auto rows = [this](const char* table, const char* key) {
            return db
                .query(QStringLiteral("SELECT user_name || '/' || project_name FROM %1 "
                                      "ORDER BY %2")
                           .arg(QLatin1String(table), QLatin1String(key)))
                .replace(QLatin1Char('|'), QLatin1Char(','));
        };
        // With both tables empty this gives just " ; ".
        return rows("Content_list", "Automatic_numbering") + " ; " +
               rows("Score_table", "Auto_Snumber");
    }
    // One call adds a row to each table, so both halves of left() should read the same.
    void entry(const QString& user, const QString& person) {
        // Doubles the quote for the SQL literal, o'neil becoming o''neil; person is inserted as it
        // is and must hold no quote.
        const QString u = QString(user).replace("'", "''");
        db.exec(QStringLiteral("INSERT INTO Content_list (auto_title, auto_content, user_name, "
                               "project_name) VALUES ('t', 'c', '%1', '%2')")
                    .arg(u, person));
        db.exec(
            QStringLiteral("INSERT INTO Score_table (Character_Content, Character_Score, "
                           "user_name, project_name, Good_or_bad) VALUES ('c', 1, '%1', '%2', 0)")
                .arg(u, person));
    }
    void person(const QString& user, const QString& number) {
        db.exec(
            QStringLiteral("INSERT INTO Detailed_list (project_name, project_content, user_name) "
                           "VALUES ('%2', 'n', '%1')")
                .arg(QString(user).replace("'", "''"), number));
    }
};

INSTANTIATE_TEST_SUITE_P(SQLite, CleanupTest, ::testing::Values(support::Engine::SQLite));
INSTANTIATE_TEST_SUITE_P(PostgreSQL, CleanupTest, ::testing::Values(support::Engine::PostgreSQL));

TEST_P(CleanupTest, OpeningRemovesOnlyTheUsersOrphans) {
    // The quote in the name also tests the statements the workspace builds from it.
    const QString me = QStringLiteral("o'neil");
    person(me, "1");
    // A cleanup matching on the number alone would wrongly keep o'neil/2.
    person("other", "2");
    entry(me, "1");      // kept: the person exists
    entry(me, "2");      // removed: "2" is a person of another user only
    entry(me, "3");      // removed: no such person
    entry("other", "9"); // another user's orphan stays
    openWorkspace(me);
    EXPECT_EQ(left(), QStringLiteral("o'neil/1,other/9 ; o'neil/1,other/9"));
    EXPECT_EQ(takeBoxes(), QString());
    // A second run removes nothing more.
    dlg->OnCommand(idc::DeleteOrphanScores);
    dlg->OnCommand(idc::DeleteOrphanContents);
    EXPECT_EQ(left(), QStringLiteral("o'neil/1,other/9 ; o'neil/1,other/9"));
}

TEST_P(CleanupTest, AUserWithoutPersonsLosesAllEntries) {
    entry("tester", "1");
    entry("tester", "2");
    entry("other", "1");
    openWorkspace();
    EXPECT_EQ(left(), QStringLiteral("other/1 ; other/1"));
}

TEST_P(CleanupTest, ADeletedPersonsEntriesStayUntilTheNextOpening) {
    person("tester", "7");
    entry("tester", "7");
    openWorkspace();
    selectPerson("7");
    ui::testing::setNextAnswer(ui::IDYES);
    // The answer has to be queued before this click, which raises the question.
    support::doubleClickRow(dlg->personList(), 0);
    EXPECT_EQ(db.query("SELECT count(*) FROM Detailed_list"), QStringLiteral("0"));
    EXPECT_EQ(left(), QStringLiteral("tester/7 ; tester/7"));
    // Added again before the next opening, the person gets its entries back.
    addPerson("7", "again");
    // Entries refer to a person by number, so a new row with number 7 finds them despite its other
    // name.
    selectPerson("7");
    EXPECT_EQ(dlg->basicInfoList()->GetItemCount(), 1);
    EXPECT_EQ(dlg->weaknessList()->GetItemCount(), 1);
    // Deleted again, the next opening removes the entries.
    ui::testing::setNextAnswer(ui::IDYES);
    support::doubleClickRow(dlg->personList(), 0);
    dlg.reset();
    openWorkspace();
    EXPECT_EQ(left(), QStringLiteral(" ; "));
}

TEST_P(CleanupTest, EachFailureIsShownAndTheOtherStillRuns) {
    entry("tester", "gone");
    db.exec("DROP TABLE Score_table");
    openWorkspace();
    const QString boxes = takeBoxes();
    // Only the start is compared, since further boxes may follow the first.
    EXPECT_TRUE(boxes.startsWith(db.missingTableError("Score_table"))) << boxes.toStdString();
    // left() can't be used here, as it would query the dropped table.
    EXPECT_EQ(db.query("SELECT count(*) FROM Content_list"), QStringLiteral("0"));
    EXPECT_TRUE(dlg->isVisible());
}

} // namespace
