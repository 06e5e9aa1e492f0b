// The person list: read, query, add, select, modify and delete the logged-in user's persons.
#include "data/schema.h"
#include "ui/message_box.h"
#include "workspace/detail_dialog.h"
#include "workspace/person_rows.h"
#include "evaluation/pinyin.h"

namespace {
namespace col = schema::detailed;

// Adds `row` to the list, numbered by the fill's running `rowNumber`.
void listPerson(ui::ListView* list, std::int32_t& rowNumber, const PersonRow& row) {
    const int item = list->InsertItem(CDetailDlg::RowNumberText(++rowNumber));
    list->SetItemText(item, 1, row.number);
    list->SetItemText(item, 2, row.name);
    list->SetItemText(item, 3, row.initials);
    list->SetItemText(item, 4, row.key);
}

// Lists the persons of `userName` in the order of the recordset, those whose texts contain `query`
// (empty for all of them), numbered on from `rowNumber`.
void listOwnedPersons(ui::ListView* list, std::int32_t& rowNumber, Recordset& rs,
                      const QString& userName, const QString& query) {
    VisitOwnedPersons(rs, userName, query,
                      [&](const PersonRow& row) { listPerson(list, rowNumber, row); });
}

// The row of the list that shows the person with `number`, -1 when none does.
int listedRow(const ui::ListView* list, const QString& number) {
    for (int row = 0; row < list->GetItemCount(); ++row) {
        if (list->GetItemText(row, 1) == number)
            return row;
    }
    return -1;
}
} // namespace

QString CDetailDlg::GetPinyinInitials(const QString& name) {
    return PinyinInitialsOfText(name);
}

void CDetailDlg::ShowPersonCount() {
    m_vars.nH1 = m_listPersons->GetItemCount();
    SetDlgItemText(idc::PersonCount, QStringLiteral("总行数：") + QString::number(m_vars.nH1));
}

void CDetailDlg::OnReadPersons() {
    m_listPersons->DeleteAllItems();
    nRowNumber = 0;
    try {
        // The list is repainted once, when it is full.
        m_listPersons->SetRedraw(false);
        if (!m_pRsDetailed->BOF()) {
            listOwnedPersons(m_listPersons, nRowNumber, *m_pRsDetailed, m_session.strUserName,
                             QString());
        }
        m_listPersons->SetRedraw(true);
    } catch (const ComError& e) {
        m_listPersons->SetRedraw(true);
        ui::AfxMessageBox(e.message());
        return;
    }
    m_listedQuery.clear();
    m_vars.strProjectName.clear();
    ShowPersonCount();
}

bool CDetailDlg::RelistPersons() {
    // The row is selected again only where it was: a query lists it unselected.
    const int selectedRow = m_listPersons->GetFirstSelectedItem();
    const bool wasSelected = !m_vars.strProjectName.isEmpty() && selectedRow >= 0 &&
                             m_listPersons->GetItemText(selectedRow, 1) == m_vars.strProjectName;
    m_listPersons->DeleteAllItems();
    nRowNumber = 0;
    m_listPersons->SetRedraw(false);
    try {
        listOwnedPersons(m_listPersons, nRowNumber, *m_pRsDetailed, m_session.strUserName,
                         m_listedQuery);
    } catch (...) {
        m_listPersons->SetRedraw(true);
        ShowPersonCount();
        throw;
    }
    m_listPersons->SetRedraw(true);
    ShowPersonCount();
    if (m_vars.strProjectName.isEmpty())
        return false;
    const int row = listedRow(m_listPersons, m_vars.strProjectName);
    if (row < 0) // hidden by the query, or gone
        return FindPerson(*m_pRsDetailed, m_session.strUserName, m_vars.strProjectName);
    if (wasSelected) {
        m_listPersons->SetItemSelectedFocused(row);
        m_listPersons->EnsureVisible(row);
    }
    return true;
}

