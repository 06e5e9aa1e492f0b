#pragma once
// What the workspace shows and works with, as plain values: the texts of the edits it exchanges
// with its controls, the selected person, and the counts and totals that the scoring formula's
// placeholders stand for. Nothing here needs a dialog, so a formula can be worked out for any
// person from values read elsewhere.
#include <QString>
#include <cstdint>

struct DetailVariables {
    // The edits and the clock, as data exchange copies them to and from their controls.
    QString m_strNumber;
    QString m_strName;
    QString m_strTitle;
    QString m_strContent;
    QString m_strStrengthContent;
    QString m_strStrengthScore;
    QString m_strWeaknessContent;
    QString m_strWeaknessScore;
    QString m_strQuery;
    QString m_strClock;

    // The selected person and the counts and totals that the formula's placeholders stand for.
    // project_name holds a person's number, so strProjectName is the number of the selected
    // person; empty when none is selected.
    QString strProjectName;
    std::int32_t nH1 = 0; // rows of the person list
    std::int32_t nH2 = 0; // rows of the basic-information list
    std::int32_t nH3 = 0; // rows of the strengths list
    std::int64_t nF1 = 0; // total of the strengths' scores, exact
    std::int32_t nH4 = 0; // rows of the weaknesses list
    std::int64_t nF2 = 0; // total of the weaknesses' scores, exact
};

// `formula` with each placeholder replaced by its value, in this order: ${F1}, ${F2}, ${H1},
// ${H2}, ${H3}, ${H4}. Only these exact spellings are replaced; anything else is left as typed.
QString SubstitutePlaceholders(QString formula, const DetailVariables& values);
