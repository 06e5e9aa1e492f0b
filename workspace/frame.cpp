// The workspace's frame: message map, start, keyboard rules, colours, clock, the double-click on
// the background, the help cursor and the ways the dialog ends.
#include "data/schema.h"
#include "res/resources.h"
#include "ui/message_box.h"
#include "ui/platform.h"
#include "workspace/detail_dialog.h"
#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>

namespace {
// Passed to SetTimer when the dialog starts, compared in OnTimer and passed to KillTimer in
// OnCancel, so all three must use the same id. A further timer needs a different number.
constexpr int kClockTimer = 1;

// One list column. The heading is UTF-8 in the source and is decoded by insertColumns. A width of
// 0 keeps a column out of sight while its text can still be read by index.
struct ColumnSpec {
    const char* heading;
    int width;
};
// A column's place in the table is its index, and other code reads cells by that number:
// ExportText takes the number from column 1 and the name from column 2. Reordering the entries
// breaks such reads.
constexpr ColumnSpec kPersonColumns[] = {
    {"序号", 42}, {"编号", 105}, {"姓名/名称", 210}, {"拼音", 105}, {"隐藏1", 0}};
// The three zero-width columns carry values for the code, not the user. Column 5, the last, is the
// one the export compares with the person's number to pick that person's rows.
constexpr ColumnSpec kBasicInfoColumns[] = {{"序号", 40}, {"标题", 70}, {"内容", 350},
                                            {"隐藏1", 0}, {"隐藏2", 0}, {"隐藏3", 0}};
// Shared by the strengths and the weaknesses. It has the same six positions as the basic
// information, so one routine can export all three lists from columns 1, 2 and 5.
constexpr ColumnSpec kScoredColumns[] = {{"序号", 40}, {"内容", 70}, {"评分", 70},
                                         {"隐藏1", 0}, {"隐藏2", 0}, {"隐藏3", 0}};

// N is deduced from the array, so adding an entry to a table adds a column without a count to keep
// in step.
template <size_t N> void insertColumns(ui::ListView* list, const ColumnSpec (&columns)[N]) {
    for (size_t i = 0; i < N; ++i)
        list->InsertColumn(static_cast<int>(i), QString::fromUtf8(columns[i].heading),
                           columns[i].width);
}

// Opens the recordsets together (on a server their first reads take one round trip); each one's
// failure is shown on its own.
void openRecordsets(std::initializer_list<std::pair<RecordsetPtr*, const char*>> recordsets,
                    const ConnectionPtr& connection) {
    std::vector<Recordset::Opening> openings;
    for (const auto& [rs, sql] : recordsets) {
        // The instance is created first, because the pointer taken from it on the next line must
        // be that of the new recordset.
        rs->CreateInstance();
        openings.push_back({rs->get(), QString::fromLatin1(sql)});
    }
    // Failures come in two ways: one that belongs to a single recordset is returned in its place,
    // while one thrown ends the whole opening. Both are shown here and neither is passed on, so
    // the caller carries on with its start.
    try {
        for (const std::optional<ComError>& failure :
             Recordset::OpenTogether(openings, *connection))
            if (failure)
                ui::AfxMessageBox(failure->message());
    } catch (const ComError& e) {
        ui::AfxMessageBox(e.message());
    }
}
} // namespace

