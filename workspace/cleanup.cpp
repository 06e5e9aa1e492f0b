// Removes the logged-in user's entries whose person is gone; the workspace runs it at each start.
#include "app/app.h"
#include "data/schema.h"
#include "login/parameters.h"
#include "ui/message_box.h"
#include "workspace/detail_dialog.h"

namespace {
void executeForUser(const char* sql) {
    try {
        theApp.m_pConnection->Execute(QString::fromLatin1(sql), {g_strUserName});
    } catch (const ComError& e) {
        ui::AfxMessageBox(e.message());
    }
}
} // namespace

void CDetailDlg::OnDeleteOrphanScores() {
    executeForUser(schema::kDeleteOrphanScores);
}

void CDetailDlg::OnDeleteOrphanContents() {
    executeForUser(schema::kDeleteOrphanContents);
}
