// A roster as a BIFF workbook (.xls, Excel 97-2003), read by FreeXL, which decodes the workbook's
// texts to UTF-8 and its dates by their cells' formats.
#include "roster/roster_detail.h"
#include <QFile>
#include <freexl.h>
#include <memory>

namespace roster::detail {
namespace {

// Opens a workbook through one FreeXL handle, collects its sheet names at once, and copies a
// chosen sheet cell by cell into a SheetBuilder. The constructor either leaves an open workbook
// with at least one sheet or fails, so read() can rely on the handle. inspectXls stops after the
// constructor, while readXls goes on to read(). Each call opens the file anew, and nothing is kept
// between the two.
class XlsFile {
public:
    XlsFile(const QString& path, const Limits& limits) : path_(path), limits_(limits) {
        const int rc = freexl_open(QFile::encodeName(path).constData(), &handle_);
        if (rc != FREEXL_OK) {
            if (rc == FREEXL_BIFF_WORKBOOK_NOT_FOUND)
                fail(QStringLiteral("文件%1不是 Excel 工作簿（它可能设有打开密码，或是 Word 等其他 "
                                    "Office 文档），无法读入；若设有密码，请先取消密码后再导入。")
                         .arg(fileLabel(path)));
            if (rc == FREEXL_INSUFFICIENT_MEMORY)
                fail(QStringLiteral("内存不足，无法读入工作簿%1。").arg(fileLabel(path)));
            failDamaged(rc);
        }
        unsigned int info = 0;
        // Some protected workbooks open without an error and show their protection only here, so
        // this is asked before the names or cells are read.
        if (freexl_get_info(handle_, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK &&
            info == FREEXL_BIFF_OBFUSCATED)
            fail(QStringLiteral("工作簿%1设有打开密码，无法读入；请先在 Excel 或 WPS 中取消密码后再"
                                "导入。")
                     .arg(fileLabel(path)));
        unsigned int count = 0;
        if (freexl_get_info(handle_, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK)
            failDamaged(FREEXL_UNKNOWN);
        // The names are stored in FreeXL's order, so a position in `names_` is also the index that
        // selects the sheet. A null name is kept as an empty one to hold its place.
        for (unsigned int i = 0; i < count; ++i) {
            const char* name = nullptr;
            if (freexl_get_worksheet_name(handle_, static_cast<unsigned short>(i), &name) !=
                FREEXL_OK)
                failDamaged(FREEXL_UNKNOWN);
            names_.append(name ? QString::fromUtf8(name) : QString());
        }
        if (names_.isEmpty())
            fail(QStringLiteral("工作簿%1中没有工作表，无法读入。").arg(fileLabel(path)));
    }
    XlsFile(const XlsFile&) = delete;
    XlsFile& operator=(const XlsFile&) = delete;

    const QStringList& names() const { return names_; }

    Sheet read(int index, const Progress& progress) {
        if (index >= names_.size())
            fail(QStringLiteral("工作簿%1中没有第 %2 个工作表。")
                     .arg(fileLabel(path_))
                     .arg(index + 1));
        const QString where = QStringLiteral("工作表“%1”").arg(names_[index]);
        // FreeXL's dimension and cell calls work on the active sheet, so the selection must come
        // first.
        if (freexl_select_active_worksheet(handle_, static_cast<unsigned short>(index)) !=
            FREEXL_OK)
            failDamaged(FREEXL_UNKNOWN);
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_worksheet_dimensions(handle_, &rows, &columns) != FREEXL_OK)
            failDamaged(FREEXL_UNKNOWN);
        const qint64 size = QFile(path_).size();
        SheetBuilder sheet(limits_, where, true);
        for (unsigned int row = 0; row < rows; ++row) {
            // FreeXL gives no byte position, so progress is the share of rows scaled to the file's
            // size: at row 256 of 1000 in a file of 500,000 bytes, 128,000 is reported.
            if (row % 256 == 0)
                report(progress, rows ? size * row / rows : 0, size);
            for (unsigned short column = 0; column < columns; ++column) {
                FreeXL_CellValue cell;
                if (freexl_get_cell_value(handle_, row, column, &cell) != FREEXL_OK)
                    failDamaged(FREEXL_UNKNOWN);
                // Blank cells and cell types that cellText does not handle come back empty and are
                // not put into the sheet.
                QString text = cellText(cell);
                if (!text.isEmpty())
                    sheet.put(row, column, std::move(text));
            }
        }
        report(progress, size, size);
        return sheet.finish();
    }

private:
    [[noreturn]] void failDamaged(int rc) const {
        fail(QStringLiteral(
                 "工作簿%1已损坏，或不是能读入的 .xls 工作簿（FreeXL 错误 %2），无法读入；"
                 "请用 Excel 或 WPS 打开后另存为 .xlsx 再导入。")
                 .arg(fileLabel(path_))
                 .arg(rc));
    }

    static QString cellText(const FreeXL_CellValue& cell) {
        switch (cell.type) {
        case FREEXL_CELL_INT:
            return QString::number(cell.value.int_value);
        case FREEXL_CELL_DOUBLE:
            return generalNumber(cell.value.double_value);
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_TIME:
            return QString::fromUtf8(cell.value.text_value);
        case FREEXL_CELL_DATETIME: {
            // "yyyy-MM-dd hh:mm:ss", the time left out at midnight as a workbook's date shows.
            QString text = QString::fromUtf8(cell.value.text_value);
            // The suffix with its leading blank is 9 characters: "2024-03-01 00:00:00" becomes
            // "2024-03-01", while "2024-03-01 08:30:00" stays whole.
            if (text.endsWith(QLatin1String(" 00:00:00")))
                text.chop(9);
            return text;
        }
        default:
            return {};
        }
    }

    QString path_;
    Limits limits_;
    // Closed also when the opening fails, as FreeXL asks.
    struct Handle {
        // A member of its own because a failing constructor does not run ~XlsFile, but does
        // destroy the members already built, and so closes the handle.
        const void* handle = nullptr;
        ~Handle() {
            if (handle)
                freexl_close(handle);
        }
    } owner_;
    // Another name for the owner's pointer, so freexl_open writes straight into what the
    // destructor closes. It must stay declared after `owner_`. As a reference into the object
    // itself, it is also a reason why XlsFile cannot be copied.
    const void*& handle_ = owner_.handle;
    QStringList names_;
};

} // namespace

Book inspectXls(const QString& path, const Limits& limits) {
    XlsFile file(path, limits);
    Book book;
    book.format = Format::Xls;
    book.sheetNames = file.names();
    return book;
}

Sheet readXls(const QString& path, int sheetIndex, const Progress& progress, const Limits& limits) {
    XlsFile file(path, limits);
    return file.read(sheetIndex, progress);
}

} // namespace roster::detail
