#pragma once
// The workspace's variables: the texts of its edits, the selected person and the counts and
// totals of the lists shown for that person, which the formula's placeholders stand for. A plain
// struct, so that a formula can be substituted without a workspace.
#include <QString>
#include <cstdint>

struct DetailVariables {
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

    QString strProjectName; // project_name (the number) of the selected person; empty when none
    std::int32_t nH1 = 0;   // rows of the person list
    std::int32_t nH2 = 0;   // rows of the basic-information list
    std::int32_t nH3 = 0;   // rows of the strengths list
    std::int64_t nF1 = 0;   // total of the strengths' scores, exact
    std::int32_t nH4 = 0;   // rows of the weaknesses list
    std::int64_t nF2 = 0;   // total of the weaknesses' scores, exact
};

// The formula with each placeholder replaced by its value, in the order ${F1}, ${F2}, ${H1},
// ${H2}, ${H3}, ${H4}; every other text, other placeholders included, stays as it is.
QString SubstitutePlaceholders(QString formula, const DetailVariables& values);
