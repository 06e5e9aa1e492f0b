// What a user's action costs on a team notebook: the round trips to the server from the click to
// the screen that follows, counted by the session on a notebook whose tables are larger than the
// rows a recordset reads at its open, as a department's notebook is.
#include "data/pg_engine.h"
#include "data/pg_session.h"
#include "helpers/workspace_fixture.h"
#include "login/login_dialog.h"
#include "login/password.h"
#include "ui/testing.h"
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using support::clickButton;
using support::takeBoxes;
using support::typeInto;

class RoundTripTest : public support::WorkspaceFixture {
protected:
    RoundTripTest() : WorkspaceFixture(support::Engine::PostgreSQL) {}

    void SetUp() override {
        WorkspaceFixture::SetUp();
        // Another user's 1200 persons, each with an entry in both lists, fill every table past
        // the first block; the tester's three persons come after them.
        db.exec(
            QStringLiteral(
                "INSERT INTO Users_table VALUES ('tester', '%1');"
                "INSERT INTO Detailed_list (project_name, project_content, project_pinyin, "
                "user_name) "
                "SELECT 'N' || i, '名' || i, 'M', 'other' FROM generate_series(1, 1200) i;"
                "INSERT INTO Content_list (auto_title, auto_content, user_name, project_name) "
                "SELECT '学历', '本科', 'other', 'N' || i FROM generate_series(1, 1200) i;"
                "INSERT INTO Score_table (Character_Content, Character_Score, user_name, "
                "project_name, Good_or_bad) SELECT '勤奋', 5, 'other', 'N' || i, i % 2 "
                "FROM generate_series(1, 1200) i;"
                "INSERT INTO Detailed_list (project_name, project_content, project_pinyin, "
                "user_name) VALUES "
                "('A1','张三','ZS','tester'), ('B2','李四','LS','tester'), "
                "('C3','王五','WW','tester');"
                "INSERT INTO Content_list (auto_title, auto_content, user_name, project_name) "
                "VALUES "
                "('学历','本科','tester','A1'), ('籍贯','江苏','tester','B2');"
                "INSERT INTO Score_table (Character_Content, Character_Score, user_name, "
                "project_name, Good_or_bad) VALUES ('勤奋',5,'tester','A1',1), ('粗心',2,'tester',"
                "'A1',0), ('认真',4,'tester','B2',1)")
                .arg(EncodePassword(QStringLiteral("pw"))));
    }

    long long trips() const {
        return session.m_pConnection->engineAs<PgEngine>().session().roundTrips();
    }

    // The round trips `action` costs.
    template <class F> long long tripsOf(F&& action) {
        const long long before = trips();
        action();
        return trips() - before;
    }
};

TEST_F(RoundTripTest, ALoginShowsTheWorkspaceInAtMostFourRoundTrips) {
    CLoginDlg login(session);
    login.OnInitDialog();
    login.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&login));
    login.SetDlgItemText(idc::UserName, QStringLiteral("tester"));
    login.SetDlgItemText(idc::Password, QStringLiteral("pw"));
    long long atShown = -1;
    int listed = 0;
    ui::testing::onNextModal([&](ui::Dialog& ws) {
        atShown = trips();
        listed = static_cast<CDetailDlg&>(ws).personList()->GetItemCount();
        ws.EndDialog(ui::IDOK);
    });
    const long long before = trips();
    QTest::mouseClick(login.button(idc::Login), Qt::LeftButton);
    EXPECT_EQ(listed, 3);
    EXPECT_EQ(takeBoxes(), QString());
    EXPECT_LE(atShown - before, 4);
}

TEST_F(RoundTripTest, EachWorkspaceActionStaysWithinItsRoundTrips) {
    openWorkspace();
    ASSERT_EQ(dlg->personList()->GetItemCount(), 3);
    takeBoxes();
    const auto report = [](const char* what, long long n, long long target) {
        EXPECT_LE(n, target) << what << " took " << n << " round trips";
    };

    report("first visit", tripsOf([&] { selectPerson(QStringLiteral("A1")); }), 1);
    EXPECT_EQ(dlg->basicInfoList()->GetItemCount(), 1);
    EXPECT_EQ(dlg->strengthList()->GetItemCount(), 1);
    EXPECT_EQ(dlg->weaknessList()->GetItemCount(), 1);

    report("add strength", tripsOf([&] {
               typeInto(*dlg, idc::StrengthContent, QStringLiteral("踏实"));
               typeInto(*dlg, idc::StrengthScore, QStringLiteral("3"));
               clickButton(*dlg, idc::AddStrength);
           }),
           2);
    EXPECT_EQ(dlg->strengthList()->GetItemCount(), 2);
    report("modify strength", tripsOf([&] {
               support::clickRow(dlg->strengthList(), 1);
               typeInto(*dlg, idc::StrengthContent, QStringLiteral("踏踏实实"));
               typeInto(*dlg, idc::StrengthScore, QStringLiteral("4"));
               clickButton(*dlg, idc::ModifyStrength);
           }),
           2);
    report("delete strength", tripsOf([&] {
               ui::testing::setNextAnswer(ui::IDYES);
               support::doubleClickRow(dlg->strengthList(), 1);
           }),
           2);
    EXPECT_EQ(dlg->strengthList()->GetItemCount(), 1);
    report("add basic information", tripsOf([&] {
               typeInto(*dlg, idc::Title, QStringLiteral("电话"));
               typeInto(*dlg, idc::Content, QStringLiteral("123"));
               clickButton(*dlg, idc::AddBasicInfo);
           }),
           2);
    report("modify basic information", tripsOf([&] {
               support::clickRow(dlg->basicInfoList(), 1);
               typeInto(*dlg, idc::Content, QStringLiteral("456"));
               clickButton(*dlg, idc::ModifyBasicInfo);
           }),
           2);
    report("delete basic information", tripsOf([&] {
               ui::testing::setNextAnswer(ui::IDYES);
               support::doubleClickRow(dlg->basicInfoList(), 1);
           }),
           2);
    typeInto(*dlg, idc::Formula, QStringLiteral("${F1}+${H3}"));
    report("formula", tripsOf([&] { clickButton(*dlg, idc::Compute); }), 1);
    EXPECT_EQ(dlg->GetDlgItemText(idc::FinalScore), QStringLiteral("最终得分：6.00"));
    report("add person", tripsOf([&] { addPerson(QStringLiteral("D4"), QStringLiteral("赵六")); }),
           2);
    selectPerson(QStringLiteral("D4"));
    report("modify person", tripsOf([&] {
               typeInto(*dlg, idc::Name, QStringLiteral("赵七"));
               clickButton(*dlg, idc::ModifyPerson);
           }),
           2);
    report("delete person", tripsOf([&] {
               ui::testing::setNextAnswer(ui::IDYES);
               support::doubleClickRow(dlg->personList(), rowOf(dlg->personList(), 1, "D4"));
           }),
           2);
    report("query", tripsOf([&] {
               typeInto(*dlg, idc::Query, QStringLiteral("zs"));
               clickButton(*dlg, idc::RunQuery);
           }),
           1);
    EXPECT_EQ(dlg->personList()->GetItemCount(), 1);
    EXPECT_EQ(takeBoxes(),
              QStringLiteral("添加成功!|是否确认删除？|添加成功!|是否确认删除？|登记成功!|"
                             "是否确认删除？"));
}

} // namespace
