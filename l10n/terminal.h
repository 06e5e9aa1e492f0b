#pragma once
// The language of what the programs print on a terminal (help, version, usage errors, progress,
// failures). Each text is written once in English in the source and translated with Qt's tools
// (l10n/tandemry_zh_CN.ts, made into a .qm by the build). The windows are not translated: they
// speak Chinese whatever the locale.
//
// The language follows the locale as gettext reads it: LC_ALL, else LC_MESSAGES, else LANG; when
// that is not the C locale, LANGUAGE may list languages to try first. Simplified Chinese (zh_CN,
// zh_SG or zh) prints the Chinese texts; everything else prints English.
//
// No QCoreApplication is needed: --help and the refusals answer before the toolkit starts.
#include <QString>
#include <QStringList>
#include <cstdio>
#include <functional>

namespace l10n {

// Reads an environment variable; empty when unset.
using Environment = std::function<QByteArray(const char*)>;
// This process's environment.
QByteArray processEnvironment(const char* name);

// The languages the locale asks for, most wanted first, each as the locale names it ("zh_CN",
// "en_US", "C"); empty in the C locale, when nothing is set.
QStringList wantedLanguages(const Environment& environment = processEnvironment);

// The translation that serves those languages: "zh_CN", or empty for the English of the source.
QString translationFor(const QStringList& languages);

// The folder of the .qm files: beside the program as installed (bin/../share/tandemry/translations)
// and as built (the build tree mirrors that layout), found from the running executable.
QString translationsFolder();

// Loads the translation the locale asks for, once per process, and sets the C library's messages
// (strerror, libpq) to the locale too. True when a translation is in use; English needs none.
bool useLocaleLanguage();

// The translation of `text` in `context`, or `text` itself (as UTF-8) when there is none.
QString translate(const char* context, const char* text, const char* disambiguation = nullptr,
                  int n = -1);

// Writes a text to a terminal stream, in UTF-8.
void print(const QString& text, FILE* stream);

// An engine's reason in the locale's language where it is one of SQLite's fixed texts (the
// words of sqlite3_errstr, such as "unable to open database file"); any other text, which names
// a table or a column, stays as the engine wrote it.
QString sqliteReason(const char* reason);

} // namespace l10n

// Gives a class a static tr() in its own translation context, as Q_DECLARE_TR_FUNCTIONS does, but
// through l10n::translate, which needs no QCoreApplication. lupdate reads it as that macro (see
// l10n/CMakeLists.txt).
#define TANDEMRY_TERMINAL_TEXTS(context)                                                           \
public:                                                                                            \
    static QString tr(const char* text, const char* disambiguation = nullptr, int n = -1) {        \
        return l10n::translate(#context, text, disambiguation, n);                                 \
    }                                                                                              \
                                                                                                   \
private:
