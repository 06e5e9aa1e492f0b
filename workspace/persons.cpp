// The person list: read, query, add, select, modify and delete the logged-in user's persons.
#include "data/schema.h"
#include "login/parameters.h"
#include "ui/message_box.h"
#include "workspace/detail_dialog.h"
#include "workspace/pinyin.h"
#include "workspace/workspace_state.h"

namespace {
namespace col = schema::detailed;

// The texts of one Detailed_list row. A NULL shows as empty and never takes another row's value;
// a row without a user or a number belongs to nobody.
struct PersonRow {
    QString number, name, initials, key;
    bool owned = false;

    static PersonRow read(Recordset& rs) {
        PersonRow row;
        const FieldValue number = rs.GetCollect(QString::fromLatin1(col::project_name));
        row.name = rs.GetCollectText(QString::fromLatin1(col::project_content));
        row.initials = rs.GetCollectText(QString::fromLatin1(col::project_pinyin));
        const FieldValue user = rs.GetCollect(QString::fromLatin1(col::user_name));
        row.key = rs.GetCollectText(QString::fromLatin1(col::serial_number));
        row.number = number.value_or(QString());
        row.owned = number && user && *user == g_strUserName;
        return row;
    }
    // Number, name, initials and the initials in lower case, joined: what the query searches.
    QString searchText() const { return number + name + initials + initials.toLower(); }
};

void listPerson(ui::ListView* list, const PersonRow& row) {
    const int item = list->InsertItem(RowNumberText(++g_nRowNumber));
    list->SetItemText(item, 1, row.number);
    list->SetItemText(item, 2, row.name);
    list->SetItemText(item, 3, row.initials);
    list->SetItemText(item, 4, row.key);
}

// Walks to the first row of the logged-in user with the given number; false when there is none.
bool findPerson(Recordset& rs, const QString& number) {
    rs.MoveFirst();
    for (; !rs.IsEOF(); rs.MoveNext()) {
        const FieldValue user = rs.GetCollect(QString::fromLatin1(col::user_name));
        const FieldValue name = rs.GetCollect(QString::fromLatin1(col::project_name));
        if (user && name && *user == g_strUserName && *name == number)
            return true;
    }
    return false;
}
} // namespace

QString CDetailDlg::GetPinyinInitials(const QString& name) {
    return ::GetPinyinInitials(name);
}

void CDetailDlg::EmptyEdits(std::initializer_list<int> ids) {
    for (int id : ids)
        SetDlgItemText(id, QString());
}

void CDetailDlg::ShowPersonCount() {
    g_nH1 = m_listPersons->GetItemCount();
    SetDlgItemText(idc::PersonCount, QStringLiteral("总行数：") + QString::number(g_nH1));
}

void CDetailDlg::OnReadPersons() {
    m_listPersons->DeleteAllItems();
    g_nRowNumber = 0;
    try {
        // The list is repainted once, when it is full.
        m_listPersons->SetRedraw(false);
        if (!m_pRsDetailed->BOF()) {
            for (m_pRsDetailed->MoveFirst(); !m_pRsDetailed->IsEOF(); m_pRsDetailed->MoveNext()) {
                const PersonRow row = PersonRow::read(*m_pRsDetailed);
                if (row.owned)
                    listPerson(m_listPersons, row);
            }
        }
        m_listPersons->SetRedraw(true);
    } catch (const ComError& e) {
        m_listPersons->SetRedraw(true);
        ui::AfxMessageBox(e.message());
        return;
    }
    g_strProjectName.clear();
    ShowPersonCount();
}

