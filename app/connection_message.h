#pragma once
// What the start-up says when the notebook cannot be opened.
#include "data/com_error.h"
#include "data/pg_session.h"
#include <QString>

// The notebook as a user knows it: a file by its full path; a server notebook by its server (a
// host name or a socket folder) and its database, never with the password or anything else of the
// connection string. `notebook` is as named on the command line.
QString notebookName(const QString& notebook);

// The connection message for a notebook that could not be opened. `notebook` empty: the default
// file Book_library.mdb in the working directory, whose message is one fixed text without the
// reason; any named notebook: its name and the reason (the engine's or the server's). A file on a
// network share that another desktop has open has one message of its own, however it was named.
QString connectionMessage(const QString& notebook, const ComError& error);
// The same for a server's failure, with what leads to its fix: the certificate to check, the line
// a password file lacks, the group a role must be granted.
QString connectionMessage(const QString& notebook, const pg::Error& error);
