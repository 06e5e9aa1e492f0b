// Removes the logged-in user's entries whose person is gone; the workspace runs it at each start.
#include "data/schema.h"
#include "ui/message_box.h"
#include "workspace/detail_dialog.h"

namespace {
void executeForUser(const char* sql, const NotebookSession& session) {
    try {
        session.m_pConnection->Execute(QString::fromLatin1(sql), {session.strUserName});
    } catch (const ComError& e) {
        ui::AfxMessageBox(e.message());
    }
}
} // namespace

void CDetailDlg::OnDeleteOrphanScores() {
    executeForUser(schema::kDeleteOrphanScores, m_session);
}

void CDetailDlg::OnDeleteOrphanContents() {
    executeForUser(schema::kDeleteOrphanContents, m_session);
}
