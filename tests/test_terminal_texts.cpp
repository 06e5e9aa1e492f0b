// The programs' terminal texts: the language the locale picks, each program's help and a failure
// in English and in Chinese, and a translation for every text (l10n/).
#include "helpers/support.h"
#include "l10n/terminal.h"
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

using support::kChinese;
using support::kEnglish;

// ---- the rule ----

l10n::Environment environmentOf(const QMap<QByteArray, QByteArray>& variables) {
    // The map is captured by value, so the function stays valid after the caller's map is gone. A
    // variable not in the map comes back as an empty array, just as one set to nothing.
    return [variables](const char* name) { return variables.value(QByteArray(name)); };
}

TEST(LanguageRule, LcAllThenLcMessagesThenLangThenLanguagesList) {
    // The first variable that is set and not empty decides alone: LC_ALL=C.UTF-8 gives English
    // although both others ask for Chinese, while an empty LC_ALL is passed over. In LANGUAGE, fr
    // has no translation and is skipped in fr:zh_CN, but en in en:zh_CN ends the search, as
    // English needs none. With LANGUAGE=de nothing in the list fits, so the locale's zh_CN is
    // used. With no locale variable at all, LANGUAGE is ignored as in the C locale.
    const struct Case {
        QMap<QByteArray, QByteArray> environment;
        const char* translation; // "" for English
    } cases[] = {
        {{}, ""},
        {{{"LANG", "zh_CN.UTF-8"}}, "zh_CN"},
        {{{"LANG", "zh_CN.GB18030"}}, "zh_CN"},
        {{{"LANG", "zh_SG.UTF-8"}}, "zh_CN"},
        {{{"LANG", "zh"}}, "zh_CN"},
        {{{"LANG", "zh_TW.UTF-8"}}, ""}, // Traditional Chinese has no translation
        {{{"LANG", "C.UTF-8"}}, ""},
        {{{"LANG", "en_US.UTF-8"}}, ""},
        {{{"LANG", "de_DE.UTF-8"}}, ""},
        {{{"LANG", "POSIX"}}, ""},
        // LC_ALL > LC_MESSAGES > LANG.
        {{{"LC_ALL", "C.UTF-8"}, {"LC_MESSAGES", "zh_CN.UTF-8"}, {"LANG", "zh_CN.UTF-8"}}, ""},
        {{{"LC_ALL", "zh_CN.UTF-8"}, {"LC_MESSAGES", "C"}, {"LANG", "C.UTF-8"}}, "zh_CN"},
        {{{"LC_MESSAGES", "zh_CN.UTF-8"}, {"LANG", "en_US.UTF-8"}}, "zh_CN"},
        {{{"LC_MESSAGES", "en_GB.UTF-8"}, {"LANG", "zh_CN.UTF-8"}}, ""},
        {{{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "zh_CN.UTF-8"}}, "zh_CN"},
        // LANGUAGE comes first, but not in the C locale, as gettext reads it.
        {{{"LANGUAGE", "zh_CN:en"}, {"LANG", "en_US.UTF-8"}}, "zh_CN"},
        {{{"LANGUAGE", "fr:zh_CN"}, {"LANG", "en_US.UTF-8"}}, "zh_CN"},
        {{{"LANGUAGE", "en:zh_CN"}, {"LANG", "zh_CN.UTF-8"}}, ""},
        {{{"LANGUAGE", "zh_CN"}, {"LANG", "C.UTF-8"}}, ""},
        {{{"LANGUAGE", "zh_CN"}}, ""},
        {{{"LANGUAGE", "de"}, {"LANG", "zh_CN.UTF-8"}}, "zh_CN"},
    };
    for (const Case& c : cases) {
        // Only for the message of a failing case: the variables as they would be written in a
        // shell.
        QStringList shown;
        for (auto it = c.environment.begin(); it != c.environment.end(); ++it)
            shown << QString::fromLatin1(it.key() + '=' + it.value());
        // The two steps are tested together: the environment gives the wanted languages in order,
        // and the first one that can be served picks the translation, with an empty name for
        // English.
        EXPECT_EQ(l10n::translationFor(l10n::wantedLanguages(environmentOf(c.environment))),
                  QString::fromLatin1(c.translation))
            << shown.join(' ').toStdString();
    }
}

