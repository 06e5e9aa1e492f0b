// The strengths and the weaknesses of the selected person: entries of a content and an integer
// score, with the number of entries and the total of their scores. Both lists run the same code
// on their own controls, variables and marker.
#include "data/schema.h"
#include "ui/message_box.h"
#include "workspace/detail_dialog.h"
#include <limits>

// One scored list: its controls, variables, rows, count and total.
struct CDetailDlg::ScoredList {
    // Pointers to members, since the two descriptions are static and belong to no dialog; each
    // method applies them to its own dialog, as in (this->*s.list)() and m_vars.*s.count.
    ui::ListView* (CDetailDlg::*list)() const;
    int listId;
    int contentEdit;
    int scoreEdit;
    QString DetailVariables::*content;
    QString DetailVariables::*score;
    const EntryColumns& columns; // the list's rows, marked as its own by Good_or_bad
    std::int32_t DetailVariables::*count;
    // 64 bits wide, while EnteredScore holds one entered score to 32, so a sum of many large
    // scores still fits.
    std::int64_t DetailVariables::*total;
    int countStatic;

    // Declared here and defined below, because the type is still incomplete inside its own body.
    // The initializers there must name the members in the order of their declaration.
    static const ScoredList strengths;
    static const ScoredList weaknesses;
};

const CDetailDlg::ScoredList CDetailDlg::ScoredList::strengths{
    .list = &CDetailDlg::strengthList,
    .listId = idc::StrengthList,
    .contentEdit = idc::StrengthContent,
    .scoreEdit = idc::StrengthScore,
    .content = &DetailVariables::m_strStrengthContent,
    .score = &DetailVariables::m_strStrengthScore,
    .columns = kStrengthEntries,
    .count = &DetailVariables::nH3,
    .total = &DetailVariables::nF1,
    .countStatic = idc::StrengthCount};
// What the weaknesses list runs with in place of the strengths list's controls and variables.
const CDetailDlg::ScoredList CDetailDlg::ScoredList::weaknesses{
    .list = &CDetailDlg::weaknessList,
    .listId = idc::WeaknessList,
    .contentEdit = idc::WeaknessContent,
    .scoreEdit = idc::WeaknessScore,
    .content = &DetailVariables::m_strWeaknessContent,
    .score = &DetailVariables::m_strWeaknessScore,
    .columns = kWeaknessEntries,
    .count = &DetailVariables::nH4,
    .total = &DetailVariables::nF2,
    .countStatic = idc::WeaknessCount};

namespace {
namespace col = schema::score;

// A minus sign is not kept, so a score typed into the edit cannot be negative, though ScoreValue
// accepts a sign.
bool isScoreCharacter(QChar c) {
    return (c >= u'0' && c <= u'9') || c == u'.';
}

// A sum that stays at the nearest limit instead of wrapping around.
qint64 addScore(qint64 total, qint64 score) {
    qint64 sum = 0;
    if (!__builtin_add_overflow(total, score, &sum))
        return sum;
    // Two numbers overflow only when both have the same sign, so the sign of the score alone tells
    // which limit was passed.
    return score < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
}
} // namespace

// This handler and those after it only choose the list's description; the shared methods further
// down do the work.
void CDetailDlg::OnReadStrengths() {
    ReadScored(ScoredList::strengths);
}
void CDetailDlg::OnAddStrength() {
    AddScored(ScoredList::strengths);
}
void CDetailDlg::OnChangeStrengthScore() {
    FilterScore(ScoredList::strengths);
}
void CDetailDlg::OnModifyStrength() {
    ModifyScored(ScoredList::strengths);
}
void CDetailDlg::OnClickStrengthList() {
    ClickScored(ScoredList::strengths);
}
void CDetailDlg::OnDblClickStrengthList() {
    DblClickScored(ScoredList::strengths);
}
void CDetailDlg::OnReadWeaknesses() {
    ReadScored(ScoredList::weaknesses);
}
void CDetailDlg::OnAddWeakness() {
    AddScored(ScoredList::weaknesses);
}
void CDetailDlg::OnChangeWeaknessScore() {
    FilterScore(ScoredList::weaknesses);
}
void CDetailDlg::OnModifyWeakness() {
    ModifyScored(ScoredList::weaknesses);
}
void CDetailDlg::OnClickWeaknessList() {
    ClickScored(ScoredList::weaknesses);
}
void CDetailDlg::OnDblClickWeaknessList() {
    DblClickScored(ScoredList::weaknesses);
}

