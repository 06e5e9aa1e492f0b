// The scoring formula: the display settings, the placeholders and the computation by the database.
#include "data/encoding.h"
#include "data/schema.h"
#include "evaluation/formula_check.h"
#include "evaluation/formula_value.h"
#include "ui/message_box.h"
#include "workspace/detail_dialog.h"
#include <cmath>

namespace {
constexpr int kPersonEntry[] = {idc::Number,       idc::Name,       idc::AddPerson,
                                idc::ModifyPerson, idc::PersonHint, idc::NumberLabel,
                                idc::NameLabel};
constexpr int kEntryLabels[] = {idc::TitleLabel,           idc::ContentLabel,
                                idc::StrengthContentLabel, idc::StrengthScoreLabel,
                                idc::WeaknessContentLabel, idc::WeaknessScoreLabel};
// The entry controls of the three detail lists.
constexpr int kEntryControls[] = {idc::Title,           idc::Content,         idc::AddBasicInfo,
                                  idc::ModifyBasicInfo, idc::StrengthContent, idc::StrengthScore,
                                  idc::AddStrength,     idc::ModifyStrength,  idc::WeaknessContent,
                                  idc::WeaknessScore,   idc::AddWeakness,     idc::ModifyWeakness};

struct ListPlace {
    int id;
    QRect hidden;
    QRect shown;
};
const ListPlace kListPlaces[] = {
    {idc::PersonList, QRect(6, 77, 610, 110), QRect(150, 75, 470, 110)},
    {idc::BasicInfoList, QRect(6, 210, 190, 220), QRect(6, 255, 190, 170)},
    {idc::StrengthList, QRect(215, 210, 190, 220), QRect(215, 255, 190, 170)},
    {idc::WeaknessList, QRect(425, 210, 190, 220), QRect(425, 255, 190, 170)},
};

const QString kNoScore = QStringLiteral("最终得分：无");
const QString kNoPercentage = QStringLiteral("百分比：无");

} // namespace

bool CDetailDlg::StoreSetting(const char* column, const QString& value) {
    try {
        // The row the settings were read from: the last one, where a notebook holds several.
        m_pRsParameter->MoveFirst();
        while (!m_pRsParameter->IsEOF())
            m_pRsParameter->MoveNext();
        m_pRsParameter->Move(-1);
        m_pRsParameter->PutCollect(schema::name(column), value);
        m_pRsParameter->Update();
        return true;
    } catch (const ComError& e) {
        ui::AfxMessageBox(e.message());
        return false;
    }
}

void CDetailDlg::ApplyLayout(bool hidden) {
    for (int id : kPersonEntry)
        ShowItem(id, !hidden);
    for (int id : kEntryLabels)
        ShowItem(id, !hidden);
    for (int id : kEntryControls)
        ShowItem(id, !hidden);
    for (const ListPlace& place : kListPlaces)
        MoveItem(place.id, hidden ? place.hidden : place.shown);
}

void CDetailDlg::EnableEntryControls(bool enable) {
    for (int id : kEntryControls)
        EnableItem(id, enable);
}

// Group captions and formula from the parameters; the formula and export controls disabled until
// a person is selected.
void CDetailDlg::ApplyHideInputLayout() {
    if (IsDlgButtonChecked(idc::HideInput)) {
        ApplyLayout(true);
    } else {
        ApplyLayout(false);
        EnableEntryControls(!m_vars.strProjectName.isEmpty());
    }
}

void CDetailDlg::ResetResults() {
    CheckDlgButton(idc::ShowPercentage, m_session.parameters.strPercentage == QLatin1String("1"));
    SetDlgItemText(idc::FinalScore, kNoScore);
    SetDlgItemText(idc::Percentage, kNoPercentage);
    OnReplacePlaceholders();
}

void CDetailDlg::OnReadParameters() {
    ResetDetailArea();
    CheckDlgButton(idc::HideInput, m_session.parameters.strDisplayParameter == QLatin1String("1"));
    ApplyHideInputLayout();
    ResetResults();
}

void CDetailDlg::OnCheckHideInput() {
    UpdateData(true);
    StoreSetting(schema::params::Display_parameter,
                 QString::number(IsDlgButtonChecked(idc::HideInput) ? 1 : 0));
    ResetDetailArea();
    ApplyHideInputLayout();
    ResetResults();
    EmptyDetailLists();
    EmptyEdits({idc::Number, idc::Name, idc::Title, idc::Content, idc::StrengthContent,
                idc::StrengthScore, idc::WeaknessContent, idc::WeaknessScore});
    SetFocusTo(idc::Query);
}

