// The scoring formula and the two display settings: typing, storing, substituting and computing.
#include "helpers/workspace_fixture.h"
#include "login/login_dialog.h"

#include <QInputMethodEvent>
#include <QStyleOptionButton>

using namespace support;

namespace {

// Works the workspace dialog through its controls and compares three outcomes: the label texts,
// the message boxes gathered by takeBoxes(), and what parameter_talbe holds. Typing stores the
// formula and refreshes its two displays at once, while checking and evaluating wait for a click
// on Compute. Tests that need fixed placeholder numbers write them straight into the dialog's
// variables, and do so before typing, because the displays substitute them during the edit.
// takeBoxes() also empties what it returns, so it is called just before a step whose messages
// matter. The dialog's parameters come from the session, so a database row changed behind it shows
// up only after another login.
const QString kEmptyFormula = QStringLiteral("注意：计算公式不能为空！");
const QString kChinese = QStringLiteral("注意：此计算公式含有中文字符,请重新输入!");
const QString kLetters = QStringLiteral("注意：此计算公式含有英文字母或特殊字符,请重新输入!");
const QString kParentheses =
    QStringLiteral("注意：您输入的小括号有误,是否存在中文字符括号或漏输等问题，请重新输入!");
const QString kBraces =
    QStringLiteral("注意：您输入的大括号有误,是否存在中文字符括号或漏输等问题，请重新输入!");

class FormulaTest : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        // Goes in after the base set-up and before the dialog opens, so that selectPerson() finds
        // P1 in the list. P1 has no scores of its own, so its totals are 0 unless a test adds rows
        // or overwrites the values.
        db.exec("INSERT INTO Detailed_list (project_name, project_content, project_pinyin, "
                "user_name) VALUES ('P1', '张三', 'ZS', 'tester')");
    }

    void openAndSelect() {
        openWorkspace();
        selectPerson(QStringLiteral("P1"));
        // Drops the messages of opening and selecting, so that a test sees only those of its own
        // steps.
        takeBoxes();
    }

    QString text(int id) const { return dlg->GetDlgItemText(id); }
    // The column name is pasted into the SQL, so pass only fixed names. There is no WHERE or ORDER
    // BY: the result is a single value only while the table has one row; several rows come back
    // joined by '|'. An SQL NULL reads as the text "NULL".
    QString stored(const char* column) const {
        return db.query(QStringLiteral("SELECT %1 FROM parameter_talbe").arg(column));
    }

    // Replaces the formula by typing it; characters beyond ASCII arrive from the input method.
    void typeFormula(const QString& formula) {
        ui::Edit* edit = dlg->edit(idc::Formula);
        // A failed ASSERT leaves only this helper, not the calling test, which runs on with the
        // old formula.
        ASSERT_TRUE(edit->isEnabled());
        edit->setFocus();
        // With the old text selected, the first character typed replaces it in one edit. Deleting
        // it beforehand would empty the field, which the dialog refuses with a message of its own
        // while it restores the old formula.
        edit->selectAll();
        for (const QChar c : formula) {
            // Below 0x80 toLatin1() loses nothing, so a key click can carry the character. The
            // loop goes by UTF-16 units, so a character that needs two of them would arrive as two
            // separate commits.
            if (c.unicode() < 0x80) {
                QTest::keyClick(edit, c.toLatin1());
            } else {
                QInputMethodEvent commit;
                commit.setCommitString(c);
                QApplication::sendEvent(edit, &commit);
            }
        }
        // Guards the tests against a field that drops, alters or restores text while it is typed.
        ASSERT_EQ(edit->text(), formula);
    }

    // Clicks a check box on its box, where the user clicks it.
    void clickCheckBox(int id) {
        QCheckBox* box = dlg->checkBox(id);
        QStyleOptionButton option;
        // Gives the style the box's own rectangle and state, so the indicator comes back in the
        // widget coordinates that mouseClick() expects.
        option.initFrom(box);
        const QRect indicator =
            box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        QTest::mouseClick(box, Qt::LeftButton, {}, indicator.center());
    }

    // A new process: a new session, in which the login loads the parameters.
    void restart() {
        // The dialog goes first, while the session and connection it was opened on still exist.
        dlg.reset();
        session.m_pConnection.Release();
        // Drops the parameters held in memory, so a formula seen afterwards can only have been
        // read from the database.
        session = NotebookSession{};
        session.m_pConnection.CreateInstance();
        session.m_pConnection->Open(db.notebook());
        CLoginDlg login(session);
        // Called directly, without showing the dialog; this is the step that fills
        // session.parameters.
        login.OnInitDialog();
    }

    // The counts and totals the placeholders stand for, written as no list of entries could
    // make them (a total beyond any sum of scores, a negative one).
    DetailVariables& values() { return DetailDlgAccess::variables(*dlg); }
    // The four H values differ from each other, so a mixed-up placeholder shows in the substituted
    // text. With f1 = 12 the example formula gives (12-3)/4 = 2.25.
    void setValues(qint64 f1) {
        values().nH1 = 1;
        values().nH2 = 2;
        values().nH3 = 4;
        values().nH4 = 5;
        values().nF1 = f1;
        values().nF2 = 3;
    }
};

