// The overview of all of the user's persons, opened beside the workspace.
#include "overview/overview_dialog.h"
#include "workspace/detail_dialog.h"

void CDetailDlg::OnOverview() {
    if (!m_overview)
        m_overview = new COverviewDlg(
            m_session, [this](const QString& number) { SelectPerson(number); }, this);
    // Scored as the workspace scores: its formula, its percentage setting, and narrowed by the
    // query its person list shows.
    if (!m_overview->Open(
            {GetDlgItemText(idc::Formula), IsDlgButtonChecked(idc::ShowPercentage), m_listedQuery}))
        return;
    m_overview->show();
    m_overview->raise();
    m_overview->activateWindow();
}
