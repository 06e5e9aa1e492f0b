/*
 * Turns the rows and columns on screen into a CSV file, a spreadsheet or printed pages, reading
 * each cell through the overview model by the model's own row and column numbers. The three
 * writers run independently of one another and report how they ended in a WriteResult. While
 * writing rows they ask the callback after each 256 whether to go on. The two file writers work on
 * a temporary file and move it to the target's name as the last step, so a cancel or an error
 * leaves an earlier file there untouched.
 */
#include "overview/overview_export.h"
#include "overview/score_chart.h"
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QSaveFile>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <xlsxwriter.h>

namespace {
// Rows between two calls of the progress callback.
constexpr qsizetype kProgressEvery = 256;

bool textColumn(int column) {
    return !OverviewModel::isNumeric(column);
}

// `asText` is false for numeric columns, so a negative figure such as -3 stays a number and gets
// no apostrophe. The apostrophe goes in before the quoting, so it ends up inside the quotes: =1,2
// becomes "'=1,2".
QString csvField(QString text, bool asText) {
    if (asText && !text.isEmpty() && QStringLiteral("=+-@").contains(text.front()))
        text.prepend(QLatin1Char('\''));
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
        text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))) {
        // Inner quotes are doubled before the outer pair is added; the other way round the outer
        // pair would be doubled too. a"b becomes "a""b".
        text.replace(QLatin1String("\""), QLatin1String("\"\""));
        text = QLatin1Char('"') + text + QLatin1Char('"');
    }
    return text;
}

// The width a text takes in a spreadsheet's column: a Chinese character is two.
int columnWidthOf(const QString& text) {
    // Counts UTF-16 units, two for each from U+1100 up: 张三A gives 2 + 2 + 1 = 5.
    int width = 0;
    for (const QChar c : text)
        width += c.unicode() >= 0x1100 ? 2 : 1;
    return width;
}
} // namespace

// The whole text is gathered in memory and written in one go after the last row, so a cancel comes
// before anything is written. The callback runs only on full batches: 300 rows call it once, at
// 256.
WriteResult WriteCsv(const QString& path, const ShownTable& table, const Progress& progress) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {WriteResult::Failed, file.errorString()};
    QByteArray out("\xEF\xBB\xBF");
    QStringList fields;
    for (const int column : table.columns)
        fields << csvField(table.model->heading(column), true);
    out += fields.join(QLatin1Char(',')).toUtf8() + "\r\n";
    qsizetype done = 0;
    for (const int row : table.rows) {
        fields.clear();
        for (const int column : table.columns)
            fields << csvField(table.model->text(row, column), textColumn(column));
        out += fields.join(QLatin1Char(',')).toUtf8() + "\r\n";
        if (++done % kProgressEvery == 0 && !progress(done)) {
            file.cancelWriting();
            return {WriteResult::Cancelled, {}};
        }
    }
    // A short write skips the commit, and QSaveFile then drops its temporary file when it goes out
    // of scope.
    if (file.write(out) != out.size() || !file.commit())
        return {WriteResult::Failed, file.errorString()};
    return {};
}