// Fills the list from the table, then takes count and total from the rows now listed. The methods
// that change an entry call this after the write, so neither number is adjusted by hand anywhere.
// When the fill fails, the previous count, total and caption stay.
void CDetailDlg::ReadScored(const ScoredList& s) {
    ui::ListView* list = (this->*s.list)();
    try {
        FillList(list, *m_pRsScore, s.columns);
    } catch (const ComError& e) {
        ui::AfxMessageBox(e.message());
        return;
    }
    m_vars.*s.count = list->GetItemCount();
    // Summed afresh on each read; a row whose score text has no leading number adds 0.
    qint64 total = 0;
    for (int row = 0; row < list->GetItemCount(); ++row)
        total = addScore(total, ScoreValue(list->GetItemText(row, 2)));
    m_vars.*s.total = total;
    SetDlgItemText(s.countStatic, QStringLiteral("总行数：") + QString::number(m_vars.*s.count) +
                                      QStringLiteral("    总评分：") +
                                      QString::number(m_vars.*s.total));
}

// Drops what isScoreCharacter refuses and puts the caret back among the kept characters. With
// "1a2" and the caret behind the "a", the text becomes "12" and the caret goes from 2 to 1.
void CDetailDlg::FilterScore(const ScoredList& s) {
    ui::Edit* edit = this->edit(s.scoreEdit);
    const QString text = edit->GetWindowText();
    QString kept;
    int caret = edit->cursorPosition();
    // The edit still holds the unfiltered text here, so its cursor position can be compared with
    // i; only characters dropped before the caret shift it.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isScoreCharacter(text[i]))
            kept += text[i];
        else if (i < edit->cursorPosition())
            --caret;
    }
    // Text that needs no filtering is not written back. This also ends the matter if the write
    // below calls the change handler again.
    if (kept == text)
        return;
    SetDlgItemText(s.scoreEdit, kept);
    edit->setCursorPosition(caret); // typing on in the middle goes on where it was
}

// Reads the variable, not the edit, so the caller must have run UpdateData(true) first. A score
// such as 3000000000 does not fit 32 bits: the user is told, and the empty result makes the caller
// stop before it writes.
std::optional<qint32> CDetailDlg::EnteredScore(const ScoredList& s) {
    const qint64 score = ScoreValue(m_vars.*s.score);
    if (score < std::numeric_limits<qint32>::min() || score > std::numeric_limits<qint32>::max()) {
        ui::AfxMessageBox(QStringLiteral("注意：评分数值过大，请输入不超过2147483647的评分！"));
        return std::nullopt;
    }
    return static_cast<qint32>(score);
}

void CDetailDlg::AddScored(const ScoredList& s) {
    UpdateData(true);
    const QString& content = m_vars.*s.content;
    if (content.isEmpty() || (m_vars.*s.score).isEmpty()) {
        ui::AfxMessageBox(QStringLiteral("评分和内容信息不能为空!"));
        SetFocusTo(s.contentEdit);
        return;
    }
    // Without a selected person the entry would be stored under an empty project_name.
    if (m_vars.strProjectName.isEmpty())
        return;
    const std::optional<qint32> score = EnteredScore(s);
    if (!score)
        return;
    ui::ListView* list = (this->*s.list)();
    // Only the rows of this list are compared, so the same content may stand in the other list or
    // with another person.
    for (int row = 0; row < list->GetItemCount(); ++row) {
        if (list->GetItemText(row, 1) == content) {
            ui::AfxMessageBox(QStringLiteral("注意：已存在此项名称，请输入新值！谢谢！"));
            return;
        }
    }
    try {
        m_pRsScore->AddNew();
        m_pRsScore->PutCollect(schema::name(col::Character_Content), content);
        m_pRsScore->PutCollect(schema::name(col::Character_Score), *score);
        m_pRsScore->PutCollect(schema::name(col::user_name), m_session.strUserName);
        m_pRsScore->PutCollect(schema::name(col::project_name), m_vars.strProjectName);
        // The marker is what assigns the row to this list and not to the other one, as both share
        // the table.
        m_pRsScore->PutCollect(schema::name(col::Good_or_bad), s.columns.marker);
        m_pRsScore->Update();
    } catch (const ComError& e) {
        ui::AfxMessageBox(e.message());
        return;
    }
    ui::AfxMessageBox(QStringLiteral("添加成功!"));
    // Read before the placeholders are refreshed, so that the count and total are already the new
    // ones.
    ReadScored(s);
    OnReplacePlaceholders();
    EmptyEdits({s.contentEdit, s.scoreEdit});
}

