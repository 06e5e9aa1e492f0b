#include "app/command_line.h"
#include "data/pg_session.h"
#include "l10n/terminal.h"
#include <QFile>
#include <cstdio>
#include <cstring>

#ifndef TANDEMRY_VERSION
#error "TANDEMRY_VERSION is set by the build"
#endif

namespace {

// Whether the argument names a database password: as a connection string itself, or as the value
// of an option someone might try ("--notebook=postgresql://user:secret@host/db").
bool namesPassword(const char* arg) {
    const QString text = QFile::decodeName(arg);
    if (pg::carriesPassword(text))
        return true;
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    return text.startsWith(QLatin1Char('-')) && equals > 0 &&
           pg::carriesPassword(text.mid(equals + 1));
}

CommandLine refuse(CommandLine::Refusal refusal, std::string refused = {}) {
    CommandLine result;
    result.action = CommandLine::Refuse;
    result.refusal = refusal;
    result.refused = std::move(refused);
    return result;
}

// The command line but --errors-in-window.
CommandLine parseArguments(int argc, const char* const* argv) {
    // Before anything else, and never echoed: a password is refused wherever it stands.
    for (int i = 1; i < argc; ++i)
        if (namesPassword(argv[i]))
            return refuse(CommandLine::Password);

    CommandLine result;
    bool haveNotebook = false;
    bool options = true; // until "--"
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (options && std::strcmp(arg, "--") == 0) {
            options = false;
        } else if (options && (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0)) {
            result.action = CommandLine::ShowHelp;
            return result;
        } else if (options && std::strcmp(arg, "--version") == 0) {
            result.action = CommandLine::ShowVersion;
            return result;
        } else if (options && std::strcmp(arg, "--errors-in-window") == 0) {
            // Read by parseCommandLine.
        } else if (options && arg[0] == '-') {
            // "-" alone too: the program reads no notebook from its standard input.
            return refuse(CommandLine::UnknownOption, arg);
        } else if (haveNotebook) {
            // One program opens one notebook.
            return refuse(CommandLine::SecondNotebook, arg);
        } else if (arg[0] == '\0') {
            return refuse(CommandLine::EmptyNotebook);
        } else {
            result.notebook = arg;
            haveNotebook = true;
        }
    }
    return result;
}
} // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
    CommandLine result = parseArguments(argc, argv);
    // Where a refusal goes is known whatever is refused.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        result.errorsInWindow =
            result.errorsInWindow || std::strcmp(argv[i], "--errors-in-window") == 0;
    return result;
}

namespace {

// What tandemry prints on a terminal, in the locale's language (l10n/terminal.h).
struct Tandemry {
    TANDEMRY_TERMINAL_TEXTS(Tandemry)
};

// 0 once the answer is written; 1 when it could not be (a closed or full output).
int flushed() {
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

QString refusalOf(const CommandLine& commandLine) {
    const QString refused = QFile::decodeName(commandLine.refused.c_str());
    switch (commandLine.refusal) {
    case CommandLine::UnknownOption:
        return Tandemry::tr("tandemry: unrecognized argument '%1'\n").arg(refused);
    case CommandLine::SecondNotebook:
        return Tandemry::tr("tandemry: only one notebook can be opened at a time; extra argument "
                            "'%1'\n")
            .arg(refused);
    case CommandLine::EmptyNotebook:
        return Tandemry::tr("tandemry: the notebook's name must not be empty\n");
    case CommandLine::Password:
        return Tandemry::tr("tandemry: the connection string holds a password and cannot be used.\n"
                            "Keep passwords off the command line and out of the notebook settings "
                            "file: put them in ~/.pgpass or the connection service file.\n");
    }
    return {};
}

void printRefusal(const CommandLine& commandLine) {
    l10n::print(refusalOf(commandLine), stderr);
    l10n::print(Tandemry::tr("Try 'tandemry --help' for more information.\n"), stderr);
}

} // namespace

int answerOnTerminal(const CommandLine& commandLine) {
    switch (commandLine.action) {
    case CommandLine::ShowHelp:
        l10n::print(
            Tandemry::tr(
                "Usage: tandemry [OPTION...] [NOTEBOOK]\n"
                "The Tandemry evaluation notebook. Without NOTEBOOK it opens Book_library.mdb\n"
                "in the current folder.\n"
                "\n"
                "NOTEBOOK is the path of a notebook file, or the connection string of a\n"
                "PostgreSQL database, written as libpq reads it, for example:\n"
                "  postgresql://db.example/notebook     (or postgres://...)\n"
                "  postgresql:///notebook?host=/run/postgresql\n"
                "  service=team                          (a section of the service file)\n"
                "  host=db.example dbname=notebook sslmode=verify-full\n"
                "Everything else follows libpq's conventions (PGHOST, PGSERVICEFILE, PGSSLMODE\n"
                "and the other PG* environment variables).\n"
                "A password cannot be given on the command line: keep it in ~/.pgpass or the\n"
                "connection service file; a connection string holding one is refused.\n"
                "A file whose name begins with \"-\" is named after \"--\", or as ./-name.\n"
                "\n"
                "tandemry-newdb creates an empty notebook; tandemry-copy copies a notebook\n"
                "between files and databases; tandemry-launch opens the notebook named in\n"
                "~/.config/tandemry/notebook, or the user's own notebook.\n"
                "\n"
                "Options:\n"
                "  -h, --help     show this help and exit\n"
                "      --version  show the version and exit\n"
                "      --errors-in-window\n"
                "                 show a refused command line in a message box too, for a\n"
                "                 start without a terminal (tandemry-launch gives it then)\n"
                "  --             end the options: the argument after it is the notebook\n"),
            stdout);
        return flushed();
    case CommandLine::ShowVersion:
        std::fputs("tandemry " TANDEMRY_VERSION "\n", stdout);
        return flushed();
    case CommandLine::Refuse:
        printRefusal(commandLine);
        return 2;
    case CommandLine::Run:
        break;
    }
    return 0;
}

QString refusalText(const CommandLine& commandLine) {
    return refusalOf(commandLine).trimmed();
}

QString noDisplayMessage() {
    return Tandemry::tr("tandemry: no display found. Tandemry is a desktop program: start it on a "
                        "desktop, or under a virtual display with\n"
                        "  xvfb-run -a tandemry\n");
}