// The session is held by reference and must outlive the dialog. The handlers are only registered
// here; the lists get their columns and rows later, in OnInitDialog.
CDetailDlg::CDetailDlg(NotebookSession& session, QWidget* parent)
    : ui::Dialog(res::dialog(res::IDD_WORKSPACE), parent), m_session(session) {
    m_listPersons = listView(idc::PersonList);
    m_listBasicInfo = listView(idc::BasicInfoList);
    m_listStrengths = listView(idc::StrengthList);
    m_listWeaknesses = listView(idc::WeaknessList);

    using ui::Event;
    on(Event::Clicked, idc::RunQuery, [this] { OnQuery(); });
    on(Event::Clicked, idc::ReadPersons, [this] { OnReadPersons(); });
    on(Event::Clicked, idc::AddPerson, [this] { OnAddPerson(); });
    on(Event::NmClick, idc::PersonList, [this] { OnClickPersonList(); });
    on(Event::Clicked, idc::ModifyPerson, [this] { OnModifyPerson(); });
    on(Event::NmDblClk, idc::PersonList, [this] { OnDblClickPersonList(); });
    on(Event::NmRClick, idc::PersonList, [this] { OnRClickPersonList(); });
    on(Event::Clicked, idc::ReadBasicInfo, [this] { OnReadBasicInfo(); });
    on(Event::Clicked, idc::AddBasicInfo, [this] { OnAddBasicInfo(); });
    on(Event::Clicked, idc::ModifyBasicInfo, [this] { OnModifyBasicInfo(); });
    on(Event::NmClick, idc::BasicInfoList, [this] { OnClickBasicInfoList(); });
    on(Event::NmRDblClk, idc::BasicInfoList, [this] { OnRDblClickBasicInfoList(); });
    on(Event::NmDblClk, idc::BasicInfoList, [this] { OnDblClickBasicInfoList(); });
    on(Event::Clicked, idc::ReadStrengths, [this] { OnReadStrengths(); });
    on(Event::Clicked, idc::AddStrength, [this] { OnAddStrength(); });
    on(Event::Change, idc::StrengthScore, [this] { OnChangeStrengthScore(); });
    on(Event::Clicked, idc::ModifyStrength, [this] { OnModifyStrength(); });
    on(Event::NmClick, idc::StrengthList, [this] { OnClickStrengthList(); });
    on(Event::NmDblClk, idc::StrengthList, [this] { OnDblClickStrengthList(); });
    on(Event::Clicked, idc::ReadWeaknesses, [this] { OnReadWeaknesses(); });
    on(Event::Clicked, idc::AddWeakness, [this] { OnAddWeakness(); });
    on(Event::Change, idc::WeaknessScore, [this] { OnChangeWeaknessScore(); });
    on(Event::Clicked, idc::ModifyWeakness, [this] { OnModifyWeakness(); });
    on(Event::NmClick, idc::WeaknessList, [this] { OnClickWeaknessList(); });
    on(Event::NmDblClk, idc::WeaknessList, [this] { OnDblClickWeaknessList(); });
    on(Event::Clicked, idc::HideInput, [this] { OnCheckHideInput(); });
    on(Event::Clicked, idc::ReadParameters, [this] { OnReadParameters(); });
    // Change is also raised when the program sets the text, so OnChangeFormula must cope with
    // being entered from its own SetDlgItemText call.
    on(Event::Change, idc::Formula, [this] { OnChangeFormula(); });
    on(Event::Clicked, idc::Compute, [this] { OnCompute(); });
    on(Event::Clicked, idc::ShowPercentage, [this] { OnCheckPercentage(); });
    on(Event::Clicked, idc::ReplacePlaceholders, [this] { OnReplacePlaceholders(); });
    on(Event::Clicked, idc::Export, [this] { OnExport(); });
    on(Event::Clicked, idc::Exit, [this] { OnExit(); });
    on(Event::Clicked, idc::ImportRoster, [this] { OnImportRoster(); });
    on(Event::Clicked, idc::Overview, [this] { OnOverview(); });
    on(Event::Clicked, idc::DeleteOrphanScores, [this] { OnDeleteOrphanScores(); });
    on(Event::Clicked, idc::DeleteOrphanContents, [this] { OnDeleteOrphanContents(); });

    const QColor red(255, 0, 0), green(0, 139, 0);
    for (int id :
         {idc::PersonHint, idc::PersonTag, idc::BasicInfoTag, idc::StrengthTag, idc::WeaknessTag})
        SetTextColor(id, red);
    for (int id : {idc::PersonCount, idc::FormulaDisplay})
        SetTextColor(id, green);
}

