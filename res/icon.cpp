// Icon 130: a blue notebook with a spiral binding and a green check mark on its page.
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace res {

QImage drawIcon130() {
    QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // Soft shadow, then the cover.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 50));
    p.drawRoundedRect(QRectF(24, 14, 86, 108), 10, 10);
    QLinearGradient cover(0, 10, 0, 118);
    cover.setColorAt(0, QColor(0x3D, 0x82, 0xCC));
    cover.setColorAt(1, QColor(0x23, 0x5A, 0x9E));
    p.setBrush(cover);
    p.drawRoundedRect(QRectF(20, 10, 86, 108), 10, 10);

    // The page, with ruled lines.
    p.setBrush(QColor(0xFB, 0xFC, 0xFE));
    p.drawRoundedRect(QRectF(34, 18, 64, 92), 4, 4);
    p.setPen(QPen(QColor(0xB9, 0xD3, 0xEE), 2));
    for (int y = 32; y <= 100; y += 11)
        p.drawLine(QPointF(40, y), QPointF(92, y));

    // Spiral binding on the left edge.
    for (int y = 20; y <= 104; y += 12) {
        p.setPen(QPen(QColor(0x1B, 0x3F, 0x6E), 1.5));
        p.setBrush(QColor(0xE4, 0xE9, 0xF0));
        p.drawEllipse(QPointF(27, y + 3), 5, 3.5);
        p.setPen(QPen(QColor(0x8A, 0x96, 0xA6), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(20, y + 3), QPointF(32, y + 3));
    }

    // The check mark, with a white rim so it stands out on the lines.
    QPainterPath check;
    check.moveTo(46, 66);
    check.lineTo(60, 82);
    check.lineTo(90, 42);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 18, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(check);
    p.setPen(QPen(QColor(0x2E, 0xAA, 0x4A), 11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(check);
    p.end();
    return image;
}

} // namespace res
