#pragma once
// The application object: the single-instance guard, the notebook session with its one database
// connection, and the run of the login dialog, inside which everything else happens.
#include "session/notebook_session.h"

class CTandemryApp {
public:
    // The session of this run: the connection that InitInstance opens, handed to the login.
    NotebookSession m_session;
    // The notebook named on the command line: a file's path or a PostgreSQL connection string.
    // Empty for Book_library.mdb in the working directory.
    QString m_notebook;

    // Runs the start-up; always false, so that ExitInstance follows once the login dialog's run
    // is over or a step failed.
    bool InitInstance();
    // Closes and releases the connection; returns the exit code.
    int ExitInstance();
};

// Gives the windows and menus that Qt draws itself (the save dialog and its questions, the edits'
// context menus, the buttons of Qt's boxes) Qt's Chinese texts, so that they speak the program's
// language whatever the desktop's. False when the translations are not installed (Qt then keeps
// its English). Installed once per process.
bool installQtTranslations();
