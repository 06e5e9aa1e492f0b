// Removes the logged-in user's entries whose person is gone; the workspace runs it at each start.
#include "data/schema.h"
#include "ui/message_box.h"
#include "workspace/detail_dialog.h"

namespace {
// Runs the clean-ups for the logged-in user together (on a server in one round trip); each one's
// failure is shown on its own. A clean-up deletes by a condition, so running it twice does no
// harm: a connection lost on the way has them sent again, and the user hears only of a failure.
void executeForUser(std::initializer_list<const char*> cleanups, const NotebookSession& session) {
    std::vector<Connection::Statement> statements;
    for (const char* sql : cleanups)
        statements.push_back({QString::fromLatin1(sql), {session.strUserName}});
    try {
        for (const std::optional<ComError>& failure :
             session.m_pConnection->ExecuteTogether(statements, Connection::Repeat::WhenLost))
            if (failure)
                ui::AfxMessageBox(failure->message());
    } catch (const ComError& e) {
        ui::AfxMessageBox(e.message());
    }
}
} // namespace

void CDetailDlg::OnDeleteOrphanScores() {
    executeForUser({schema::kDeleteOrphanScores}, m_session);
}

void CDetailDlg::OnDeleteOrphanContents() {
    executeForUser({schema::kDeleteOrphanContents}, m_session);
}

void CDetailDlg::DeleteOrphanEntries() {
    executeForUser({schema::kDeleteOrphanScores, schema::kDeleteOrphanContents}, m_session);
}