// Ties each edit to its variable for both directions of UpdateData: true reads the controls, false
// writes them. A handler that ends with UpdateData(false) has to start with UpdateData(true), or
// text typed since the last read is overwritten with older values.
void CDetailDlg::DoDataExchange(ui::DataExchange& dx) {
    dx.text(idc::Number, m_vars.m_strNumber);
    dx.text(idc::Name, m_vars.m_strName);
    dx.text(idc::Title, m_vars.m_strTitle);
    dx.text(idc::Content, m_vars.m_strContent);
    dx.text(idc::StrengthContent, m_vars.m_strStrengthContent);
    dx.text(idc::StrengthScore, m_vars.m_strStrengthScore);
    dx.text(idc::WeaknessContent, m_vars.m_strWeaknessContent);
    dx.text(idc::WeaknessScore, m_vars.m_strWeaknessScore);
    dx.text(idc::Query, m_vars.m_strQuery);
    dx.text(idc::Clock, m_vars.m_strClock);
}

// The order matters: recordsets are opened and columns inserted before OnReadPersons fills the
// person list, and OnReadParameters then sets captions, layout and results with the lists in
// place.
bool CDetailDlg::OnInitDialog() {
    ui::Dialog::OnInitDialog();
    // Kept above other windows from the start; OnExport turns this off before it opens the text
    // editor.
    SetTopmost(true);
    SetWindowText(m_session.parameters.strProgramName);

    // Entries whose person is gone are removed before anything is read.
    DeleteOrphanEntries();

    // Each recordset reads its first rows now and the logged-in user's as the lists visit them.
    openRecordsets({{&m_pRsDetailed, schema::kSelectDetailed},
                    {&m_pRsContent, schema::kSelectContent},
                    {&m_pRsScore, schema::kSelectScore},
                    {&m_pRsParameter, schema::kSelectParameters}},
                   m_session.m_pConnection);

    for (ui::ListView* list : {m_listPersons, m_listBasicInfo, m_listStrengths, m_listWeaknesses})
        list->SetFullRowSelect(true);
    insertColumns(m_listPersons, kPersonColumns);
    insertColumns(m_listBasicInfo, kBasicInfoColumns);
    insertColumns(m_listStrengths, kScoredColumns);
    insertColumns(m_listWeaknesses, kScoredColumns);

    SetDlgItemText(idc::PersonCount, QStringLiteral("总行数：0"));
    ShowNoEntries();

    OnReadPersons();

    // These controls are hidden, not removed, since some still do work: OnReplacePlaceholders
    // writes the substituted formula into PlainFormula and OnCompute reads it from there.
    for (int id : {idc::ReadPersons, idc::ReadBasicInfo, idc::ReadStrengths, idc::ReadWeaknesses,
                   idc::ReadParameters, idc::Cancel, idc::PlainFormula, idc::ReplacePlaceholders,
                   idc::DeleteOrphanScores, idc::DeleteOrphanContents})
        ShowItem(id, false);

    OnReadParameters();
    SetTimer(kClockTimer, 1000);
    SetFocusTo(idc::Query);
    // By the Windows dialog convention, false says that the focus has already been set, here to
    // the query edit.
    return false;
}

bool CDetailDlg::PreTranslateMessage(ui::Message& msg) {
    // Enter in an edit moves to the next edit of the child order, visible or not; after the last
    // one it takes the dialog's own course (the OK command).
    if (msg.type == ui::Message::KeyDown && msg.key == Qt::Key_Return &&
        msg.targetKind == ui::Kind::Edit) {
        if (FocusNextEdit(msg.target))
            return true;
    } else if (msg.type == ui::Message::LButtonDblClk && msg.targetId == idc::RunQuery) {
        OnQuery(); // and the button sees the double-click too
    } else if (msg.type == ui::Message::KeyDown && msg.key == Qt::Key_Escape) {
        // Escape is swallowed here. Passed on, it would by dialog convention cancel the dialog,
        // and OnCancel ends the process.
        return true;
    }
    return ui::Dialog::PreTranslateMessage(msg);
}