INSTANTIATE_TEST_SUITE_P(SQLite, FormulaTest, ::testing::Values(support::Engine::SQLite));
INSTANTIATE_TEST_SUITE_P(PostgreSQL, FormulaTest, ::testing::Values(support::Engine::PostgreSQL));

// The cases share one open dialog and run in order, so a refused case finds the labels left by the
// last computed one.
TEST_P(FormulaTest, ATypedFormulaIsShownStoredAndComputedOrRefusedWithItsReason) {
    openAndSelect();
    struct Case {
        const char* formula;
        bool percent;
        const char* display; // idc::FormulaDisplay
        const char* plain;   // idc::PlainFormula, what is evaluated
        QString box;         // empty: computed; "engine": the database's own error
        // Null for the refused cases, which are compared with the labels read just before the
        // click instead.
        const char* score = nullptr;
        const char* percentage = nullptr;
        qint64 f1 = 12;
        qint64 f2 = 3;
    };
    const Case cases[] = {
        {"1+1", false, "1+1", "1+1", {}, "最终得分：2.00", "百分比：0"},
        {"10*2/4", false, "10×2÷4", "10*2/4", {}, "最终得分：5.00", "百分比：0"},
        {"(${F1}-${F2})/${H3}",
         true,
         "(12-3)÷4",
         "(12-3)/4",
         {},
         "最终得分：2.25",
         "百分比：225.00%"},
        {"5/2", true, "5÷2", "5/2", {}, "最终得分：2.50", "百分比：250.00%"},
        {"${H1}+${H2}+${H3}+${H4}+${F1}+${F2}",
         true,
         "1+2+4+5+12+3",
         "1+2+4+5+12+3",
         {},
         "最终得分：27.00",
         "百分比：2700.00%"},
        // A negative total next to a minus: two signs, never a comment.
        {"1-${F1}", false, "1--5", "1--5", {}, "最终得分：6.00", "百分比：0", -5},
        // A person without weaknesses: the minus of a zero is no negative score on either engine.
        {"-${F2}", true, "-0", "-0", {}, "最终得分：0.00", "百分比：0.00%", 12, 0},
        {"-${F2}*1.0", true, "-0×1.0", "-0*1.0", {}, "最终得分：0.00", "百分比：0.00%", 12, 0},
        // Refused: the labels keep what the computation before wrote.
        {"无", true, "无", "无", kChinese},
        {"1中", true, "1中", "1中", kLetters},
        {"${h1}", true, "${h1}", "${h1}", kLetters},
        {"${H5}*2", true, "${H5}×2", "${H5}*2", kLetters},
        {"(1+2", true, "(1+2", "(1+2", kParentheses},
        {"{1+2", true, "{1+2", "{1+2", kBraces},
        {"({1+2", true, "({1+2", "({1+2", kParentheses}, // the parentheses are tested first
        {"${H1", true, "${H1", "${H1", kLetters},
        {"2*/3", true, "2×÷3", "2*/3", QStringLiteral("engine")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        setValues(c.f1);
        // Replaces the 3 that setValues() always writes, as two cases need a total of zero.
        values().nF2 = c.f2;
        typeFormula(QString::fromUtf8(c.formula));
        EXPECT_EQ(text(idc::FormulaDisplay), QString::fromUtf8(c.display));
        EXPECT_EQ(text(idc::PlainFormula), QString::fromUtf8(c.plain));
        // The placeholders are stored unsubstituted, and even a formula that Compute is about to
        // refuse is stored.
        EXPECT_EQ(stored("Formula"), QString::fromUtf8(c.formula));
        // A click toggles, so it is made only when the box differs from what the case wants.
        if (dlg->IsDlgButtonChecked(idc::ShowPercentage) != c.percent)
            clickCheckBox(idc::ShowPercentage);
        ASSERT_EQ(dlg->IsDlgButtonChecked(idc::ShowPercentage), c.percent);
        // Read after typing and toggling, so a difference later on can only come from Compute.
        const QString scoreBefore = text(idc::FinalScore);
        const QString percentageBefore = text(idc::Percentage);
        takeBoxes();

        clickButton(*dlg, idc::Compute);

        const QString boxes = takeBoxes();
        if (c.box.isEmpty()) {
            EXPECT_EQ(boxes, "");
            EXPECT_EQ(text(idc::FinalScore), QString::fromUtf8(c.score));
            EXPECT_EQ(text(idc::Percentage), QString::fromUtf8(c.percentage));
        } else {
            // The two engines word the error differently around the offending sign, so only the
            // part they share is checked.
            if (c.box == QLatin1String("engine"))
                EXPECT_TRUE(boxes.contains(QStringLiteral("syntax error"))) << boxes.toStdString();
            else
                EXPECT_EQ(boxes, c.box);
            EXPECT_EQ(text(idc::FinalScore), scoreBefore);
            EXPECT_EQ(text(idc::Percentage), percentageBefore);
        }
    }
}

TEST_P(FormulaTest, AResultThatIsNoNumberEndsTheComputationWithAMessage) {
    openAndSelect();
    const QString noNumber =
        QStringLiteral("注意：此计算公式除数为零或计算结果溢出,无法得出得分,请重新输入!");
    // Sixteen times ${F1} multiplied: with ${F1} 9000000000000000000 about 1.85e303.
    const QString huge = QStringLiteral("${F1}*").repeated(15) + QStringLiteral("${F1}");
    // A division by zero or an overflow: the file engine gives no number, the server refuses the
    // statement (SQLSTATE 22012, 22003); both show the same message.
    struct Case {
        QString formula;
        bool percent;
        qint64 f1, h3;
        QString box; // empty: computed
    };
    // Sixteen factors of 9e18 give about 1.85e303; a seventeenth would give about 1.7e322, beyond
    // a double's limit of about 1.8e308. Times 10000 the score is about 1.85e307 and still fits,
    // but its percentage, a hundred times larger, does not. The same formula is therefore refused
    // with the percentage on and computed with it off.
    const Case cases[] = {
        {QStringLiteral("1/0"), false, 12, 4, noNumber},
        {QStringLiteral("0/0"), true, 12, 4, noNumber},
        {QStringLiteral("5/(3-3)"), false, 12, 4, noNumber},
        {QStringLiteral("-1/0"), true, 12, 4, noNumber},
        // The example formula for a person without strengths.
        {QStringLiteral("(${F1}-${F2})/${H3}"), true, 12, 0, noNumber},
        {huge + QStringLiteral("*${F1}"), false, 9000000000000000000, 4, noNumber},
        {QStringLiteral("-") + huge + QStringLiteral("*${F1}"), false, 9000000000000000000, 4,
         noNumber},
        // A score that is a number, but whose percentage is not.
        {huge + QStringLiteral("*10000"), true, 9000000000000000000, 4, noNumber},
        {huge + QStringLiteral("*10000"), false, 9000000000000000000, 4, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula.left(40).toStdString());
        // A result shown before, which a failed computation keeps.
        setValues(12);
        typeFormula(QStringLiteral("1+1"));
        if (dlg->IsDlgButtonChecked(idc::ShowPercentage) != c.percent)
            clickCheckBox(idc::ShowPercentage);
        clickButton(*dlg, idc::Compute);
        ASSERT_EQ(text(idc::FinalScore), QStringLiteral("最终得分：2.00"));
        // Depends on the case's setting, so it is read rather than written out as a constant.
        const QString percentageBefore = text(idc::Percentage);

        // Changed only after the 1+1 result is on show, and before typing, so that the new formula
        // is substituted with the case's own numbers.
        setValues(c.f1);
        values().nH3 = c.h3;
        typeFormula(c.formula);
        takeBoxes();
        clickButton(*dlg, idc::Compute);
        EXPECT_EQ(takeBoxes(), c.box);
        if (c.box.isEmpty()) {
            EXPECT_TRUE(text(idc::FinalScore).endsWith(QStringLiteral(".00")));
            // The score is written out in full without an exponent, so 1.85e307 takes 308 digits
            // before the point. Its exact digits are not compared.
            EXPECT_GT(text(idc::FinalScore).size(), 300);
        } else {
            EXPECT_EQ(text(idc::FinalScore), QStringLiteral("最终得分：2.00"));
            EXPECT_EQ(text(idc::Percentage), percentageBefore);
        }
    }
}

TEST_P(FormulaTest, ThePercentageSettingIsStoredButChangesNoResult) {
    openAndSelect();
    setValues(12);
    typeFormula(QStringLiteral("(${F1}-${F2})/${H3}"));
    clickCheckBox(idc::ShowPercentage);
    clickButton(*dlg, idc::Compute);
    ASSERT_EQ(text(idc::Percentage), "百分比：225.00%");
    EXPECT_EQ(stored("Percentage"), "1");

    clickCheckBox(idc::ShowPercentage);
    // Unchecking is stored at once, but the labels keep the last result until the next Compute,
    // which then writes 0.
    EXPECT_EQ(stored("Percentage"), "0");
    EXPECT_EQ(text(idc::FinalScore), "最终得分：2.25");
    EXPECT_EQ(text(idc::Percentage), "百分比：225.00%");
    EXPECT_EQ(takeBoxes(), "");

    clickButton(*dlg, idc::Compute);
    EXPECT_EQ(text(idc::Percentage), "百分比：0");
}

TEST_P(FormulaTest, WithoutAParameterRowThereIsNothingToEvaluateOn) {
    openAndSelect();
    typeFormula(QStringLiteral("1+1"));
    // Deleted after typing, so the field still shows a valid formula while the table has no row
    // left for Compute to work on.
    db.exec("DELETE FROM parameter_talbe");
    clickButton(*dlg, idc::Compute);
    EXPECT_EQ(takeBoxes(), "注意：公式不存在，请重新设置!");
    EXPECT_EQ(text(idc::FinalScore), "最终得分：无");
}

TEST_P(FormulaTest, TogglingHideInputStoresSwitchesLayoutAndClearsTheDetails) {
    // One entry for each of the three lists, added before the dialog loads them; without them the
    // later checks for empty lists would prove nothing.
    db.exec("INSERT INTO Content_list (auto_title, auto_content, user_name, project_name) "
            "VALUES ('标题', '内容', 'tester', 'P1')");
    db.exec("INSERT INTO Score_table (Character_Content, Character_Score, user_name, project_name, "
            "Good_or_bad) VALUES ('好', 5, 'tester', 'P1', 1), ('差', 2, 'tester', 'P1', 0)");
    openAndSelect();
    for (ui::ListView* list : {dlg->basicInfoList(), dlg->strengthList(), dlg->weaknessList()})
        ASSERT_EQ(list->GetItemCount(), 1);
    typeFormula(QStringLiteral("1+1"));
    clickCheckBox(idc::ShowPercentage); // stored, but the loaded setting comes back on a reset
    clickButton(*dlg, idc::Compute);
    ASSERT_EQ(text(idc::FinalScore), "最终得分：2.00");
    // Leaves unsaved text in an entry field, to show that the reset clears it.
    typeInto(*dlg, idc::StrengthContent, QStringLiteral("x"));

    struct Place {
        int id;
        QRect hidden, shown;
    };
    // Rectangles are x, y, width, height. With the entry fields hidden, the person list widens
    // from 470 to 610, and the three detail lists move up from y 255 to 210 and grow from 170 to
    // 220 high.
    const Place places[] = {
        {idc::PersonList, {6, 77, 610, 110}, {150, 75, 470, 110}},
        {idc::BasicInfoList, {6, 210, 190, 220}, {6, 255, 190, 170}},
        {idc::StrengthList, {215, 210, 190, 220}, {215, 255, 190, 170}},
        {idc::WeaknessList, {425, 210, 190, 220}, {425, 255, 190, 170}},
    };
    const QList<int> personEntry = {idc::Number,       idc::Name,       idc::AddPerson,
                                    idc::ModifyPerson, idc::PersonHint, idc::NumberLabel,
                                    idc::NameLabel};
    const QList<int> labels = {idc::TitleLabel,           idc::ContentLabel,
                               idc::StrengthContentLabel, idc::StrengthScoreLabel,
                               idc::WeaknessContentLabel, idc::WeaknessScoreLabel};
    const QList<int> detailEntry = {
        idc::Title,           idc::Content,       idc::AddBasicInfo, idc::ModifyBasicInfo,
        idc::StrengthContent, idc::StrengthScore, idc::AddStrength,  idc::ModifyStrength,
        idc::WeaknessContent, idc::WeaknessScore, idc::AddWeakness,  idc::ModifyWeakness};
    const QList<int> entry = personEntry + labels + detailEntry;

    // The box starts unchecked, so the first click hides and the second shows again; the order of
    // the two values has to match.
    for (const bool hidden : {true, false}) {
        SCOPED_TRACE(hidden ? "hidden" : "shown");
        takeBoxes();
        clickCheckBox(idc::HideInput);

        EXPECT_EQ(stored("Display_parameter"), hidden ? "1" : "0");
        for (const Place& p : places)
            EXPECT_EQ(dlg->ItemRect(p.id), hidden ? p.hidden : p.shown) << p.id;
        for (int id : entry)
            EXPECT_EQ(dlg->IsItemShown(id), !hidden) << id;
        // The selection stands, so the entry controls stay usable; the formula waits for a
        // person to be selected again.
        EXPECT_EQ(dlg->variables().strProjectName, "P1");
        EXPECT_TRUE(dlg->IsItemEnabled(idc::StrengthContent));
        for (int id : {idc::Formula, idc::Compute, idc::Export})
            EXPECT_FALSE(dlg->IsItemEnabled(id)) << id;
        for (ui::ListView* list : {dlg->basicInfoList(), dlg->strengthList(), dlg->weaknessList()})
            EXPECT_EQ(list->GetItemCount(), 0);
        EXPECT_EQ(columnTexts(dlg->personList(), 1), "P1");
        for (int id : {idc::Number, idc::Name, idc::StrengthContent})
            EXPECT_EQ(text(id), "") << id;
        // The reset moves the focus to Query, in both layouts.
        EXPECT_EQ(dlg->FocusId(), idc::Query);
        EXPECT_EQ(text(idc::FinalScore), "最终得分：无");
        EXPECT_EQ(text(idc::Percentage), "百分比：无");
        EXPECT_FALSE(dlg->IsDlgButtonChecked(idc::ShowPercentage)); // as loaded
        // The reset shows the formula typed, not the one loaded at the start.
        EXPECT_EQ(text(idc::Formula), "1+1");
        EXPECT_EQ(stored("Formula"), "1+1");
        EXPECT_EQ(takeBoxes(), "");
    }
}

TEST_P(FormulaTest, TheTypedFormulaSurvivesARestart) {
    openAndSelect();
    typeFormula(QStringLiteral("${F1}*2"));
    // Checked before the restart, so that a failure to store is told apart from a failure to load.
    EXPECT_EQ(stored("Formula"), "${F1}*2");

    restart();
    EXPECT_EQ(session.parameters.strFormula, "${F1}*2");

    openAndSelect();
    EXPECT_EQ(text(idc::Formula), "${F1}*2");
    // No values are set here: P1 has no scores, so ${F1} is its real total, 0.
    EXPECT_EQ(text(idc::FormulaDisplay), "0×2");
    EXPECT_EQ(stored("Formula"), "${F1}*2");
}

// With several parameter rows the start reads the last one; a setting changed is stored there, so
// the next start shows it, and the other rows stay as they were.
TEST_P(FormulaTest, WithSeveralParameterRowsTheRowReadIsTheRowWritten) {
    db.exec("INSERT INTO parameter_talbe (Display_parameter, Display_formula, Content_of_1, "
            "Content_of_2, Content_of_3, Formula, Percentage, Program_name) VALUES ('0', '无', "
            "'基本信息', '优点', '缺点', '${F1}+1', '0', 'Second')");
    // Rows have no guaranteed order without ORDER BY, so each engine sorts by its own row key to
    // make "last" mean the row just inserted.
    const QString inOrder =
        QStringLiteral("SELECT Formula FROM parameter_talbe ORDER BY %1")
            .arg(db.engine() == Engine::SQLite ? QLatin1String("rowid")
                                               : QLatin1String("tandemry_row_key"));
    // query() joins the rows with '|', so the first section is the formula of the row that must
    // stay untouched.
    const QString first = db.query(inOrder).section(QLatin1Char('|'), 0, 0);
    {
        // The session took its parameters before the second row existed; another login makes it
        // read that row. The block ends the login dialog before the workspace opens.
        CLoginDlg login(session);
        login.OnInitDialog();
    }
    openAndSelect();
    EXPECT_EQ(text(idc::Formula), "${F1}+1");
    typeFormula(QStringLiteral("${F1}*3"));
    // Compares both rows at once: the first unchanged, the last with the new formula.
    EXPECT_EQ(db.query(inOrder), first + QStringLiteral("|${F1}*3"));

    restart();
    EXPECT_EQ(session.parameters.strFormula, "${F1}*3");
}

TEST_P(FormulaTest, EmptyingTheFormulaIsRefusedOnce) {
    openAndSelect();
    // A single character, so that one Backspace empties the field.
    typeFormula(QStringLiteral("7"));
    takeBoxes();

    QTest::keyClick(dlg->edit(idc::Formula), Qt::Key_Backspace);

    // Equality with the one message also rules out a second box while the field gets its 7 back.
    EXPECT_EQ(takeBoxes(), kEmptyFormula);
    EXPECT_EQ(text(idc::Formula), "7");
    EXPECT_EQ(stored("Formula"), "7");
    EXPECT_EQ(text(idc::FormulaDisplay), "7");
}

TEST_P(FormulaTest, AnEmptyFormulaInForceIsRefusedOnceAndNothingStored) {
    db.exec("UPDATE parameter_talbe SET Formula = NULL");
    // Both places have to be emptied: the dialog starts from the session, while stored() looks at
    // the table.
    session.parameters.strFormula.clear(); // as the login loads a NULL formula

    // openAndSelect() would throw away the very message expected here.
    openWorkspace();
    EXPECT_EQ(takeBoxes(), kEmptyFormula);
    EXPECT_EQ(text(idc::Formula), "");
    // "NULL" rather than an empty text shows that the refused formula was not written back as an
    // empty string.
    EXPECT_EQ(stored("Formula"), "NULL");

    // Every later reset refuses it once again, and still stores nothing.
    clickCheckBox(idc::HideInput);
    EXPECT_EQ(takeBoxes(), kEmptyFormula);
    EXPECT_EQ(stored("Formula"), "NULL");
    // Refusing the formula does not keep the display setting from being stored by the same click.
    EXPECT_EQ(stored("Display_parameter"), "1");
}

} // namespace