void CDetailDlg::OnChangeFormula() {
    UpdateData(true);
    const QString formula = GetDlgItemText(idc::Formula);
    if (formula.isEmpty()) {
        // Putting the formula in force back raises this handler again; with no formula in force
        // there is nothing to put back, and the message is not repeated.
        if (m_formulaRefused)
            return;
        m_formulaRefused = true;
        ui::AfxMessageBox(QStringLiteral("注意：计算公式不能为空！"));
        SetDlgItemText(idc::Formula, m_session.parameters.strFormula);
        m_formulaRefused = false;
        return;
    }
    // The stored formula is the one in force, so a later reset never brings back an older one.
    if (StoreSetting(schema::params::Formula, formula))
        m_session.parameters.strFormula = formula;
    UpdateData(false);
    OnReplacePlaceholders();
}

void CDetailDlg::OnReplacePlaceholders() {
    UpdateData(true);
    if (m_vars.strProjectName.isEmpty())
        return;
    const QString formula = GetDlgItemText(idc::Formula);
    QString display = formula;
    display.replace(QLatin1Char('/'), QChar(0x00F7)).replace(QLatin1Char('*'), QChar(0x00D7));
    SetDlgItemText(idc::FormulaDisplay, SubstitutePlaceholders(display, m_vars));
    SetDlgItemText(idc::PlainFormula, SubstitutePlaceholders(formula, m_vars));
    UpdateData(false);
}

void CDetailDlg::OnCompute() {
    UpdateData(true);
    m_pRsCompute.Release();
    m_pRsCompute.CreateInstance();
    const QString t = GetDlgItemText(idc::PlainFormula);

    switch (CheckFormulaBytes(text::toCodePage(t))) {
    case FormulaFault::None:
        break;
    case FormulaFault::ChineseCharacter:
        ui::AfxMessageBox(QStringLiteral("注意：此计算公式含有中文字符,请重新输入!"));
        return;
    case FormulaFault::LetterOrSpecialCharacter:
        ui::AfxMessageBox(QStringLiteral("注意：此计算公式含有英文字母或特殊字符,请重新输入!"));
        return;
    case FormulaFault::RoundBrackets:
        ui::AfxMessageBox(QStringLiteral(
            "注意：您输入的小括号有误,是否存在中文字符括号或漏输等问题，请重新输入!"));
        return;
    case FormulaFault::CurlyBrackets:
        ui::AfxMessageBox(QStringLiteral(
            "注意：您输入的大括号有误,是否存在中文字符括号或漏输等问题，请重新输入!"));
        return;
    }

    try {
        m_pRsCompute->Open(schema::formulaStatement(t), m_session.m_pConnection);
        if (m_pRsCompute->BOF()) {
            ui::AfxMessageBox(QStringLiteral("注意：公式不存在，请重新设置!"));
            return;
        }
        // The engine gives NULL for a division by zero and infinity for an overflow: such a
        // result is no score, and ends the computation as an error would. The last row counts.
        std::optional<double> score;
        m_pRsCompute->MoveFirst();
        while (!m_pRsCompute->IsEOF()) {
            const FieldValue value =
                m_pRsCompute->GetCollect(schema::name(schema::kComputedColumn));
            score = value ? ScoreOfAnswer(*value) : std::nullopt;
            m_pRsCompute->MoveNext();
        }
        const bool percent = IsDlgButtonChecked(idc::ShowPercentage);
        if (!score || (percent && !std::isfinite(*score * 100))) {
            ShowNoScore();
        } else {
            SetDlgItemText(idc::FinalScore, QStringLiteral("最终得分：") + ScoreText(*score));
            SetDlgItemText(idc::Percentage,
                           percent ? QStringLiteral("百分比：") + PercentageText(*score)
                                   : QStringLiteral("百分比：0"));
        }
    } catch (const ComError& e) {
        // A server refuses what the file engine computes as no number: the same message.
        if (schema::isNoNumberError(e))
            ShowNoScore();
        else
            ui::AfxMessageBox(e.message());
    }
    UpdateData(false);
}

void CDetailDlg::ShowNoScore() {
    ui::AfxMessageBox(
        QStringLiteral("注意：此计算公式除数为零或计算结果溢出,无法得出得分,请重新输入!"));
}

void CDetailDlg::OnCheckPercentage() {
    UpdateData(true);
    StoreSetting(schema::params::Percentage,
                 QString::number(IsDlgButtonChecked(idc::ShowPercentage) ? 1 : 0));
}