QString CDetailDlg::ClockText(const QDateTime& now) {
    static const char* const kWeekdays[] = {"日", "一", "二", "三", "四", "五", "六"};
    const QDate date = now.date();
    const QTime time = now.time();
    // Sunday becomes 7 % 7 = 0, the first name in the table; Monday stays 1 and Saturday 6.
    const int weekday = date.dayOfWeek() % 7; // Qt counts Monday 1 .. Sunday 7
    // Each arg fills the lowest-numbered marker left, so the calls must follow the marker order;
    // the two-string call fills %4 and %5 together. Hours, minutes and seconds are split into
    // digits to keep leading zeros: 9:05:30 gives 0 9, 0 5, 3 0 and reads 09:05:30. Month and day
    // are not padded.
    return QStringLiteral("今天是%1年%2月%3日 星期%4  %5现在时间是%6%7:%8%9:%10%11")
        .arg(date.year())
        .arg(date.month())
        .arg(date.day())
        .arg(QString::fromUtf8(kWeekdays[weekday]), QStringLiteral("\r\n    "))
        .arg(time.hour() / 10)
        .arg(time.hour() % 10)
        .arg(time.minute() / 10)
        .arg(time.minute() % 10)
        .arg(time.second() / 10)
        .arg(time.second() % 10);
}

void CDetailDlg::OnTimer(int id) {
    if (id == kClockTimer) {
        // Reads the edits first, so that the write-back below returns what the user is typing at
        // this moment and changes only the clock.
        UpdateData(true);
        m_vars.m_strClock = ClockText(ui::CurrentLocalTime());
    }
    UpdateData(false);
    ui::Dialog::OnTimer(id);
}

QString CDetailDlg::MakerWebPage() {
    const QString configured = QStringLiteral(TANDEMRY_WEB_PAGE);
    if (!configured.isEmpty())
        return configured;
    // The program's own documentation: installed beside it, else the checkout it was built from.
    const QString installed =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../" TANDEMRY_INSTALLED_README);
    const QString page =
        QFileInfo::exists(installed) ? installed : QStringLiteral(TANDEMRY_SOURCE_README);
    // Made a file URL so that the caller can hand either kind of result to OpenUrl.
    return QUrl::fromLocalFile(page).toString();
}

void CDetailDlg::OnLButtonDblClk(QPoint clientPos) {
    ui::OpenUrl(MakerWebPage());
    ui::Dialog::OnLButtonDblClk(clientPos);
}

void CDetailDlg::OnMouseMove(QPoint clientPos) {
    // Chosen anew on every move, so the arrow comes back as soon as the pointer leaves the icon.
    SetClassCursor(ItemRect(idc::HelpIcon).contains(clientPos) ? Qt::WhatsThisCursor
                                                               : Qt::ArrowCursor);
    ui::Dialog::OnMouseMove(clientPos);
}

void CDetailDlg::OnExit() {
    OnCancel();
}

void CDetailDlg::OnClose() {
    OnCancel();
}

// Every way of closing the workspace ends the process: the login never gets control back.
void CDetailDlg::OnCancel() {
    // Nothing is stored on the way out: the formula and the two check boxes are written to the
    // database by their own handlers when they change.
    KillTimer(kClockTimer);
    ui::TerminateProcess();
}

// Returns the captions and the formula to the session's parameters and locks formula, computation
// and export, as fits a state with no person selected. Clearing the lists and edits is left to the
// callers.
void CDetailDlg::ResetDetailArea() {
    SetDlgItemText(idc::BasicInfoGroup, m_session.parameters.strContentOf1);
    SetDlgItemText(idc::StrengthsGroup, m_session.parameters.strContentOf2);
    SetDlgItemText(idc::WeaknessesGroup, m_session.parameters.strContentOf3);
    SetDlgItemText(idc::Formula, m_session.parameters.strFormula);
    for (int id : {idc::Formula, idc::Compute, idc::Export})
        EnableItem(id, false);
}

// Emptying a score edit can raise its Change handler. The formula edit does not belong among the
// ids: OnChangeFormula answers an empty text with a message and puts the formula in force back.
void CDetailDlg::EmptyEdits(std::initializer_list<int> ids) {
    for (int id : ids)
        SetDlgItemText(id, QString());
}