void CDetailDlg::ClickScored(const ScoredList& s) {
    ui::ListView* list = (this->*s.list)();
    const int row = list->GetFirstSelectedItem();
    if (row < 0)
        return;
    // Column 4 holds the entry's key. It is remembered together with the list and the person, and
    // ModifyScored finds the row by it later.
    m_picked.remember(s.listId, m_vars.strProjectName, list->GetItemText(row, 4));
    SetDlgItemText(s.contentEdit, list->GetItemText(row, 1));
    SetDlgItemText(s.scoreEdit, list->GetItemText(row, 2));
}

// Changes the entry picked by ClickScored: the input is checked first, then the pick, and only
// then is the recordset moved to the row and written.
void CDetailDlg::ModifyScored(const ScoredList& s) {
    UpdateData(true);
    if (m_vars.strProjectName.isEmpty())
        return;
    const QString& content = m_vars.*s.content;
    if (content.isEmpty() || (m_vars.*s.score).isEmpty()) {
        ui::AfxMessageBox(QStringLiteral("评分和内容信息不能为空!"));
        return;
    }
    const std::optional<qint32> score = EnteredScore(s);
    if (!score)
        return;
    const QString key = m_picked.key();
    try {
        if (m_pRsScore->BOF()) {
            ui::AfxMessageBox(QStringLiteral("表内数据为空"));
            return;
        }
        if (PickedRow((this->*s.list)(), s.listId) < 0)
            return;
        // A content that any row of the table holds, of any user, person or list, is kept out:
        // the rows holding it are read wherever they are, and no other row is.
        const int contentColumn = m_pRsScore->FieldIndex(schema::name(col::Character_Content));
        // The picked entry's own row counts too, so an unchanged content is also held. Then only
        // the score is written, which is how a score is changed alone.
        const bool held = !m_pRsScore->PositionsOf(contentColumn, Utf8Text(content)).empty();
        // The writes below go to the row where this leaves the recordset, so nothing may move it
        // in between.
        if (!MoveToKey(*m_pRsScore, s.columns, m_session.strUserName, m_vars.strProjectName, key)) {
            AskToPickFirst(); // listed, but gone from the table
            return;
        }
        if (!held)
            m_pRsScore->PutCollect(schema::name(col::Character_Content), content);
        m_pRsScore->PutCollect(schema::name(col::Character_Score), *score);
        m_pRsScore->Update();
    } catch (const ComError& e) {
        ui::AfxMessageBox(e.message());
        return;
    }
    ReadScored(s);
    OnReplacePlaceholders();
    EmptyEdits({s.contentEdit, s.scoreEdit});
}

// Deletes the picked entry unless the hide-input box is checked. When nothing was deleted, the
// list and the edits stay as they are.
void CDetailDlg::DblClickScored(const ScoredList& s) {
    ui::ListView* list = (this->*s.list)();
    if (IsDlgButtonChecked(idc::HideInput) || list->GetFirstSelectedItem() < 0)
        return;
    if (!DeletePickedEntry(list, s.listId, m_pRsScore, s.columns))
        return;
    ReadScored(s);
    OnReplacePlaceholders();
    EmptyEdits({s.contentEdit, s.scoreEdit});
}

// Reads a leading integer: blanks, one sign, then digits up to the first other character. " -12x"
// gives -12, "7.5" gives 7 and an empty text gives 0.
qint64 CDetailDlg::ScoreValue(QStringView text) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    constexpr qint64 limit = std::numeric_limits<qint64>::max();
    qint64 value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const int digit = text[i].unicode() - u'0';
        // Tested before multiplying, so the product cannot overflow. 922337203685477580 followed
        // by 7 gives exactly the limit; followed by 8 it is held at the limit, where further
        // digits leave it.
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    // The value is at most the positive limit, so negating it cannot overflow.
    return negative ? -value : value;
}
