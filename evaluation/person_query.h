#pragma once
// The person query: which persons a query text finds, in the workspace's person list and in every
// window that lists persons beside it.
#include <QString>

// What the query searches: number, name, initials and the initials in lower case, joined.
inline QString PersonQueryText(const QString& number, const QString& name,
                               const QString& initials) {
    return number + name + initials + initials.toLower();
}

// Whether the query finds the person; an empty query finds everyone.
inline bool PersonMatchesQuery(const QString& number, const QString& name, const QString& initials,
                               const QString& query) {
    return query.isEmpty() || PersonQueryText(number, name, initials).contains(query);
}
