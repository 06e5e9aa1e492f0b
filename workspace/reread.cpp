// After the connection to the notebook's server was lost and made again: what the screen shows
// is read again, since a write whose answer was lost may or may not have been stored.
#include "ui/message_box.h"
#include "workspace/detail_dialog.h"

void CDetailDlg::AfterUserAction() {
    // Not once the dialog has ended: its rows are no longer on screen.
    if (!isVisible() || !m_session.m_pConnection)
        return;
    const Connection::AfterReconnect after = m_session.m_pConnection->TakeReconnection();
    if (after == Connection::AfterReconnect::Nothing)
        return;
    RereadAfterReconnect();
    // A reconnection during the re-read is covered by it: what it read, it read on the new
    // connection. It is told, not read again.
    const Connection::AfterReconnect during = m_session.m_pConnection->TakeReconnection();
    if (after == Connection::AfterReconnect::TellAndReread ||
        during == Connection::AfterReconnect::TellAndReread)
        ui::AfxMessageBox(m_session.m_pConnection->ReconnectedNotice());
}

void CDetailDlg::RereadAfterReconnect() {
    try {
        for (const RecordsetPtr* rs : {&m_pRsDetailed, &m_pRsContent, &m_pRsScore})
            (*rs)->Requery();
        if (RelistPersons()) {
            // Only the lists that showed the person's entries: a query or the hide-input box
            // left the others empty, and a re-read does not fill them.
            if (m_listsShowingEntries.contains(m_listBasicInfo))
                OnReadBasicInfo();
            if (m_listsShowingEntries.contains(m_listStrengths))
                OnReadStrengths();
            if (m_listsShowingEntries.contains(m_listWeaknesses))
                OnReadWeaknesses();
        } else if (!m_vars.strProjectName.isEmpty()) {
            // The selected person is gone (a delete whose answer was lost went through).
            m_vars.strProjectName.clear();
            ShowNoEntries();
            EmptyEdits({idc::Number, idc::Name});
            ResetDetailArea();
        }
        OnReplacePlaceholders();
    } catch (const ComError& e) {
        ui::AfxMessageBox(e.message());
    }
}
