#pragma once
// The workspace's three detail lists (basic information, strengths, weaknesses) described as data,
// and a workspace fixture parameterised by (engine, list), so that one test drives whichever list
// its parameter names through the real widgets.
#include "helpers/workspace_fixture.h"
#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>

namespace support {

// One detail list: its controls and variables, where its rows are stored, and what it shows or
// says differently from the others.
struct DetailList {
    const char* name;
    ui::ListView* (CDetailDlg::*list)() const;
    int firstEdit, secondEdit; // an entry's two texts: title and content, or content and score
    int add, modify, countLine;
    std::int32_t DetailVariables::*count;
    std::int64_t DetailVariables::*total; // nullptr: the list keeps no total
    const char* table;
    const char* keyColumn;
    const char* firstColumn;
    const char* secondColumn;
    const char* marker;  // the Good_or_bad of the list's rows in the table two lists share
    const char* formula; // the list's count (and total) placeholders
    const char* emptyOnAdd;
    const char* emptyOnModify;
    bool refreshesWhenKept; // a left double-click answered No refreshes the formula all the same
};

inline const DetailList kBasicInfo{.name = "basic_info",
                                   .list = &CDetailDlg::basicInfoList,
                                   .firstEdit = idc::Title,
                                   .secondEdit = idc::Content,
                                   .add = idc::AddBasicInfo,
                                   .modify = idc::ModifyBasicInfo,
                                   .countLine = idc::BasicInfoCount,
                                   .count = &DetailVariables::nH2,
                                   .total = nullptr,
                                   .table = "Content_list",
                                   .keyColumn = "Automatic_numbering",
                                   .firstColumn = "auto_title",
                                   .secondColumn = "auto_content",
                                   .marker = nullptr,
                                   .formula = "${H2}",
                                   .emptyOnAdd = "标题和内容信息不能为空!",
                                   .emptyOnModify = "标题和内容信息没有设置!",
                                   .refreshesWhenKept = true};
inline const DetailList kStrengths{.name = "strengths",
                                   .list = &CDetailDlg::strengthList,
                                   .firstEdit = idc::StrengthContent,
                                   .secondEdit = idc::StrengthScore,
                                   .add = idc::AddStrength,
                                   .modify = idc::ModifyStrength,
                                   .countLine = idc::StrengthCount,
                                   .count = &DetailVariables::nH3,
                                   .total = &DetailVariables::nF1,
                                   .table = "Score_table",
                                   .keyColumn = "Auto_Snumber",
                                   .firstColumn = "Character_Content",
                                   .secondColumn = "Character_Score",
                                   .marker = "1",
                                   .formula = "${H3}+${F1}",
                                   .emptyOnAdd = "评分和内容信息不能为空!",
                                   .emptyOnModify = "评分和内容信息不能为空!",
                                   .refreshesWhenKept = false};
inline const DetailList kWeaknesses{.name = "weaknesses",
                                    .list = &CDetailDlg::weaknessList,
                                    .firstEdit = idc::WeaknessContent,
                                    .secondEdit = idc::WeaknessScore,
                                    .add = idc::AddWeakness,
                                    .modify = idc::ModifyWeakness,
                                    .countLine = idc::WeaknessCount,
                                    .count = &DetailVariables::nH4,
                                    .total = &DetailVariables::nF2,
                                    .table = "Score_table",
                                    .keyColumn = "Auto_Snumber",
                                    .firstColumn = "Character_Content",
                                    .secondColumn = "Character_Score",
                                    .marker = "0",
                                    .formula = "${H4}+${F2}",
                                    .emptyOnAdd = "评分和内容信息不能为空!",
                                    .emptyOnModify = "评分和内容信息不能为空!",
                                    .refreshesWhenKept = false};
inline const DetailList* const kLists[] = {&kBasicInfo, &kStrengths, &kWeaknesses};

inline void PrintTo(const DetailList& list, std::ostream* os) {
    *os << list.name;
}

// A logged-in workspace on the engine of the parameter, driving the list of the parameter.
class DetailListFixture : public WorkspaceFixture,
                          public ::testing::WithParamInterface<std::tuple<Engine, DetailList>> {
protected:
    DetailListFixture() : WorkspaceFixture(std::get<0>(GetParam())) {}
    const DetailList& ids() const { return std::get<1>(GetParam()); }

    // Persons 001 and 002 of the tester, and 001 of another user.
    void seedPersons() {
        db.exec("INSERT INTO Detailed_list (project_name, project_content, project_pinyin, "
                "user_name) VALUES ('001','甲','J','tester'),('002','乙','Y','tester'),"
                "('001','丙','B','other')");
    }
    // The workspace of the tester with person `number` selected.
    void openFor(const QString& number = QStringLiteral("001")) {
        openWorkspace();
        selectPerson(number);
        takeBoxes();
    }
    ui::ListView* list() const { return listOf(ids()); }
    ui::ListView* listOf(const DetailList& detailList) const {
        return (dlg.get()->*detailList.list)();
    }
    QString firsts() const { return columnTexts(list(), 1); }
    QString seconds() const { return columnTexts(list(), 2); }
    QString text(int id) const { return dlg->GetDlgItemText(id); }
    QString countLine() const { return text(ids().countLine); }
    std::int32_t count() const { return dlg->variables().*ids().count; }
    void typeEntry(const QString& first, const QString& second) {
        typeInto(*dlg, ids().firstEdit, first);
        typeInto(*dlg, ids().secondEdit, second);
    }
    void add(const QString& first, const QString& second) {
        typeEntry(first, second);
        clickButton(*dlg, ids().add);
    }
    void modify(const QString& first, const QString& second) {
        typeEntry(first, second);
        clickButton(*dlg, ids().modify);
    }
    void clickEntry(const QString& first) {
        const int row = rowOf(list(), 1, first);
        ASSERT_GE(row, 0) << first.toStdString() << " is not listed";
        clickVisibleRow(list(), row);
    }
    void doubleClickEntry(const QString& first) {
        const int row = rowOf(list(), 1, first);
        ASSERT_GE(row, 0) << first.toStdString() << " is not listed";
        doubleClickVisibleRow(list(), row);
    }
    // Writes the formula without running its change handler, so that the formula display shows
    // whether a placeholder refresh ran since.
    void setFormulaQuietly(const QString& formula) { dlg->edit(idc::Formula)->setText(formula); }
};

// Names an instantiation's cases after their list.
inline std::string listName(const ::testing::TestParamInfo<DetailListFixture::ParamType>& info) {
    return std::get<1>(info.param).name;
}

} // namespace support