WriteResult WriteXlsx(const QString& path, const ShownTable& table, const QString& sheetName,
                      const Progress& progress) {
    // Written beside the target under a name of its own, then renamed into place.
    const QFileInfo target(path);
    // The temporary file lies in the target's own directory so that the rename at the end stays
    // within one file system; rename() can't move a file to another.
    QTemporaryFile partial(
        target.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX").arg(target.fileName())));
    if (!partial.open())
        return {WriteResult::Failed, partial.errorString()};
    // Opening served to create the file and settle its unique name. It is closed so that the
    // workbook library can write to it by that name, while `partial` still deletes it on every
    // early return.
    partial.close();
    const QByteArray partialName = QFile::encodeName(partial.fileName());

    lxw_workbook_options options{};
    // In this mode a finished row can't be returned to, so cells must be written row by row from
    // the top, as the loops below do.
    options.constant_memory = LXW_TRUE; // rows go to the file as they are written
    lxw_workbook* book = workbook_new_opt(partialName.constData(), &options);
    if (!book)
        return {WriteResult::Failed, QStringLiteral("无法创建工作簿")};
    // Excel allows at most 31 characters in a sheet's name.
    lxw_worksheet* sheet = workbook_add_worksheet(book, sheetName.left(31).toUtf8().constData());
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_format* twoDecimals = workbook_add_format(book);
    format_set_num_format(twoDecimals, "0.00");
    lxw_format* percent = workbook_add_format(book);
    format_set_num_format(percent, "0.00%");

    const OverviewModel& model = *table.model;
    // Widths are measured over all the rows before any cell is written. Two is added for padding
    // and the result capped at 80: a widest text of 5 gives 7, one of 100 gives 80.
    std::vector<int> widths;
    for (const int column : table.columns) {
        int width = columnWidthOf(model.heading(column));
        for (const int row : table.rows)
            width = std::max(width, columnWidthOf(model.text(row, column)));
        widths.push_back(std::min(width + 2, 80));
    }
    for (size_t c = 0; c < widths.size(); ++c)
        worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), widths[c],
                             nullptr);
    worksheet_freeze_panes(sheet, 1, 0);

    lxw_error error = LXW_NO_ERROR;
    for (size_t c = 0; c < table.columns.size() && !error; ++c)
        error = worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c),
                                       model.heading(table.columns[c]).toUtf8().constData(), bold);
    // Sheet row 0 holds the headings, so `at` starts at 1 and `at - 1` is the number of rows done
    // once it has been advanced.
    lxw_row_t at = 1;
    bool cancelled = false;
    for (const int row : table.rows) {
        for (size_t c = 0; c < table.columns.size() && !error; ++c) {
            const int column = table.columns[c];
            const auto col = static_cast<lxw_col_t>(c);
            const std::optional<double> number = model.number(row, column);
            // The model gives the percentage already multiplied by 100, and the cell format
            // multiplies by 100 again when showing it. A score of 0.85 arrives as 85, is stored as
            // 0.85 and shows as 85.00%.
            if (column == OverviewModel::Percentage && number)
                error = worksheet_write_number(sheet, at, col, *number / 100, percent);
            else if (number)
                error = worksheet_write_number(sheet, at, col, *number,
                                               column == OverviewModel::FinalScore ? twoDecimals
                                                                                   : nullptr);
            else if (const QString text = model.text(row, column); !text.isEmpty())
                error = worksheet_write_string(sheet, at, col, text.toUtf8().constData(), nullptr);
        }
        ++at;
        if (error)
            break;
        if ((at - 1) % kProgressEvery == 0 && !progress(at - 1)) {
            cancelled = true;
            break;
        }
    }
    // Closing writes out the workbook and frees it, so it has to happen after a cancel or an error
    // as well. An error from the cells is kept over one from closing, as it came first.
    const lxw_error closed = workbook_close(book);
    if (!error)
        error = closed;
    // Tested before `error`, so a cancel is reported as such even if closing failed. The temporary
    // file is removed on return.
    if (cancelled)
        return {WriteResult::Cancelled, {}};
    if (error)
        return {WriteResult::Failed, QString::fromUtf8(lxw_strerror(error))};
    if (std::rename(partialName.constData(), QFile::encodeName(path).constData()) != 0)
        return {WriteResult::Failed, QString::fromLocal8Bit(std::strerror(errno))};
    // The file now bears the target's name, so `partial` has nothing left to delete.
    partial.setAutoRemove(false);
    return {};
}

