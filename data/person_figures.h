#pragma once
// All of a user's persons at once, each with the counts and totals that the formula's
// placeholders stand for when that person is selected: one statement, whatever the engine.
#include <QString>
#include <QtGlobal>
#include <vector>

class Connection;

struct PersonFigures {
    qint64 key = 0; // serial_number: the order of the person list
    QString number; // project_name
    QString name;   // project_content
    QString initials;
    qint32 nH2 = 0; // basic-information rows
    qint32 nH3 = 0; // strengths
    qint64 nF1 = 0; // the strengths' scores, summed
    qint32 nH4 = 0; // weaknesses
    qint64 nF2 = 0; // the weaknesses' scores, summed
};

// The persons of `userName` that the person list shows when it lists them all, in its order. A
// database error raises ComError.
std::vector<PersonFigures> readPersonFigures(Connection& connection, const QString& userName);
