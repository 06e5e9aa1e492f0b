#pragma once
// How a notebook's connection string becomes the parameters libpq connects with, and what a
// refused connection tells the user; none of it ever shows the password.
#include "data/pg_result.h"
#include <QByteArray>
#include <QString>
#include <QStringView>
#include <vector>

namespace pg {

// libpq's own rule for telling a connection string from a plain name: a postgresql:// or
// postgres:// URI, or a text holding "=".
bool isConnectionString(QStringView text);

// Whether a connection string names a password (password=..., or user:password@ in a URI). A
// string libpq cannot parse counts as carrying none; opening it fails anyway.
bool carriesPassword(const QString& conninfo);

// The keywords and values every connection of a session is made with: the string itself in the
// place of dbname, bounds on every wait that the string, a service or the environment leave
// open, and UTF-8 whatever they say.
struct ConnectionParameters {
    std::vector<QByteArray> keywords, values;
    // The user bounds the wait for an answer (tcp_user_timeout, or a service that may set it).
    bool answerLimitGiven = false;
};
// Raises Error for a string libpq cannot parse, without the pieces of it libpq quotes.
ConnectionParameters connectionParameters(const QString& conninfo);

// The value a connection uses for a keyword (the string's, a service's, the environment's or
// libpq's default), empty when none.
QByteArray optionOf(pg_conn* conn, const char* keyword);

// What a connection that could not be made asks of the user, beside libpq's reason.
void describeRefusal(pg_conn* conn, Error& error);

// Whether the reason a connection was refused says that the server, or the pooler in front of
// it (PgBouncer), has no room for another connection: PostgreSQL's max_connections (and the
// slots it keeps for superusers, or a role's or a database's own limit), in English or in the
// server's Chinese, and PgBouncer's max_client_conn and its waits for a free server connection.
bool refusedAsFull(const QString& reason);

} // namespace pg