void CDetailDlg::OnQuery() {
    EmptyEdits({idc::Number, idc::Name, idc::Title, idc::Content, idc::StrengthContent,
                idc::StrengthScore, idc::WeaknessContent, idc::WeaknessScore});
    ResetDetailArea();
    UpdateData(true);
    for (ui::ListView* list : {m_listPersons, m_listBasicInfo, m_listStrengths, m_listWeaknesses})
        list->DeleteAllItems();
    g_nRowNumber = 0;
    try {
        if (m_pRsDetailed->BOF()) {
            ui::AfxMessageBox(QStringLiteral("注意：列表内数据为空！"));
            ShowPersonCount();
            return;
        }
        m_listPersons->SetRedraw(false);
        for (m_pRsDetailed->MoveFirst(); !m_pRsDetailed->IsEOF(); m_pRsDetailed->MoveNext()) {
            const PersonRow row = PersonRow::read(*m_pRsDetailed);
            if (row.owned && (m_strQuery.isEmpty() || row.searchText().contains(m_strQuery)))
                listPerson(m_listPersons, row);
        }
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
    if (m_strNumber.isEmpty() || m_strName.isEmpty()) {
        ui::AfxMessageBox(QStringLiteral("编号与名称信息不能为空!"));
        SetFocusTo(idc::Number);
        return;
    }
    for (int row = 0; row < m_listPersons->GetItemCount(); ++row) {
        if (m_listPersons->GetItemText(row, 1) == m_strNumber) {
            ui::AfxMessageBox(QStringLiteral("注意：已存在此项名称，请输入新值！谢谢！"));
            return;
        }
    }
    try {
        m_pRsDetailed->AddNew();
        m_pRsDetailed->PutCollect(QString::fromLatin1(col::project_name), m_strNumber);
        m_pRsDetailed->PutCollect(QString::fromLatin1(col::project_content), m_strName);
        m_pRsDetailed->PutCollect(QString::fromLatin1(col::project_pinyin),
                                  GetPinyinInitials(m_strName));
        m_pRsDetailed->PutCollect(QString::fromLatin1(col::user_name), g_strUserName);
        m_pRsDetailed->Update();
        ui::AfxMessageBox(QStringLiteral("登记成功!"));
        OnReadPersons();
        OnReplacePlaceholders();
        EmptyEdits({idc::Number, idc::Name});
    } catch (const ComError& e) {
        ui::AfxMessageBox(e.message());
    }
    ResetDetailArea();
    for (ui::ListView* list : {m_listBasicInfo, m_listStrengths, m_listWeaknesses})
        list->DeleteAllItems();
}

void CDetailDlg::OnClickPersonList() {
    const int row = m_listPersons->GetFirstSelectedItem();
    if (row < 0)
        return;
    const QString number = m_listPersons->GetItemText(row, 1);
    const QString name = m_listPersons->GetItemText(row, 2);
    g_strProjectName = number;
    if (number.isEmpty())
        return;
    SetDlgItemText(idc::Number, number);
    SetDlgItemText(idc::Name, name);
    SetGroupCaptions(name);
    for (int id : {idc::Formula, idc::Compute, idc::Export})
        EnableItem(id, true);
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

void CDetailDlg::SetGroupCaptions(const QString& name) {
    SetDlgItemText(idc::BasicInfoGroup, name + g_strContentOf1);
    SetDlgItemText(idc::StrengthsGroup, name + g_strContentOf2);
    SetDlgItemText(idc::WeaknessesGroup, name + g_strContentOf3);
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
    if (m_strNumber.isEmpty() || m_strName.isEmpty()) {
        ui::AfxMessageBox(QStringLiteral("编号和名称信息没有设置!"));
        return;
    }
    try {
        if (m_pRsDetailed->BOF()) {
            ui::AfxMessageBox(QStringLiteral("列表内数据为空"));
            return;
        }
        // A person's number cannot change, and without a selected person nothing is modified.
        if (g_strProjectName != m_strNumber) {
            SetDlgItemText(idc::Number, g_strProjectName);
            return;
        }
        if (!findPerson(*m_pRsDetailed, g_strProjectName))
            return;
        m_pRsDetailed->PutCollect(QString::fromLatin1(col::project_content), m_strName);
        m_pRsDetailed->PutCollect(QString::fromLatin1(col::project_pinyin),
                                  GetPinyinInitials(m_strName));
        m_pRsDetailed->Update();
        OnReadPersons();
        EmptyEdits({idc::Number, idc::Name});
        SetGroupCaptions(m_strName);
    } catch (const ComError& e) {
        ui::AfxMessageBox(e.message());
    }
}

void CDetailDlg::OnDblClickPersonList() {
    const int row = m_listPersons->GetFirstSelectedItem();
    if (IsDlgButtonChecked(idc::HideInput) || row < 0)
        return;
    if (g_strUserName.isEmpty() || g_strProjectName.isEmpty())
        return;
    if (ui::MessageBox(this, QStringLiteral("是否确认删除？"), QStringLiteral("温馨提示!"),
                       ui::MB_YESNO, ui::NoIcon) != ui::IDYES)
        return;
    try {
        if (findPerson(*m_pRsDetailed, m_listPersons->GetItemText(row, 1))) {
            m_pRsDetailed->Delete();
            m_pRsDetailed->Update();
        }
    } catch (const ComError& e) {
        ui::AfxMessageBox(e.message());
        return;
    }
    for (ui::ListView* list : {m_listPersons, m_listBasicInfo, m_listStrengths, m_listWeaknesses})
        list->DeleteAllItems();
    EmptyEdits({idc::Number, idc::Name});
    ResetDetailArea();
    // The refresh still sees the deleted person's counts; the read then ends the selection.
    OnReplacePlaceholders();
    OnReadPersons();
}
