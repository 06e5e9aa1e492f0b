#include "l10n/terminal.h"
#include <QFileInfo>
#include <QTranslator>
#include <clocale>
#include <cstdlib>
#include <memory>

#ifndef TANDEMRY_TRANSLATIONS_FROM_BIN
#error "TANDEMRY_TRANSLATIONS_FROM_BIN is set by the build"
#endif

namespace l10n {

namespace {

// "zh_CN.UTF-8@variant" -> "zh_CN".
QString withoutCodesetAndModifier(QString name) {
    for (const QChar mark : {QLatin1Char('@'), QLatin1Char('.')}) {
        const qsizetype at = name.indexOf(mark);
        if (at >= 0)
            name.truncate(at);
    }
    return name;
}

bool isCLocale(const QString& name) {
    return name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX");
}

// The translations made for each language asked for; the source's English needs none.
struct Served {
    const char* language;
    const char* translation; // nullptr: the source's English
};
constexpr Served kServed[] = {
    {"zh_CN", "zh_CN"}, {"zh_SG", "zh_CN"}, {"zh", "zh_CN"},
    {"en", nullptr},    {"C", nullptr},     {"POSIX", nullptr},
};

std::unique_ptr<QTranslator>& loaded() {
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

} // namespace

QByteArray processEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value ? QByteArray(value) : QByteArray();
}

QStringList wantedLanguages(const Environment& environment) {
    QString locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = QString::fromLocal8Bit(environment(name));
        if (!locale.isEmpty())
            break;
    }
    locale = withoutCodesetAndModifier(locale);
    if (isCLocale(locale))
        return {};
    // As gettext does: LANGUAGE's list comes first, but only where the locale is not C.
    QStringList languages;
    for (const QString& entry :
         QString::fromLocal8Bit(environment("LANGUAGE")).split(QLatin1Char(':')))
        if (!entry.isEmpty())
            languages << withoutCodesetAndModifier(entry);
    languages << locale;
    return languages;
}

QString translationFor(const QStringList& languages) {
    // The first language that is served decides, English too; any English ("en_GB") is served by
    // the source. Other languages are passed over, as gettext passes over a language it has no
    // catalogue for: "zh_TW" finds no Simplified Chinese, as the desktop entry's [zh_CN] keys.
    for (const QString& language : languages) {
        for (const Served& served : kServed)
            if (language == QLatin1String(served.language))
                return QString::fromLatin1(served.translation);
        if (language.section(QLatin1Char('_'), 0, 0) == QLatin1String("en"))
            return {};
    }
    return {};
}

QString translationsFolder() {
    const QFileInfo program(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
    return QFileInfo(program.absolutePath() + QStringLiteral("/" TANDEMRY_TRANSLATIONS_FROM_BIN))
        .absoluteFilePath();
}

bool useLocaleLanguage() {
    static const bool inUse = [] {
        // The C library's own messages (strerror, libpq's) follow the same locale; a locale that
        // is not installed leaves them in English.
        std::setlocale(LC_CTYPE, "");
        std::setlocale(LC_MESSAGES, "");
        const QString translation = translationFor(wantedLanguages());
        if (translation.isEmpty())
            return false;
        auto translator = std::make_unique<QTranslator>();
        if (!translator->load(QStringLiteral("tandemry_") + translation, translationsFolder()))
            return false;
        loaded() = std::move(translator);
        return true;
    }();
    return inUse;
}

void print(const QString& text, FILE* stream) {
    std::fputs(text.toUtf8().constData(), stream);
}

QString translate(const char* context, const char* text, const char* disambiguation, int n) {
    useLocaleLanguage();
    if (const std::unique_ptr<QTranslator>& translator = loaded()) {
        const QString found = translator->translate(context, text, disambiguation, n);
        if (!found.isEmpty())
            return found;
    }
    QString source = QString::fromUtf8(text);
    if (n >= 0)
        source.replace(QStringLiteral("%n"), QString::number(n));
    return source;
}

} // namespace l10n
