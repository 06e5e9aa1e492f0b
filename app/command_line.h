#pragma once
// The command line, read before anything else starts: --help and --version answer on the terminal
// without a display, the single-instance lock or the notebook.
#include <string>

struct CommandLine {
    enum Action { Run, ShowHelp, ShowVersion, Refuse };
    Action action = Run;
    std::string refused; // Refuse: the argument that is not understood
};

CommandLine parseCommandLine(int argc, const char* const* argv);

// Prints the help, the version or the refusal (stdout for the first two, stderr for the last) and
// returns the exit code. Not for Run.
int answerOnTerminal(const CommandLine& commandLine);