WriteResult PrintOverview(QPrinter& printer, const ShownTable& table, const PrintHeading& heading,
                          ScoreChart* chart, const Progress& progress) {
    // The page layout is set before the painter begins, so that it already holds for the first
    // page.
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
    QPainter painter;
    if (!painter.begin(&printer))
        return {WriteResult::Failed, QStringLiteral("无法开始打印")};

    // Only the size of the paint rectangle is used: the painter's origin is already at the inner
    // corner of the margins, and adding the rectangle's offset would count them twice.
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    const QRectF area(0, 0, page.width(), page.height());
    QFont body(QStringLiteral("AR PL UMing CN"));
    body.setPointSizeF(9);
    QFont bold = body;
    bold.setBold(true);
    QFont title = body;
    title.setPointSizeF(16);
    title.setBold(true);
    // Measured against the printer, since its resolution differs from the screen's.
    const QFontMetricsF metrics(body, &printer);
    const qreal line = metrics.height() * 1.35;

    // Columns as wide as their widest text, shrunk together to the page.
    const OverviewModel& model = *table.model;
    std::vector<qreal> widths;
    qreal total = 0;
    for (const int column : table.columns) {
        // The heading is measured in bold because it is drawn in bold, which can be wider than the
        // body font.
        qreal w = QFontMetricsF(bold, &printer).horizontalAdvance(model.heading(column));
        for (const int row : table.rows)
            w = std::max(w, metrics.horizontalAdvance(model.text(row, column)));
        w += metrics.averageCharWidth() * 2;
        widths.push_back(w);
        total += w;
    }
    // Columns are only ever shrunk, never stretched: a total of 1500 on a width of 1000 scales
    // each by two thirds, and texts that no longer fit are elided.
    const qreal scale = total > area.width() ? area.width() / total : 1.0;
    for (qreal& w : widths)
        w *= scale;

    int pageNumber = 1;
    qreal y = 0;
    // Captures by reference, so it prints the page number current at the call. It uses the bottom
    // line of the area, which the row loop keeps free.
    const auto footer = [&] {
        painter.setFont(body);
        painter.drawText(QRectF(0, area.height() - line, area.width(), line), Qt::AlignCenter,
                         QStringLiteral("第 %1 页").arg(pageNumber));
    };
    // Draws one row at `y` and moves `y` below it. `cells` needs an entry for each shown column.
    // The font is set on each call because the footer and the title change it.
    const auto drawRow = [&](const QStringList& cells, bool isHeading) {
        painter.setFont(isHeading ? bold : body);
        qreal x = 0;
        for (size_t c = 0; c < widths.size(); ++c) {
            const QRectF cell(x + 2, y, widths[c] - 4, line);
            const Qt::Alignment align =
                (!isHeading && OverviewModel::isNumeric(table.columns[c]) ? Qt::AlignRight
                                                                          : Qt::AlignLeft) |
                Qt::AlignVCenter;
            painter.drawText(cell, align,
                             painter.fontMetrics().elidedText(cells[static_cast<int>(c)],
                                                              Qt::ElideRight,
                                                              static_cast<int>(cell.width())));
            x += widths[c];
        }
        y += line;
        if (isHeading)
            painter.drawLine(QPointF(0, y), QPointF(x, y));
    };
    QStringList headings;
    for (const int column : table.columns)
        headings << model.heading(column);

    painter.setFont(title);
    const qreal titleHeight = QFontMetricsF(title, &printer).height() * 1.5;
    painter.drawText(QRectF(0, y, area.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     heading.title);
    y += titleHeight;
    painter.setFont(body);
    for (const QString& text : heading.lines) {
        painter.drawText(QRectF(0, y, area.width(), line), Qt::AlignLeft | Qt::AlignVCenter, text);
        y += line;
    }
    // The chart takes 45% of the page height, starting half a line below the heading, and the
    // table follows one line beneath it. Without a chart the table starts right after the heading
    // lines.
    if (chart) {
        const QRectF place(0, y + line / 2, area.width(), area.height() * 0.45);
        chart->render(&painter, place, QRect(), Qt::KeepAspectRatio);
        y = place.bottom() + line;
    }
    drawRow(headings, true);

    qsizetype done = 0;
    for (const int row : table.rows) {
        // A row must end above the footer's line. With a height of 1000 and lines of 50, a row at
        // 900 still fits and one at 901 starts a new page.
        if (y + line > area.height() - line) {
            // The footer has to be drawn before newPage(), while the painter is still on the page
            // it belongs to, and before the number goes up.
            footer();
            if (!printer.newPage()) {
                painter.end();
                return {WriteResult::Failed, QStringLiteral("无法打印下一页")};
            }
            ++pageNumber;
            y = 0;
            drawRow(headings, true);
        }
        QStringList cells;
        for (const int column : table.columns)
            cells << model.text(row, column);
        drawRow(cells, false);
        if (++done % kProgressEvery == 0 && !progress(done)) {
            // The job is aborted before the painter ends, since ending the painter would otherwise
            // complete it.
            printer.abort();
            painter.end();
            return {WriteResult::Cancelled, {}};
        }
    }
    // The loop draws a footer only when it leaves a page, so the last page gets its own here, as
    // does the single page of an empty table.
    footer();
    if (!painter.end())
        return {WriteResult::Failed, QStringLiteral("打印未能完成")};
    return {};
}
