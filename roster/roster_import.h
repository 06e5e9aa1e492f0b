#pragma once
// Writing a roster's persons into the notebook as the user's own, stored as if each had been typed:
// the person with its pinyin initials, then one basic-information entry for each of its details.
#include "data/connection.h"
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <span>

namespace roster {

// One person of a roster, as it will be stored.
struct RosterPerson {
    QString number;      // project_name
    QString name;        // project_content
    QStringList details; // details[i] is the content of the entry titled titles[i]; empty: none
};

struct ImportCounts {
    qsizetype persons = 0;
    qsizetype entries = 0;
};

// Called after each batch with the persons written so far; returns false to cancel.
using ImportProgress = std::function<bool(qsizetype personsDone)>;
// The user cancelled the import; nothing of it was written.
struct ImportCancelled {};

// The numbers of all of the user's persons (also those a query hides), in one statement.
QSet<QString> ExistingNumbers(Connection& connection, const QString& user);

// Writes every person and its entries in one transaction, in batches (on a server one round trip
// for each batch of persons with their entries). A failure raises ComError and a cancel raises
// ImportCancelled; either way the notebook is left as it was. A person with more details than
// there are titles is the caller's fault: std::invalid_argument, before anything is written.
ImportCounts ImportPersons(Connection& connection, const QString& user, const QStringList& titles,
                           std::span<const RosterPerson> persons, const ImportProgress& progress);

} // namespace roster
