#include "ui/template.h"
#include <QFontMetrics>
#include <QString>
#include <map>

namespace ui {

namespace {

// SimSun is not on this system; AR PL UMing is a Song/Ming face with the same metrics.
constexpr const char* kSongFace = "AR PL UMing CN";

bool isSongFace(const QString& family) {
    return family == QStringLiteral("宋体") ||
           family.compare(QStringLiteral("SimSun"), Qt::CaseInsensitive) == 0;
}

int pixelHeight(int pointSize) {
    return (pointSize * 96 + 36) / 72;
}

} // namespace

QFont templateFont(const DialogTemplate& t) {
    const QString family = QString::fromUtf8(t.font);
    QFont font;
    font.setFamilies({isSongFace(family) ? QString::fromLatin1(kSongFace) : family});
    font.setPixelSize(pixelHeight(t.pointSize));
    font.setStyleHint(QFont::Serif);
    return font;
}

DialogUnits dialogUnits(const DialogTemplate& t) {
    const int height = pixelHeight(t.pointSize);
    if (isSongFace(QString::fromUtf8(t.font))) {
        // The design fixes the Song face's figures: 12 px high with 6 px average width, 13 px with
        // 7 px, so layouts do not shift with the rasteriser in use.
        if (height == 12)
            return {6, 12};
        if (height == 13)
            return {7, 13};
    }
    // Any other font: average width of A-Z and a-z, as the dialog manager measures it.
    const QFontMetrics metrics(templateFont(t));
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int average = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
    return {average, metrics.height()};
}

QSize clientSize(const DialogTemplate& t) {
    return dialogUnits(t).size(t.cx, t.cy);
}

QRect controlRect(const DialogTemplate& t, const ControlTemplate& c) {
    return dialogUnits(t).rect(c.x, c.y, c.cx, c.cy);
}

namespace {
std::map<QString, std::function<QIcon()>>& icons() {
    static std::map<QString, std::function<QIcon()>> registry;
    return registry;
}
} // namespace

void registerIcon(const QString& name, std::function<QIcon()> make) {
    icons()[name] = std::move(make);
}

QIcon iconResource(const QString& name) {
    const auto it = icons().find(name);
    return it == icons().end() || !it->second ? QIcon() : it->second();
}

} // namespace ui
