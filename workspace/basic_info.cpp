// The basic information of the selected person: entries of a title and a content, listed, added,
// picked by a click, changed, and deleted by a double-click.
#include "data/schema.h"
#include "ui/message_box.h"
#include "workspace/detail_dialog.h"

namespace {
namespace col = schema::content;

// The row a right double-click was made on, -1 for the empty part: a right press on a row makes
// it the current row (selecting it unless it already was), one on the empty part clears the
// selection.
int rightClickedRow(const ui::ListView* list) {
    if (list->GetFirstSelectedItem() < 0)
        return -1;
    return list->indexOfTopLevelItem(list->currentItem());
}
} // namespace

void CDetailDlg::OnReadBasicInfo() {
    try {
        FillList(m_listBasicInfo, *m_pRsContent, kBasicInfoEntries);
        m_vars.nH2 = m_listBasicInfo->GetItemCount();
        SetDlgItemText(idc::BasicInfoCount,
                       QStringLiteral("总行数：") + QString::number(m_vars.nH2));
    } catch (const ComError& e) {
        ui::AfxMessageBox(e.message());
    }
}

void CDetailDlg::OnAddBasicInfo() {
    UpdateData(true);
    if (m_vars.m_strTitle.isEmpty() || m_vars.m_strContent.isEmpty()) {
        ui::AfxMessageBox(QStringLiteral("标题和内容信息不能为空!"));
        SetFocusTo(idc::Title);
        return;
    }
    if (m_vars.strProjectName.isEmpty())
        return;
    for (int row = 0; row < m_listBasicInfo->GetItemCount(); ++row) {
        if (m_listBasicInfo->GetItemText(row, 1) == m_vars.m_strTitle) {
            ui::AfxMessageBox(QStringLiteral("注意：已存在此项名称，请输入新值！谢谢！"));
            return;
        }
    }
    try {
        m_pRsContent->AddNew();
        m_pRsContent->PutCollect(schema::name(col::auto_title), m_vars.m_strTitle);
        m_pRsContent->PutCollect(schema::name(col::auto_content), m_vars.m_strContent);
        m_pRsContent->PutCollect(schema::name(col::user_name), m_session.strUserName);
        m_pRsContent->PutCollect(schema::name(col::project_name), m_vars.strProjectName);
        m_pRsContent->Update();
    } catch (const ComError& e) {
        ui::AfxMessageBox(e.message());
        return;
    }
    ui::AfxMessageBox(QStringLiteral("添加成功!"));
    OnReadBasicInfo();
    OnReplacePlaceholders();
    EmptyEdits({idc::Title, idc::Content});
}

void CDetailDlg::OnClickBasicInfoList() {
    const int row = m_listBasicInfo->GetFirstSelectedItem();
    if (row < 0)
        return;
    m_picked.remember(idc::BasicInfoList, m_vars.strProjectName,
                      m_listBasicInfo->GetItemText(row, 4));
    SetDlgItemText(idc::Title, m_listBasicInfo->GetItemText(row, 1));
    SetDlgItemText(idc::Content, m_listBasicInfo->GetItemText(row, 2));
}

void CDetailDlg::OnModifyBasicInfo() {
    UpdateData(true);
    if (m_vars.strProjectName.isEmpty())
        return;
    if (m_vars.m_strTitle.isEmpty() || m_vars.m_strContent.isEmpty()) {
        ui::AfxMessageBox(QStringLiteral("标题和内容信息没有设置!"));
        return;
    }
    const QString key = m_picked.key();
    try {
        if (m_pRsContent->BOF()) {
            ui::AfxMessageBox(QStringLiteral("表内数据为空"));
            return;
        }
        if (PickedRow(m_listBasicInfo, idc::BasicInfoList) < 0)
            return;
        if (!MoveToKey(*m_pRsContent, kBasicInfoEntries, m_session.strUserName,
                       m_vars.strProjectName, key)) {
            AskToPickFirst(); // listed, but gone from the table
            return;
        }
        m_pRsContent->PutCollect(schema::name(col::auto_title), m_vars.m_strTitle);
        m_pRsContent->PutCollect(schema::name(col::auto_content), m_vars.m_strContent);
        m_pRsContent->Update();
    } catch (const ComError& e) {
        ui::AfxMessageBox(e.message());
        return;
    }
    OnReadBasicInfo();
    EmptyEdits({idc::Title, idc::Content});
}

void CDetailDlg::OnDeleteBasicInfo() {
    if (m_listBasicInfo->GetFirstSelectedItem() < 0)
        return;
    if (!DeletePickedEntry(m_listBasicInfo, idc::BasicInfoList, m_pRsContent, kBasicInfoEntries))
        return;
    OnReadBasicInfo();
    EmptyEdits({idc::Title, idc::Content});
}

void CDetailDlg::OnDblClickBasicInfoList() {
    if (IsDlgButtonChecked(idc::HideInput))
        return;
    OnDeleteBasicInfo();
    OnReplacePlaceholders();
}

void CDetailDlg::OnRDblClickBasicInfoList() {
    // Only the row under the pointer may go; the empty part picks nothing.
    const int row = rightClickedRow(m_listBasicInfo);
    if (row >= 0)
        m_picked.remember(idc::BasicInfoList, m_vars.strProjectName,
                          m_listBasicInfo->GetItemText(row, 4));
    else
        m_picked.forget();
    OnDeleteBasicInfo();
}
