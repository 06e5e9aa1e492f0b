// What the three detail lists (basic information, strengths, weaknesses) share: the picked entry,
// the emptying and the fill of a list and the delete of the picked entry.
#include "data/schema.h"
#include "ui/message_box.h"
#include "workspace/detail_dialog.h"

void CDetailDlg::PickedEntry::remember(int listId, const QString& person, const QString& keyText) {
    nDetailKey = keyText.toInt() - 1;
    m_listId = listId;
    m_person = person;
}

QString CDetailDlg::PickedEntry::key() const {
    return QString::number(qint64{nDetailKey} + 1);
}

QString CDetailDlg::RowNumberText(std::int32_t n) {
    QString text = QString::number(n);
    if (text.size() == 1)
        text.prepend(QLatin1Char('0'));
    return text;
}

int CDetailDlg::PickedRow(ui::ListView* list, int listId) {
    // The key alone may come from another list or person, or name a row that is gone.
    if (m_picked.madeIn(listId, m_vars.strProjectName)) {
        const QString key = m_picked.key();
        for (int row = 0; row < list->GetItemCount(); ++row) {
            if (list->GetItemText(row, 4) == key)
                return row;
        }
    }
    AskToPickFirst();
    return -1;
}

void CDetailDlg::AskToPickFirst() {
    ui::AfxMessageBox(QStringLiteral("注意：请先单击列表中要修改或删除的行！"));
}

bool CDetailDlg::ReadPersonEntries() {
    try {
        // The strengths' and the weaknesses' rows are those of one person in one table.
        ReadPersonEntriesAhead(
            {{m_pRsContent.get(), kBasicInfoEntries}, {m_pRsScore.get(), kStrengthEntries}},
            m_session.strUserName, m_vars.strProjectName, *m_session.m_pConnection);
    } catch (const ComError& e) {
        // Any other failure is the lists' own to report as they read.
        if (!Connection::IsConnectionFailure(e))
            return true;
        ui::AfxMessageBox(e.message());
        return false;
    }
    return true;
}

void CDetailDlg::ShowNoEntries() {
    EmptyDetailLists();
    m_vars.nH2 = m_vars.nH3 = m_vars.nH4 = 0;
    m_vars.nF1 = m_vars.nF2 = 0;
    SetDlgItemText(idc::BasicInfoCount, QStringLiteral("总行数：0"));
    SetDlgItemText(idc::StrengthCount, QStringLiteral("总行数：0    总评分：0"));
    SetDlgItemText(idc::WeaknessCount, QStringLiteral("总行数：0    总评分：0"));
}

void CDetailDlg::EmptyDetailLists() {
    for (ui::ListView* list : {m_listBasicInfo, m_listStrengths, m_listWeaknesses})
        list->DeleteAllItems();
    m_listsShowingEntries.clear();
}

void CDetailDlg::FillList(ui::ListView* list, Recordset& rs, const EntryColumns& columns) {
    list->DeleteAllItems();
    nRowNumber = 0;
    // A row picked for the person shown before must not count as picked when that person is
    // selected again: the user has not picked it since.
    m_picked.forgetUnlessFor(m_vars.strProjectName);
    m_listsShowingEntries.insert(list);
    if (rs.BOF())
        return;
    list->SetRedraw(false);
    try {
        VisitPersonEntries(rs, columns, m_session.strUserName, m_vars.strProjectName,
                           [&](const EntryRow& row) {
                               const int item = list->InsertItem(RowNumberText(++nRowNumber));
                               list->SetItemText(item, 1, row.first);
                               list->SetItemText(item, 2, row.second);
                               list->SetItemText(item, 3, m_session.strUserName);
                               list->SetItemText(item, 4, row.key);
                               list->SetItemText(item, 5, m_vars.strProjectName);
                           });
    } catch (...) {
        list->SetRedraw(true);
        throw;
    }
    list->SetRedraw(true);
}

bool CDetailDlg::DeletePickedEntry(ui::ListView* list, int listId, RecordsetPtr& rs,
                                   const EntryColumns& columns) {
    // Asking about a delete that cannot be done would mislead: the pick is checked first.
    const int row = PickedRow(list, listId);
    if (row < 0)
        return false;
    if (ui::MessageBox(this, QStringLiteral("是否确认删除？"), QStringLiteral("温馨提示!"),
                       ui::MB_YESNO, ui::NoIcon) != ui::IDYES)
        return false;
    const QString key = m_picked.key();
    // The row is the one listed: of the person it was listed for, which stays the selected person
    // unless a change of the person's name has ended the selection since.
    const QString person = list->GetItemText(row, 5);
    try {
        if (rs->BOF()) {
            ui::AfxMessageBox(QStringLiteral("表内数据为空"));
            return false;
        }
        if (!MoveToKey(*rs, columns, m_session.strUserName, person, key)) {
            AskToPickFirst(); // listed, but gone from the table
            return false;
        }
        rs->Delete();
        rs->Update();
    } catch (const ComError& e) {
        ui::AfxMessageBox(e.message());
        return false;
    }
    return true;
}
