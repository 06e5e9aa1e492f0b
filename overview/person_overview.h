#pragma once
// The figures of every person of the logged-in user, scored by the workspace's formula and ranked:
// what the overview window shows, exports and prints.
#include "data/person_figures.h"
#include "evaluation/formula_value.h"
#include <vector>

struct OverviewRow {
    PersonFigures person;
    FormulaScore result;
    int rank = 0; // 1 for the highest score, equal scores sharing a rank; 0 without a score
};

struct PersonOverview {
    QString formula;         // as the workspace's formula edit held it
    bool percentage = false; // whether the workspace shows percentages
    qint32 nH1 = 0;          // the persons the person list shows when it lists them all
    std::vector<OverviewRow> rows;
};

// Scores each of `persons` (the user's, in the person list's order) as the workspace scores the
// person when all persons are listed and that one is selected, and ranks them.
// `printed` writes a result as the notebook's engine does (Connection::NumberText).
PersonOverview ScorePersons(std::vector<PersonFigures> persons, const QString& formula,
                            bool percentage, const NumberPrinter& printed);
