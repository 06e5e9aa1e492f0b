#include "app/command_line.h"
#include "data/pg_session.h"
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

} // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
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

namespace {
// 0 once the answer is written; 1 when it could not be (a closed or full output).
int flushed() {
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

void printRefusal(const CommandLine& commandLine) {
    switch (commandLine.refusal) {
    case CommandLine::UnknownOption:
        std::fprintf(stderr, "tandemry：无法识别的参数“%s”\n", commandLine.refused.c_str());
        break;
    case CommandLine::SecondNotebook:
        std::fprintf(stderr, "tandemry：一次只能打开一个记事本，多余的参数“%s”\n",
                     commandLine.refused.c_str());
        break;
    case CommandLine::EmptyNotebook:
        std::fputs("tandemry：记事本的名称不能为空\n", stderr);
        break;
    case CommandLine::Password:
        std::fputs("tandemry：连接字符串里含有密码，不能使用。\n"
                   "密码不要写在命令行或记事本设置文件里，请放在 ~/.pgpass 或连接服务文件中。\n",
                   stderr);
        break;
    }
    std::fputs("请用“tandemry --help”查看用法。\n", stderr);
}
} // namespace

int answerOnTerminal(const CommandLine& commandLine) {
    switch (commandLine.action) {
    case CommandLine::ShowHelp:
        std::fputs(
            "用法：tandemry [选项] [记事本]\n"
            "Tandemry 评估记事本。不给出记事本时，打开当前文件夹中的 Book_library.mdb。\n"
            "\n"
            "记事本可以是一个记事本文件的路径，也可以是 PostgreSQL 数据库的连接字符串，\n"
            "写法与 libpq 相同，例如：\n"
            "  postgresql://db.example/notebook     （也可写 postgres://...）\n"
            "  postgresql:///notebook?host=/run/postgresql\n"
            "  service=team                          （连接服务文件中的一节）\n"
            "  host=db.example dbname=notebook sslmode=verify-full\n"
            "其余的设置遵从 libpq 的约定（PGHOST、PGSERVICEFILE、PGSSLMODE 等 PG* 环境变量）。\n"
            "密码不能写在命令行上：请把它放在 ~/.pgpass 或连接服务文件中；\n"
            "含有密码的连接字符串会被拒绝。\n"
            "名称以“-”开头的文件，请写在“--”之后，或写成 ./-文件名。\n"
            "\n"
            "新建空的记事本用 tandemry-newdb；tandemry-copy 在文件与数据库之间复制记事本；\n"
            "tandemry-launch 打开 ~/.config/tandemry/notebook 中指定的记事本或用户自己的记事本。\n"
            "\n"
            "选项：\n"
            "  -h, --help     显示此帮助并退出\n"
            "      --version  显示版本并退出\n"
            "  --             选项到此为止，其后的参数是记事本\n",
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
