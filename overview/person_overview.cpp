#include "overview/person_overview.h"
#include "evaluation/detail_variables.h"
#include <QHash>
#include <algorithm>

namespace {
// What a person's score depends on besides the formula and the number of persons.
struct Figures {
    qint32 nH2, nH3;
    qint64 nF1;
    qint32 nH4;
    qint64 nF2;
    bool operator==(const Figures&) const = default;
};

size_t qHash(const Figures& f, size_t seed = 0) {
    return qHashMulti(seed, f.nH2, f.nH3, f.nF1, f.nH4, f.nF2);
}
} // namespace

PersonOverview ScorePersons(std::vector<PersonFigures> persons, const QString& formula,
                            bool percentage, const NumberPrinter& printed) {
    PersonOverview overview;
    overview.formula = formula;
    overview.percentage = percentage;
    overview.nH1 = static_cast<qint32>(std::min<size_t>(persons.size(), INT32_MAX));
    overview.rows.reserve(persons.size());
    // Persons with the same counts and totals have the same score: scored once.
    const PersonFormula scoring(formula, percentage, printed);
    QHash<Figures, FormulaScore> scored;
    DetailVariables values;
    values.nH1 = overview.nH1;
    for (PersonFigures& person : persons) {
        values.nH2 = person.nH2;
        values.nH3 = person.nH3;
        values.nF1 = person.nF1;
        values.nH4 = person.nH4;
        values.nF2 = person.nF2;
        const Figures figures{person.nH2, person.nH3, person.nF1, person.nH4, person.nF2};
        auto found = scored.constFind(figures);
        if (found == scored.cend())
            found = scored.insert(figures, scoring.score(values));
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
    for (size_t i = 0; i < ranked.size(); ++i) {
        bool tie = false;
        if (i > 0) {
            // Ties are decided on the scores as shown. Equal scores show alike; scores more than
            // a hundredth apart show apart, since each is shown within half a hundredth of itself.
            const double above = *ranked[i - 1]->result.score, score = *ranked[i]->result.score;
            tie = above == score || (above - score <= 0.02 && ScoreText(above) == ScoreText(score));
        }
        ranked[i]->rank = tie ? ranked[i - 1]->rank : static_cast<int>(i + 1);
    }
    return overview;
}
