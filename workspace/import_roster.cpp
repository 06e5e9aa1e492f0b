// Bringing a roster in from a spreadsheet or a text file: its persons join the user's.
#include "roster/roster_dialog.h"
#include "ui/message_box.h"
#include "ui/platform.h"
#include "workspace/detail_dialog.h"
#include <QDir>

void CDetailDlg::OnImportRoster() {
    const std::optional<QString> path = ui::OpenFileDialog(
        this, QStringLiteral("名单文件 (*.xlsx *.xls *.csv *.txt)|*.xlsx;*.xls;*.csv;*.txt|"
                             "所有文件 (*)|*||"));
    if (!path)
        return;
    roster::Book book;
    try {
        book = roster::inspect(*path);
    } catch (const roster::ReadError& e) {
        ui::AfxMessageBox(QStringLiteral("无法读取名单文件“%1”。\n%2")
                              .arg(QDir::toNativeSeparators(*path), e.message));
        return;
    }
    CRosterDlg roster(m_session, *path, std::move(book), this);
    if (!roster.ReadSheet(0) || roster.exec() != QDialog::Accepted)
        return;
    // The new persons are listed with all the others and none is selected, as after adding one.
    try {
        for (const RecordsetPtr* rs : {&m_pRsDetailed, &m_pRsContent})
            (*rs)->Requery();
    } catch (const ComError& e) {
        ui::AfxMessageBox(e.message());
    }
    OnReadPersons();
    OnReplacePlaceholders();
    ResetDetailArea();
    EmptyDetailLists();
    ui::AfxMessageBox(QStringLiteral("导入完成：新增人员 %1 人、基本信息 %2 条；跳过 %3 行。")
                          .arg(roster.counts().persons)
                          .arg(roster.counts().entries)
                          .arg(roster.skippedRows()));
}
