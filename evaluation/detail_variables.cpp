// The placeholders of the scoring formula and the values they stand for.
#include "evaluation/detail_variables.h"
#include <utility>

QString SubstitutePlaceholders(QString formula, const DetailVariables& values) {
    const std::pair<const char*, qint64> replacements[] = {
        {"${F1}", values.nF1}, {"${F2}", values.nF2}, {"${H1}", values.nH1},
        {"${H2}", values.nH2}, {"${H3}", values.nH3}, {"${H4}", values.nH4},
    };
    for (const auto& [placeholder, value] : replacements)
        formula.replace(QLatin1String(placeholder), QString::number(value));
    return formula;
}