void CDetailDlg::OnQuery() {
    EmptyEdits({idc::Number, idc::Name, idc::Title, idc::Content, idc::StrengthContent,
                idc::StrengthScore, idc::WeaknessContent, idc::WeaknessScore});
    ResetDetailArea();
    UpdateData(true);
    m_listPersons->DeleteAllItems();
    EmptyDetailLists();
    nRowNumber = 0;
    try {
        if (m_pRsDetailed->BOF()) {
            ui::AfxMessageBox(QStringLiteral("注意：列表内数据为空！"));
            ShowPersonCount();
            return;
        }
        m_listPersons->SetRedraw(false);
        listOwnedPersons(m_listPersons, nRowNumber, *m_pRsDetailed, m_session.strUserName,
                         m_vars.m_strQuery);
        m_listedQuery = m_vars.m_strQuery;
        m_listPersons->SetRedraw(true);
        ShowPersonCount();
    } catch (const ComError& e) {
        m_listPersons->SetRedraw(true);
        ui::AfxMessageBox(e.message());
    }
    UpdateData(false);
}

void CDetailDlg::OnAddPerson() {
    UpdateData(true);
    if (m_vars.m_strNumber.isEmpty() || m_vars.m_strName.isEmpty()) {
        ui::AfxMessageBox(QStringLiteral("编号与名称信息不能为空!"));
        SetFocusTo(idc::Number);
        return;
    }
    try {
        // Checked against all of the user's persons, not only those listed: a person hidden by a
        // query still holds the number, and a second one would share its entries.
        if (FindPerson(*m_pRsDetailed, m_session.strUserName, m_vars.m_strNumber)) {
            ui::AfxMessageBox(QStringLiteral("注意：已存在此项名称，请输入新值！谢谢！"));
            return;
        }
        m_pRsDetailed->AddNew();
        m_pRsDetailed->PutCollect(schema::name(col::project_name), m_vars.m_strNumber);
        m_pRsDetailed->PutCollect(schema::name(col::project_content), m_vars.m_strName);
        m_pRsDetailed->PutCollect(schema::name(col::project_pinyin),
                                  GetPinyinInitials(m_vars.m_strName));
        m_pRsDetailed->PutCollect(schema::name(col::user_name), m_session.strUserName);
        m_pRsDetailed->Update();
        ui::AfxMessageBox(QStringLiteral("登记成功!"));
        OnReadPersons();
        OnReplacePlaceholders();
        EmptyEdits({idc::Number, idc::Name});
    } catch (const ComError& e) {
        ui::AfxMessageBox(e.message());
    }
    ResetDetailArea();
    EmptyDetailLists();
}

void CDetailDlg::OnClickPersonList() {
    const int row = m_listPersons->GetFirstSelectedItem();
    if (row < 0)
        return;
    const QString number = m_listPersons->GetItemText(row, 1);
    const QString name = m_listPersons->GetItemText(row, 2);
    m_vars.strProjectName = number;
    if (number.isEmpty())
        return;
    SetDlgItemText(idc::Number, number);
    SetDlgItemText(idc::Name, name);
    SetGroupCaptions(name);
    for (int id : {idc::Formula, idc::Compute, idc::Export})
        EnableItem(id, true);
    if (!ReadPersonEntries()) {
        // Nothing may be scored, added, checked or exported from entries never read.
        LeaveUnvisited();
        return;
    }
    OnReadBasicInfo();
    OnReadStrengths();
    OnReadWeaknesses();
    SetFocusTo(idc::Number);
    EmptyEdits({idc::Title, idc::Content, idc::StrengthContent, idc::StrengthScore,
                idc::WeaknessContent, idc::WeaknessScore});
    EnableEntryControls(true);
    OnRClickPersonList();
    OnReplacePlaceholders();
}

void CDetailDlg::LeaveUnvisited() {
    // None of the person shown before is left either: the lists, counts and totals are emptied,
    // and the areas are as they are with no person selected. The formula edit is left as it is:
    // writing it would store it, on a server that did not answer.
    ShowNoEntries();
    m_vars.strProjectName.clear();
    m_listPersons->clearSelection();
    EmptyEdits({idc::Number, idc::Name, idc::Title, idc::Content, idc::StrengthContent,
                idc::StrengthScore, idc::WeaknessContent, idc::WeaknessScore});
    SetDlgItemText(idc::BasicInfoGroup, m_session.parameters.strContentOf1);
    SetDlgItemText(idc::StrengthsGroup, m_session.parameters.strContentOf2);
    SetDlgItemText(idc::WeaknessesGroup, m_session.parameters.strContentOf3);
    for (int id : {idc::Formula, idc::Compute, idc::Export})
        EnableItem(id, false);
    EnableEntryControls(false);
    for (int id : {idc::FormulaDisplay, idc::PlainFormula})
        SetDlgItemText(id, QString());
    SetDlgItemText(idc::FinalScore, QStringLiteral("最终得分：无"));
    SetDlgItemText(idc::Percentage, QStringLiteral("百分比：无"));
}