// ---- the programs ----

support::ToolRun runIn(const char* program, const QStringList& arguments,
                       const QProcessEnvironment& environment) {
    return support::runTool(QString::fromUtf8(program), arguments, environment);
}

// Each program's help and one of its failures, in each language: the whole first line, and
// nothing else on the other output (no word from the toolkit or the C library about the locale).
TEST(TerminalTexts, EachProgramSpeaksTheLocalesLanguage) {
    QTemporaryDir folder;
    // The folder named missing is never created, so opening this path fails, and so does creating
    // a database in noFolder. That gives a failure with a known message on any machine.
    const QString missing = folder.filePath(QStringLiteral("missing/a.mdb"));
    const QString noFolder = folder.filePath(QStringLiteral("missing"));
    // Help ends with exit code 0 even where it goes to the error output, as tandemry-newdb's does,
    // so the code and the output are stated separately for each case.
    const struct Case {
        const char* program;
        QStringList arguments;
        QString locale;
        int exitCode;
        bool onStdout;
        QString firstLine;
    } cases[] = {
        {TANDEMRY_EXE, {"--help"}, kEnglish, 0, true, "Usage: tandemry [OPTION...] [NOTEBOOK]"},
        {TANDEMRY_EXE, {"--help"}, kChinese, 0, true, "用法：tandemry [选项] [记事本]"},
        {TANDEMRY_EXE,
         {"--bogus"},
         kEnglish,
         2,
         false,
         "tandemry: unrecognized argument '--bogus'"},
        {TANDEMRY_EXE, {"--bogus"}, kChinese, 2, false, "tandemry：无法识别的参数“--bogus”"},
        {TANDEMRY_NEWDB,
         {"--help"},
         kEnglish,
         0,
         false,
         "Usage: tandemry-newdb [FOLDER | CONNECTION]"},
        {TANDEMRY_NEWDB,
         {"--help"},
         kChinese,
         0,
         false,
         "用法：tandemry-newdb [文件夹 | 连接字符串]"},
        {TANDEMRY_NEWDB,
         {noFolder},
         kEnglish,
         1,
         false,
         QStringLiteral("tandemry-newdb: cannot create %1/Book_library.mdb: No such file or "
                        "directory")
             .arg(noFolder)},
        {TANDEMRY_NEWDB,
         {noFolder},
         kChinese,
         1,
         false,
         QStringLiteral("tandemry-newdb：无法建立 %1/Book_library.mdb：没有那个文件或目录")
             .arg(noFolder)},
        {TANDEMRY_COPY, {"--help"}, kEnglish, 0, true, "Usage: tandemry-copy SOURCE TARGET"},
        {TANDEMRY_COPY, {"--help"}, kChinese, 0, true, "用法：tandemry-copy 源 目标"},
        {TANDEMRY_COPY,
         {missing, folder.filePath("b.mdb")},
         kEnglish,
         1,
         false,
         QStringLiteral("tandemry-copy: cannot open %1: unable to open database file")
             .arg(missing)},
        {TANDEMRY_COPY,
         {missing, folder.filePath("b.mdb")},
         kChinese,
         1,
         false,
         QStringLiteral("tandemry-copy：无法打开 %1：无法打开数据库文件").arg(missing)},
    };
    for (const Case& c : cases) {
        // The same program and arguments occur once per language, so the locale has to be in the
        // trace to tell the cases apart.
        SCOPED_TRACE((QString::fromUtf8(c.program) + ' ' + c.arguments.join(' ') + ' ' + c.locale)
                         .toStdString());
        QProcessEnvironment environment = support::inLocale(c.locale);
        // Without either display variable, a program that needed a window system to print its help
        // or an error would fail here.
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        const support::ToolRun run = runIn(c.program, c.arguments, environment);
        EXPECT_EQ(run.exitCode, c.exitCode);
        // One output carries the text and the other must be empty, so a stray warning is caught on
        // whichever side it appears.
        const QString& shown = c.onStdout ? run.out : run.err;
        const QString& other = c.onStdout ? run.err : run.out;
        // Only the first line is compared in full; the rest of a help text may change without
        // touching this test.
        EXPECT_EQ(shown.section(QLatin1Char('\n'), 0, 0), c.firstLine) << shown.toStdString();
        EXPECT_TRUE(other.isEmpty()) << other.toStdString();
        if (c.locale == kEnglish) {
            // The ranges cover Chinese characters with their punctuation and the full-width forms,
            // so a full-width colon left in an English text is found as well. The whole output is
            // searched, not just its first line.
            const QRegularExpression chinese(
                QStringLiteral("[\\x{3000}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
            EXPECT_FALSE(shown.contains(chinese)) << "Chinese in English: " << shown.toStdString();
        }
    }
    // The copies failed on their source, and a failed copy must not leave a target file behind.
    // One check after the loop is enough, as all the cases share the folder.
    EXPECT_FALSE(QFile::exists(folder.filePath("b.mdb")));
}

// The order of the variables, through a real program.
TEST(TerminalTexts, TheProgramsReadTheVariablesInGettextsOrder) {
    // The last two cases differ only in LANG: LANGUAGE counts with en_US.UTF-8 but not with
    // kEnglish, which acts as the C locale does in the rule above.
    const struct Case {
        QMap<QString, QString> variables;
        const char* usage;
    } cases[] = {
        {{{"LC_ALL", kEnglish}, {"LC_MESSAGES", kChinese}, {"LANG", kChinese}}, "Usage:"},
        {{{"LC_ALL", kChinese}, {"LANG", kEnglish}}, "用法："},
        {{{"LC_MESSAGES", kChinese}, {"LANG", kEnglish}}, "用法："},
        {{{"LANGUAGE", "zh_CN"}, {"LANG", "en_US.UTF-8"}}, "用法："},
        {{{"LANGUAGE", "zh_CN"}, {"LANG", kEnglish}}, "Usage:"},
    };
    for (const Case& c : cases) {
        QProcessEnvironment environment = support::inLocale(kEnglish);
        // The base environment's own LANG is taken out, so that it cannot stand in for one that a
        // case does not list.
        environment.remove(QStringLiteral("LANG"));
        QStringList shown;
        for (auto it = c.variables.begin(); it != c.variables.end(); ++it) {
            environment.insert(it.key(), it.value());
            shown << it.key() + '=' + it.value();
        }
        // tandemry-newdb writes its help to the error output, which is why run.err is read here.
        const support::ToolRun run = runIn(TANDEMRY_NEWDB, {QStringLiteral("--help")}, environment);
        EXPECT_TRUE(run.err.startsWith(QString::fromUtf8(c.usage)))
            << shown.join(' ').toStdString() << ": " << run.err.toStdString();
    }
}

// ---- the translations ----

struct Message {
    // The type is the attribute of the translation element: empty for a finished text, otherwise a
    // mark such as unfinished, vanished or obsolete.
    QString context, source, translation, type;
};

// Walks the file once from start to end and relies on the order of a .ts file: a context's name
// comes before its messages, and in a message the source comes before the translation. The context
// is kept until the next name, and a message joins the list when its translation is read.
QList<Message> readTs(const QString& path) {
    QFile file(path);
    // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a function
    // that returns a list.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QList<Message> messages;
    QXmlStreamReader xml(&file);
    QString context;
    Message message;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("message")) {
            // A fresh message, so that no source or type is carried over from the one before.
            message = Message{context, {}, {}, {}};
        } else if (xml.name() == QLatin1String("source")) {
            message.source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            // The attributes have to be read first: readElementText moves the reader on to the
            // closing tag, where they are gone.
            message.type = xml.attributes().value(QLatin1String("type")).toString();
            // A plural text keeps its forms in child elements, which readElementText treats as an
            // error unless told to include them.
            message.translation = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            messages << message;
        }
    }
    // The loop also ends on a parse error, so without this check a broken file would pass as a
    // shorter list.
    EXPECT_FALSE(xml.hasError()) << path.toStdString() << ": " << xml.errorString().toStdString();
    return messages;
}

