#include "overview/person_overview.h"
#include "evaluation/detail_variables.h"
#include <QHash>
#include <algorithm>

PersonOverview ScorePersons(std::vector<PersonFigures> persons, const QString& formula,
                            bool percentage, const NumberPrinter& printed) {
    PersonOverview overview;
    overview.formula = formula;
    overview.percentage = percentage;
    overview.nH1 = static_cast<qint32>(std::min<size_t>(persons.size(), INT32_MAX));
    overview.rows.reserve(persons.size());
    // Persons with the same counts and totals have the same formula text: scored once.
    QHash<QString, FormulaScore> scored;
    DetailVariables values;
    values.nH1 = overview.nH1;
    for (PersonFigures& person : persons) {
        values.nH2 = person.nH2;
        values.nH3 = person.nH3;
        values.nF1 = person.nF1;
        values.nH4 = person.nH4;
        values.nF2 = person.nF2;
        const QString substituted = SubstitutePlaceholders(formula, values);
        auto found = scored.constFind(substituted);
        if (found == scored.cend())
            found = scored.insert(substituted, EvaluateFormula(substituted, percentage, printed));
        overview.rows.push_back(OverviewRow{std::move(person), *found, 0});
    }

    // Competition ranking over the scores as shown: 1, 2, 2, 4.
    std::vector<OverviewRow*> ranked;
    for (OverviewRow& row : overview.rows)
        if (row.result.score)
            ranked.push_back(&row);
    std::stable_sort(ranked.begin(), ranked.end(), [](const OverviewRow* a, const OverviewRow* b) {
        return *a->result.score > *b->result.score;
    });
    QString previous; // the score as shown of the row before
    for (size_t i = 0; i < ranked.size(); ++i) {
        QString shown = ScoreText(*ranked[i]->result.score);
        const bool tie = i > 0 && shown == previous;
        ranked[i]->rank = tie ? ranked[i - 1]->rank : static_cast<int>(i + 1);
        previous = std::move(shown);
    }
    return overview;
}