void CDetailDlg::SetGroupCaptions(const QString& name) {
    SetDlgItemText(idc::BasicInfoGroup, name + m_session.parameters.strContentOf1);
    SetDlgItemText(idc::StrengthsGroup, name + m_session.parameters.strContentOf2);
    SetDlgItemText(idc::WeaknessesGroup, name + m_session.parameters.strContentOf3);
}

void CDetailDlg::OnRClickPersonList() {
    // A right click on the empty part of the list selects nothing, so nothing is marked.
    const int row = m_listPersons->GetFirstSelectedItem();
    if (row < 0)
        return;
    m_listPersons->setFocus(Qt::OtherFocusReason);
    m_listPersons->SetItemSelectedFocused(row);
    m_listPersons->EnsureVisible(row);
}

void CDetailDlg::OnModifyPerson() {
    UpdateData(true);
    if (m_vars.m_strNumber.isEmpty() || m_vars.m_strName.isEmpty()) {
        ui::AfxMessageBox(QStringLiteral("编号和名称信息没有设置!"));
        return;
    }
    try {
        if (m_pRsDetailed->BOF()) {
            ui::AfxMessageBox(QStringLiteral("列表内数据为空"));
            return;
        }
        // A person's number cannot change, and without a selected person nothing is modified.
        if (m_vars.strProjectName != m_vars.m_strNumber) {
            SetDlgItemText(idc::Number, m_vars.strProjectName);
            return;
        }
        // Only a listed person is modified: one that a query has hidden since it was selected
        // is not in front of the user.
        if (listedRow(m_listPersons, m_vars.strProjectName) < 0) {
            AskToPickFirst();
            return;
        }
        if (!FindPerson(*m_pRsDetailed, m_session.strUserName, m_vars.strProjectName))
            return;
        m_pRsDetailed->PutCollect(schema::name(col::project_content), m_vars.m_strName);
        m_pRsDetailed->PutCollect(schema::name(col::project_pinyin),
                                  GetPinyinInitials(m_vars.m_strName));
        m_pRsDetailed->Update();
        OnReadPersons();
        EmptyEdits({idc::Number, idc::Name});
        SetGroupCaptions(m_vars.m_strName);
    } catch (const ComError& e) {
        ui::AfxMessageBox(e.message());
    }
}

void CDetailDlg::OnDblClickPersonList() {
    const int row = m_listPersons->GetFirstSelectedItem();
    if (IsDlgButtonChecked(idc::HideInput) || row < 0)
        return;
    if (m_session.strUserName.isEmpty() || m_vars.strProjectName.isEmpty())
        return;
    if (ui::MessageBox(this, QStringLiteral("是否确认删除？"), QStringLiteral("温馨提示!"),
                       ui::MB_YESNO, ui::NoIcon) != ui::IDYES)
        return;
    try {
        if (FindPerson(*m_pRsDetailed, m_session.strUserName, m_listPersons->GetItemText(row, 1))) {
            m_pRsDetailed->Delete();
            m_pRsDetailed->Update();
        }
    } catch (const ComError& e) {
        ui::AfxMessageBox(e.message());
        return;
    }
    m_listPersons->DeleteAllItems();
    EmptyDetailLists();
    EmptyEdits({idc::Number, idc::Name});
    ResetDetailArea();
    // The refresh still sees the deleted person's counts; the read then ends the selection.
    OnReplacePlaceholders();
    OnReadPersons();
}

void CDetailDlg::SelectPerson(const QString& number) {
    int row = listedRow(m_listPersons, number);
    if (row < 0) {
        OnReadPersons();
        row = listedRow(m_listPersons, number);
    }
    if (row < 0) {
        ui::AfxMessageBox(QStringLiteral("注意：人员列表中已没有编号为“%1”的人员！").arg(number));
        return;
    }
    // As a click on the row: that row alone selected, then the click's handler.
    m_listPersons->clearSelection();
    m_listPersons->SetItemSelectedFocused(row);
    m_listPersons->EnsureVisible(row);
    OnClickPersonList();
}
