#include "app/command_line.h"
#include <cstdio>
#include <cstring>

#ifndef TANDEMRY_VERSION
#error "TANDEMRY_VERSION is set by the build"
#endif

CommandLine parseCommandLine(int argc, const char* const* argv) {
    CommandLine result;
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
        } else {
            // The program takes no other option and no operand.
            result.action = CommandLine::Refuse;
            result.refused = arg;
            return result;
        }
    }
    return result;
}

namespace {
// 0 once the answer is written; 1 when it could not be (a closed or full output).
int flushed() {
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
} // namespace

int answerOnTerminal(const CommandLine& commandLine) {
    switch (commandLine.action) {
    case CommandLine::ShowHelp:
        std::fputs("用法：tandemry [选项]\n"
                   "Tandemry 评估记事本：打开当前文件夹中的 Book_library.mdb。\n"
                   "新建空的记事本用 tandemry-newdb；tandemry-launch 打开用户自己的记事本。\n"
                   "\n"
                   "选项：\n"
                   "  -h, --help     显示此帮助并退出\n"
                   "      --version  显示版本并退出\n",
                   stdout);
        return flushed();
    case CommandLine::ShowVersion:
        std::fputs("tandemry " TANDEMRY_VERSION "\n", stdout);
        return flushed();
    case CommandLine::Refuse:
        std::fprintf(stderr, "tandemry：无法识别的参数“%s”\n请用“tandemry --help”查看用法。\n",
                     commandLine.refused.c_str());
        return 2;
    case CommandLine::Run:
        break;
    }
    return 0;
}
