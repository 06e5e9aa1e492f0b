#pragma once
// One notebook session: the connection to the notebook, the user logged in and the settings loaded
// from the parameter row. The application makes it and hands it to the login dialog, which hands it
// to the workspace; nothing of it is held process-wide, so a test makes a session of its own.
#include "data/connection.h"
#include "session/parameters.h"

struct NotebookSession {
    // The only connection of the session; every recordset and statement uses it.
    ConnectionPtr m_pConnection;
    // The user logged in; empty until a login succeeds.
    QString strUserName;
    // The parameter row as the login loaded it; the workspace writes back the formula it stores.
    Parameters parameters;
};