// The build hands its lists over as one text joined with '|'. Empty parts are dropped, so an empty
// text gives an empty list and not one empty name.
QStringList list(const char* joined) {
    return QString::fromUtf8(joined).split(QLatin1Char('|'), Qt::SkipEmptyParts);
}

// A set, so a translation may reorder or repeat its placeholders: "%2: %1" matches "%1 (%2)". One
// digit or n is taken after the percent sign.
QSet<QString> placeholders(const QString& text) {
    QSet<QString> found;
    for (const QRegularExpressionMatch& m :
         QRegularExpression(QStringLiteral("%[0-9n]")).globalMatch(text))
        found << m.captured();
    return found;
}

// Every text has a Chinese translation: none unfinished, empty or left over, each with the same
// placeholders as its source and ending in a new line where the source does.
TEST(Translations, EveryTextIsTranslated) {
    for (const QString& ts : list(TANDEMRY_TS_FILES)) {
        const QList<Message> messages = readTs(ts);
        // Without this an empty file would pass, as the loop below would have nothing to check.
        EXPECT_FALSE(messages.isEmpty()) << ts.toStdString();
        for (const Message& m : messages) {
            SCOPED_TRACE((m.context + ": " + m.source).toStdString());
            // Any mark at all fails, whether the text still waits for its translation or is no
            // longer used.
            EXPECT_TRUE(m.type.isEmpty()) << "marked " << m.type.toStdString();
            EXPECT_FALSE(m.translation.trimmed().isEmpty());
            // A placeholder lost in translation would drop its value from the message, and a
            // surplus one would be printed as it stands.
            EXPECT_EQ(placeholders(m.translation), placeholders(m.source));
            EXPECT_EQ(m.translation.endsWith(QLatin1Char('\n')),
                      m.source.endsWith(QLatin1Char('\n')));
        }
    }
}

