#pragma once
// The command line, read before anything else starts: --help and --version answer on the terminal
// without a display, the single-instance lock or the notebook, and so does every refusal.
//
// tandemry [OPTION...] [NOTEBOOK]: NOTEBOOK is a notebook file's path or a PostgreSQL connection
// string as libpq reads it; without one the program opens Book_library.mdb in the working
// directory. Options come first, read from left to right; "--" ends them, so that a file whose
// name begins with "-" can be named. A connection string holding a password is refused wherever it
// stands: a command line is visible to every user of the machine.
#include <QString>
#include <string>

struct CommandLine {
    enum Action { Run, ShowHelp, ShowVersion, Refuse };
    enum Refusal { UnknownOption, SecondNotebook, EmptyNotebook, Password };
    Action action = Run;
    std::string notebook; // Run: the notebook named; empty for Book_library.mdb
    Refusal refusal = UnknownOption;
    std::string refused; // Refuse: the argument not understood (never one holding a password)
    // --errors-in-window: a refusal is shown in a message box as well, for a program started
    // without a terminal (from the desktop's menu, by tandemry-launch).
    bool errorsInWindow = false;
};

CommandLine parseCommandLine(int argc, const char* const* argv);

// Prints the help, the version or the refusal (stdout for the first two, stderr for the last) in
// the locale's language (l10n/terminal.h) and returns the exit code. Not for Run.
int answerOnTerminal(const CommandLine& commandLine);
// A refusal's text as a message box shows it (without the pointer to --help).
QString refusalText(const CommandLine& commandLine);

// What the program says when it finds no display to open its windows on, in the locale's language.
QString noDisplayMessage();