// lupdate, run on the sources as `cmake --build build --target update_translations` runs it,
// finds no text that the .ts files lack, and none they hold that the sources dropped.
TEST(Translations, LupdateFindsNothingNew) {
    for (const QString& ts : list(TANDEMRY_TS_FILES)) {
        QTemporaryDir folder;
        // lupdate rewrites the file it is given, so it works on a copy and the source tree stays
        // as it was.
        const QString copy = folder.filePath(QFileInfo(ts).fileName());
        ASSERT_TRUE(QFile::copy(ts, copy));
        // QFile::copy takes over the permissions, so the copy of a read-only file could not be
        // written by lupdate.
        ASSERT_TRUE(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner));
        // The sources come before -ts, because lupdate takes the names after that option as
        // translation files.
        const support::ToolRun run =
            support::runTool(QStringLiteral(TANDEMRY_LUPDATE),
                             list(TANDEMRY_LUPDATE_OPTIONS) + list(TANDEMRY_TRANSLATED_SOURCES) +
                                 QStringList{QStringLiteral("-ts"), copy});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString() << run.out.toStdString();
        // Without its first letter the word matches both "Warning" and "warning". lupdate can warn
        // and still end with 0, so the exit code is not enough.
        EXPECT_FALSE(run.err.contains(QLatin1String("arning"))) << run.err.toStdString();
        // Lists and not sets, so the order counts too, and a text that occurs twice has to occur
        // twice in both.
        QStringList before, after;
        for (const Message& m : readTs(ts))
            before << m.context + ": " + m.source;
        for (const Message& m : readTs(copy)) {
            after << m.context + ": " + m.source;
            // lupdate marks a text it has just added as unfinished, and one it keeps though the
            // sources dropped it as vanished or obsolete. Such a mark shows the change even where
            // the entry itself is still in the list.
            EXPECT_TRUE(m.type.isEmpty()) << "new or changed: " << m.source.toStdString();
        }
        EXPECT_EQ(after, before);
    }
}

} // namespace
