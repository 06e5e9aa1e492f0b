// A roster as an Office Open XML workbook (.xlsx): a zip (libzip, its consistency checked) of XML
// parts read by Qt's streaming reader. The workbook is found through the package's relationships,
// the sheets through the workbook's. Each part is streamed in chunks; the bytes unpacked are
// counted here (a zip's declared sizes are not trusted) against one budget for all parts, and a
// guard in front of the XML reader refuses a document type definition and bounds every piece of
// markup or text the reader would have to hold at once.
#include "roster/roster_detail.h"
#include <QDateTime>
#include <QFile>
#include <QUrl>
#include <QXmlStreamReader>
#include <memory>
#include <zip.h>

namespace roster::detail {
namespace {

// Reads a workbook by following its package: the root relationships lead to the workbook part,
// that part names the sheets, and its relationships lead to the sheet, shared strings and styles.
// The Workbook constructor does the first two steps, which is all inspectXlsx needs; readSheet
// then loads styles and strings before the cells, because cellText looks both up. Each part is an
// XmlPart that pulls chunks from the zip on demand, passes them through a MarkupGuard and hands
// them to the XML reader. All parts of a Workbook draw on its one Budget.
constexpr qint64 chunkBytes = 64 * 1024;

// Still holds its %1; the places that use it fill in the file's label.
const QString notWorkbook =
    QStringLiteral("文件%1是 zip 压缩文件，但不是 Excel 工作簿（.xlsx），无法读入。");

[[noreturn]] void failDamaged(const QString& path, const QString& what) {
    fail(QStringLiteral(
             "工作簿%1已损坏或不完整（%2），无法读入；请用 Excel 或 WPS 打开后重新保存再导入。")
             .arg(fileLabel(path), what));
}

// What went wrong in the zip, as the user is told it.
QString zipReason(int code) {
    switch (code) {
    case ZIP_ER_NOZIP:
        return QStringLiteral("不是完整的 zip 文件");
    case ZIP_ER_INCONS:
        return QStringLiteral("zip 的目录前后不一致");
    case ZIP_ER_CRC:
        return QStringLiteral("解压后的校验和不符");
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
        return QStringLiteral("压缩的数据有误");
    case ZIP_ER_COMPNOTSUPP:
        return QStringLiteral("使用了不支持的压缩方式");
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
        return QStringLiteral("内容经过加密");
    case ZIP_ER_EOF:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
        return QStringLiteral("文件不完整");
    case ZIP_ER_MEMORY:
        return QStringLiteral("内存不足");
    default:
        return QStringLiteral("zip 错误 %1").arg(code);
    }
}

// zip_discard closes the archive without writing anything back, which suits one opened only for
// reading.
struct ZipCloser {
    void operator()(zip_t* zip) const { zip_discard(zip); }
};
struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// What all parts of one workbook may unpack to together.
struct Budget {
    qint64 used = 0;
    qint64 limit = 0;
};

// The progress of the parts a sheet's reading unpacks.
struct ProgressState {
    const Progress* progress = nullptr;
    qint64 done = 0;
    qint64 total = 0;
};

// Follows the XML's lexical structure byte by byte just far enough to bound what the reader holds:
// each run of text and each tag, comment, CDATA section or processing instruction may be at most
// `maxToken` bytes; a document type definition is refused where it starts.
class MarkupGuard {
public:
    MarkupGuard(qint64 maxToken, std::function<void(bool text)> tooLong)
        : maxToken_(maxToken), tooLong_(std::move(tooLong)) {}

    // State, length and run carry over between calls, so markup may be split anywhere between
    // chunks. In `<a b="x>y">` the first `>` falls in Quote and does not end the tag; only the
    // last one returns to Text.
    void scan(const char* data, qint64 size) {
        for (qint64 i = 0; i < size; ++i) {
            const char c = data[i];
            // The length restarts whenever begin() is called, so the bound applies to one piece at
            // a time and not to the part. CDATA counts as text, so its message speaks of a cell's
            // text and not of markup.
            if (++length_ > maxToken_)
                tooLong_(state_ == State::Text || state_ == State::CData);
            switch (state_) {
            case State::Text:
                if (c == '<')
                    begin(State::Open);
                break;
            case State::Open:
                if (c == '?')
                    state_ = State::Pi;
                else if (c == '!')
                    state_ = State::Bang;
                else
                    state_ = c == '>' ? State::Text : State::Tag;
                break;
            case State::Bang:
                // One character is enough to tell the three apart: `<!-` can only be a comment,
                // `<![` a CDATA section, and what else follows `<!` is a declaration.
                if (c == '-')
                    state_ = State::Comment;
                else if (c == '[')
                    state_ = State::CData;
                else
                    fail(QStringLiteral("工作簿中有文档类型定义（DTD），Excel 工作簿从不含有它，"
                                        "此文件可能是恶意构造的，无法读入。"));
                run_ = 0;
                break;
            case State::Tag:
                if (c == '"' || c == '\'') {
                    quote_ = c;
                    state_ = State::Quote;
                } else if (c == '>') {
                    begin(State::Text);
                }
                break;
            case State::Quote:
                if (c == quote_)
                    state_ = State::Tag;
                break;
            case State::Comment:
            case State::CData:
            case State::Pi: {
                const char mark = state_ == State::Comment ? '-'
                                  : state_ == State::CData ? ']'
                                                           : '?';
                // A comment ends with `-->` and CDATA with `]]>`, so two marks must precede the
                // `>`; a processing instruction ends with `?>` and needs one. With `>=`, `]]]>`
                // also ends its section.
                const int needed = state_ == State::Pi ? 1 : 2;
                if (c == '>' && run_ >= needed)
                    begin(State::Text);
                else
                    run_ = c == mark ? run_ + 1 : 0;
                break;
            }
            }
        }
    }

private:
    enum class State { Text, Open, Bang, Tag, Quote, Comment, CData, Pi };
    void begin(State state) {
        state_ = state;
        length_ = 0;
        run_ = 0;
    }

    qint64 maxToken_;
    std::function<void(bool)> tooLong_;
    State state_ = State::Text;
    qint64 length_ = 0;
    int run_ = 0;
    char quote_ = '"';
};

// One XML part of the workbook, streamed from the zip into the reader.
class XmlPart {
public:
    // The larger bound wins: with cellChars at 32,767 the formula gives 394,228, so the 1,048,576
    // of `1 << 20` applies; the formula takes over once cellChars exceeds 87,296. The callback
    // holds `this`, so the object must stay where it was built.
    XmlPart(const QString& path, zip_t* zip, zip_int64_t index, Budget& budget,
            const Limits& limits, const QString& where, ProgressState* progress = nullptr)
        : path_(path), budget_(budget), progress_(progress), limits_(limits), where_(where),
          guard_(std::max<qint64>(1 << 20, qint64(limits.cellChars) * 12 + 1024),
                 [this](bool text) { tooLong(text); }) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(zip, static_cast<zip_uint64_t>(index), 0, &stat) != 0)
            failDamaged(path_, zipReason(zip_error_code_zip(zip_get_error(zip))));
        // Asked before the entry is opened, so that the user is told to remove the password
        // instead of reading a general zip error.
        if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
            fail(QStringLiteral("工作簿%1的内容经过加密，无法读入；请先取消密码后再导入。")
                     .arg(fileLabel(path_)));
        file_.reset(zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0));
        if (!file_)
            failDamaged(path_, zipReason(zip_error_code_zip(zip_get_error(zip))));
    }

    // For looking at the current token. Moving on must go through next(), which alone refills the
    // reader.
    QXmlStreamReader& xml() { return reader_; }

    // The next token, reading more of the part where the reader needs it. Refuses broken XML, a
    // truncated part and a document type definition.
    QXmlStreamReader::TokenType next() {
        // The reader reports a premature end whenever it runs out of bytes, and can resume once
        // more are added. So that error means "feed and try again" until the zip entry is used up;
        // after that it means a truncated part.
        for (;;) {
            const QXmlStreamReader::TokenType token = reader_.readNext();
            if (token == QXmlStreamReader::Invalid) {
                if (reader_.error() == QXmlStreamReader::PrematureEndOfDocumentError && !atEnd_) {
                    feed();
                    continue;
                }
                failDamaged(path_, atEnd_ && reader_.error() ==
                                                 QXmlStreamReader::PrematureEndOfDocumentError
                                       ? QStringLiteral("内容不完整")
                                       : QStringLiteral("XML 有误：%1").arg(reader_.errorString()));
            }
            // Besides the guard's test on the raw bytes, this one refuses what the XML reader
            // itself takes for a type definition.
            if (token == QXmlStreamReader::DTD)
                fail(QStringLiteral(
                    "工作簿中有文档类型定义（DTD），此文件可能是恶意构造的，无法读入。"));
            return token;
        }
    }

    // Moves to the next element's start; false at the end of the part.
    bool nextStartElement() {
        for (;;) {
            const auto token = next();
            if (token == QXmlStreamReader::EndDocument)
                return false;
            if (token == QXmlStreamReader::StartElement)
                return true;
        }
    }

    // The text inside the current element, up to its end; at most `maxChars` characters.
    QString text(qint64 maxChars, const std::function<void()>& tooLongCell) {
        QString text;
        for (int depth = 1; depth > 0;) {
            switch (next()) {
            case QXmlStreamReader::StartElement:
                ++depth;
                break;
            case QXmlStreamReader::EndElement:
                --depth;
                break;
            case QXmlStreamReader::Characters:
                if (depth == 1) {
                    // The reader may deliver one text in several pieces, so the limit is tested on
                    // the sum, before the piece is added.
                    if (text.size() + reader_.text().size() > maxChars)
                        tooLongCell();
                    text += reader_.text();
                }
                break;
            case QXmlStreamReader::EndDocument:
                failDamaged(path_, QStringLiteral("内容不完整"));
            default:
                break;
            }
        }
        return text;
    }

    // Skips the current element's content, up to its end.
    void skip() {
        for (int depth = 1; depth > 0;) {
            const auto token = next();
            if (token == QXmlStreamReader::StartElement)
                ++depth;
            else if (token == QXmlStreamReader::EndElement)
                --depth;
            else if (token == QXmlStreamReader::EndDocument)
                failDamaged(path_, QStringLiteral("内容不完整"));
        }
    }

private:
    void feed() {
        QByteArray chunk(chunkBytes, Qt::Uninitialized);
        const zip_int64_t n = zip_fread(file_.get(), chunk.data(), chunkBytes);
        if (n < 0)
            failDamaged(path_, zipReason(zip_error_code_zip(zip_file_get_error(file_.get()))));
        if (n == 0) {
            // Only noted here; next() asks the reader once more and then decides whether the
            // document was complete.
            atEnd_ = true;
            return;
        }
        // Counts the bytes actually unpacked, before the reader gets them, so a part over the
        // budget stops at the chunk that passes the limit.
        budget_.used += n;
        if (budget_.used > budget_.limit)
            fail(QStringLiteral("工作簿%1解压后超过 %2（能读入的上限），可能已损坏或是恶意构造的"
                                "文件，无法读入。")
                     .arg(fileLabel(path_), sizeText(budget_.limit)));
        chunk.truncate(n);
        // Has to come before addData: the reader buffers what it is given, and the guard's bound
        // is only of use ahead of that.
        guard_.scan(chunk.constData(), n);
        reader_.addData(chunk);
        if (progress_) {
            progress_->done += n;
            report(*progress_->progress, progress_->done, progress_->total);
        }
    }

    // Called by the guard during feed(). Neither branch returns, so the chunk that broke the bound
    // does not reach the reader.
    void tooLong(bool text) {
        if (text)
            fail(QStringLiteral("%1中有单元格的文字超过 %2 个字符（一个单元格最多能有的字符数），"
                                "无法读入。")
                     .arg(where_)
                     .arg(limits_.cellChars));
        failDamaged(path_, QStringLiteral("有过长的标记"));
    }

    QString path_;
    Budget& budget_;
    ProgressState* progress_;
    Limits limits_;
    QString where_;
    MarkupGuard guard_;
    std::unique_ptr<zip_file_t, EntryCloser> file_;
    QXmlStreamReader reader_;
    bool atEnd_ = false;
};

struct Relationship {
    QString id;
    QString type;
    QString target; // the part's name in the zip
};

// A part's folder ("xl/" for "xl/workbook.xml").
QString folderOf(const QString& part) {
    const qsizetype slash = part.lastIndexOf(u'/');
    return slash < 0 ? QString() : part.left(slash + 1);
}

// A relationship's target as a part name: from the package's root when it starts with "/", else
// from the source's folder, with "." and ".." resolved.
QString resolveTarget(const QString& source, const QString& target) {
    // From the source "xl/workbook.xml", the target "worksheets/sheet1.xml" becomes
    // "xl/worksheets/sheet1.xml", "/xl/styles.xml" becomes "xl/styles.xml" and "../a.xml" becomes
    // "a.xml". Percent escapes are decoded first, since the zip is searched by plain names.
    const QString decoded = QUrl::fromPercentEncoding(target.toUtf8());
    const QString joined = decoded.startsWith(u'/') ? decoded.mid(1) : folderOf(source) + decoded;
    QStringList parts;
    for (const QString& segment : joined.split(u'/', Qt::SkipEmptyParts)) {
        if (segment == u"..") {
            // A ".." at the root has nothing to remove and is dropped, so the result does not
            // climb out of the package.
            if (!parts.isEmpty())
                parts.removeLast();
        } else if (segment != u".") {
            parts.append(segment);
        }
    }
    return parts.join(u'/');
}

// "xl/workbook.xml" has its relationships in "xl/_rels/workbook.xml.rels".
QString relsOf(const QString& part) {
    const qsizetype slash = part.lastIndexOf(u'/');
    return folderOf(part) + QStringLiteral("_rels/") + part.mid(slash + 1) +
           QStringLiteral(".rels");
}

// An absent attribute gives an empty string, the same as an empty one; callers that must tell a
// number apart check the conversion.
QString attribute(const QXmlStreamReader& xml, const char* name) {
    return xml.attributes().value(QLatin1String(name)).toString();
}

// An attribute in the relationships' namespace (r:id), whatever its prefix.
QString relationshipId(const QXmlStreamReader& xml) {
    for (const QXmlStreamAttribute& a : xml.attributes()) {
        // A plain `id` without a namespace is passed over, since only the namespaced one refers to
        // a relationship.
        if (a.name() == u"id" && !a.namespaceUri().isEmpty())
            return a.value().toString();
    }
    return {};
}

class Workbook {
public:
    Workbook(const QString& path, const Limits& limits) : path_(path), limits_(limits) {
        budget_.limit = limits.unpackedBytes;
        int error = 0;
        zip_.reset(
            zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
        if (!zip_) {
            const QString reason = zipReason(error);
            // These codes mean that the file itself is broken, so the advice to save it again
            // fits. The others, such as too little memory, get a message without that advice.
            if (error == ZIP_ER_NOZIP || error == ZIP_ER_INCONS || error == ZIP_ER_EOF ||
                error == ZIP_ER_READ || error == ZIP_ER_SEEK || error == ZIP_ER_CRC)
                failDamaged(path, reason);
            fail(QStringLiteral("无法打开工作簿%1：%2").arg(fileLabel(path), reason));
        }
        const QList<Relationship> root = relationships(QString());
        for (const Relationship& r : root) {
            // Only the end of the type is compared, because the address before it differs between
            // the transitional and the strict form of the format. A target absent from the zip is
            // passed over, which lets readWorkbook open the part without testing its index.
            if (r.type.endsWith(u"/officeDocument") && entry(r.target) >= 0) {
                workbookPart_ = r.target;
                break;
            }
        }
        if (workbookPart_.isEmpty())
            fail(notWorkbook.arg(fileLabel(path)));
        readWorkbook();
    }

    const QStringList& sheetNames() const { return sheetNames_; }

    Sheet readSheet(int index, const Progress& progress) {
        if (index >= sheetNames_.size())
            fail(QStringLiteral("工作簿%1中没有第 %2 个工作表。")
                     .arg(fileLabel(path_))
                     .arg(index + 1));
        const QString where = QStringLiteral("工作表“%1”").arg(sheetNames_[index]);
        QString sheetPart, stringsPart, stylesPart;
        for (const Relationship& r : relationships(workbookPart_)) {
            // The sheet is found by its relationship's id, as its part's name need not follow the
            // order of the sheets. Strings and styles are found by type, since the workbook's
            // sheet list does not mention them.
            if (r.id == sheetIds_[index])
                sheetPart = r.target;
            else if (r.type.endsWith(u"/sharedStrings"))
                stringsPart = r.target;
            else if (r.type.endsWith(u"/styles"))
                stylesPart = r.target;
        }
        const zip_int64_t sheetEntry = sheetPart.isEmpty() ? -1 : entry(sheetPart);
        if (sheetEntry < 0)
            failDamaged(path_, QStringLiteral("找不到%1的内容").arg(where));

        // The declared sizes serve only as the total of the progress shown; what may be unpacked
        // is decided by the budget. Styles are read without progress and so are not in the total.
        ProgressState state{&progress, 0, declaredSize(sheetEntry)};
        const zip_int64_t stringsEntry = stringsPart.isEmpty() ? -1 : entry(stringsPart);
        if (stringsEntry >= 0)
            state.total += declaredSize(stringsEntry);
        // Styles and strings are optional: without them numbers are shown plainly, and a cell that
        // refers to a shared string is refused in cellText.
        if (const zip_int64_t e = stylesPart.isEmpty() ? -1 : entry(stylesPart); e >= 0)
            readStyles(e, where);
        if (stringsEntry >= 0)
            readStrings(stringsEntry, where, progress ? &state : nullptr);
        // Null where no progress is wanted, since XmlPart calls report() through this pointer
        // whenever it is set.
        return readCells(sheetEntry, where, progress ? &state : nullptr);
    }

private:
    zip_int64_t entry(const QString& name) {
        // Part names are compared without regard to case, so a target written "xl/Workbook.xml"
        // finds the entry "xl/workbook.xml". Gives -1 where there is none.
        return zip_name_locate(zip_.get(), name.toUtf8().constData(), ZIP_FL_NOCASE);
    }

    qint64 declaredSize(zip_int64_t index) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        // Capped at 2 to the power of 40, so that the sum of two sizes stays well within qint64
        // whatever the zip declares. An undeclared size counts as 0.
        if (zip_stat_index(zip_.get(), static_cast<zip_uint64_t>(index), 0, &stat) == 0 &&
            (stat.valid & ZIP_STAT_SIZE))
            return static_cast<qint64>(std::min<zip_uint64_t>(stat.size, 1ULL << 40));
        return 0;
    }

    // The relationships of a part (the package's own for an empty name); none where it has none.
    QList<Relationship> relationships(const QString& part) {
        const QString relsPart = part.isEmpty() ? QStringLiteral("_rels/.rels") : relsOf(part);
        const zip_int64_t index = entry(relsPart);
        QList<Relationship> list;
        if (index < 0)
            return list;
        XmlPart xml(path_, zip_.get(), index, budget_, limits_, QString());
        while (xml.nextStartElement()) {
            if (xml.xml().name() != u"Relationship")
                continue;
            // An external target, such as a hyperlink, lies outside the zip and must not be
            // resolved to a part name.
            if (attribute(xml.xml(), "TargetMode").compare(u"External", Qt::CaseInsensitive) == 0)
                continue;
            list.append({attribute(xml.xml(), "Id"), attribute(xml.xml(), "Type"),
                         resolveTarget(part, attribute(xml.xml(), "Target"))});
            if (list.size() > 100000)
                failDamaged(path_, QStringLiteral("关系表过大"));
        }
        return list;
    }

    void readWorkbook() {
        XmlPart xml(path_, zip_.get(), entry(workbookPart_), budget_, limits_, QString());
        bool sawWorkbook = false;
        while (xml.nextStartElement()) {
            const QStringView name = xml.xml().name();
            if (name == u"workbook") {
                sawWorkbook = true;
            } else if (name == u"workbookPr") {
                const QString value = attribute(xml.xml(), "date1904");
                // Tells which of the two date systems the serial numbers count from; cellText
                // passes it on to serialDate for cells with a date style.
                date1904_ = value == u"1" || value.compare(u"true", Qt::CaseInsensitive) == 0;
            } else if (name == u"sheet") {
                // Both lists grow together, one entry per sheet, so an index into the names also
                // finds the id. A sheet without an id keeps its place with an empty one.
                sheetNames_.append(attribute(xml.xml(), "name"));
                sheetIds_.append(relationshipId(xml.xml()));
                if (sheetNames_.size() > 65535)
                    failDamaged(path_, QStringLiteral("工作表过多"));
            }
        }
        if (!sawWorkbook)
            fail(notWorkbook.arg(fileLabel(path_)));
        if (sheetNames_.isEmpty())
            fail(QStringLiteral("工作簿%1中没有工作表，无法读入。").arg(fileLabel(path_)));
    }

    void readStyles(zip_int64_t index, const QString& where) {
        XmlPart xml(path_, zip_.get(), index, budget_, limits_, where);
        QHash<int, QString> customFormats;
        QList<int> cellFormats;
        int inCellXfs = 0;
        for (;;) {
            const auto token = xml.next();
            if (token == QXmlStreamReader::EndDocument)
                break;
            // `xf` elements also occur outside cellXfs, for named styles, but a cell's `s` counts
            // only those inside it. Taking in the others would shift each index.
            if (token == QXmlStreamReader::EndElement && xml.xml().name() == u"cellXfs")
                inCellXfs = 0;
            if (token != QXmlStreamReader::StartElement)
                continue;
            const QStringView name = xml.xml().name();
            if (name == u"numFmt") {
                customFormats.insert(attribute(xml.xml(), "numFmtId").toInt(),
                                     attribute(xml.xml(), "formatCode"));
            } else if (name == u"cellXfs") {
                inCellXfs = 1;
            } else if (name == u"xf" && inCellXfs) {
                cellFormats.append(attribute(xml.xml(), "numFmtId").toInt());
                if (cellFormats.size() > 1000000)
                    failDamaged(path_, QStringLiteral("单元格格式过多"));
            }
        }
        dateStyles_.clear();
        // Resolved only after the whole part is read, so the order of its sections does not
        // matter. A format code written in the file goes before the built-in meaning of its id.
        // Entry n of the result belongs to cells with s="n".
        for (const int id : cellFormats) {
            const auto custom = customFormats.constFind(id);
            dateStyles_.append(custom != customFormats.cend() ? isDateFormatCode(*custom)
                                                              : isBuiltInDateFormat(id));
        }
    }

    void readStrings(zip_int64_t index, const QString& where, ProgressState* progress) {
        XmlPart xml(path_, zip_.get(), index, budget_, limits_, where, progress);
        const auto tooLong = [&] {
            fail(QStringLiteral("%1中有单元格的文字超过 %2 个字符（一个单元格最多能有的字符数），"
                                "无法读入。")
                     .arg(where)
                     .arg(limits_.cellChars));
        };
        QString current;
        bool inItem = false;
        for (;;) {
            const auto token = xml.next();
            if (token == QXmlStreamReader::EndDocument)
                break;
            if (token == QXmlStreamReader::EndElement && xml.xml().name() == u"si") {
                // Cells refer to strings by position, so an item without text must be stored as
                // well; leaving it out would shift the ones after it.
                strings_.append(current);
                current.clear();
                inItem = false;
                if (strings_.size() > limits_.cells)
                    fail(QStringLiteral("工作簿%1的共享文字表超过 %2 项（能读入的单元格数），无法"
                                        "读入。")
                             .arg(fileLabel(path_))
                             .arg(limits_.cells));
                continue;
            }
            if (token != QXmlStreamReader::StartElement)
                continue;
            const QStringView name = xml.xml().name();
            if (name == u"si") {
                inItem = true;
            } else if (name == u"rPh" || name == u"phoneticPr") {
                xml.skip(); // the reading of the text (its phonetic guide), not the text
            } else if (name == u"t" && inItem) {
                // A rich text has several runs that join into one string and share one limit: with
                // cellChars at 32,767 and 30,000 characters gathered, the next run may bring
                // 2,767.
                current += xml.text(limits_.cellChars - current.size(), tooLong);
            }
        }
    }

    // A cell's value as a spreadsheet shows it.
    QString cellText(const QString& type, int style, const QString& value) const {
        if (type == u"s") {
            bool ok = false;
            const qint64 index = value.trimmed().toLongLong(&ok);
            // An index past the table is refused and not shown as blank, since the cell's real
            // content cannot be known.
            if (!ok || index < 0 || index >= strings_.size())
                failDamaged(path_, QStringLiteral("单元格引用了不存在的共享文字"));
            return strings_[index];
        }
        if (type == u"b")
            return value.trimmed() == u"1"   ? QStringLiteral("TRUE")
                   : value.trimmed() == u"0" ? QStringLiteral("FALSE")
                                             : value;
        if (type == u"d") {
            // "2024-03-01T00:00:00" is shown as "2024-03-01", and a time other than midnight is
            // kept. Text that is no ISO date stays as it stands.
            QDateTime when = QDateTime::fromString(value.trimmed(), Qt::ISODateWithMs);
            if (!when.isValid())
                return value;
            return when.time() == QTime(0, 0)
                       ? when.date().toString(QStringLiteral("yyyy-MM-dd"))
                       : when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        }
        if (type == u"str" || type == u"e" || type == u"inlineStr")
            return value;
        // A number (t="n" or none).
        bool ok = false;
        const double number = value.trimmed().toDouble(&ok);
        // An empty value is no number either, so a cell that has only formatting comes back empty
        // here.
        if (!ok)
            return value;
        // The bounds test also covers a workbook without styles, where the list is empty. If
        // serialDate gives nothing for the number, it is shown as a plain number.
        if (style >= 0 && style < dateStyles_.size() && dateStyles_[style]) {
            const QString date = serialDate(number, date1904_);
            if (!date.isEmpty())
                return date;
        }
        return generalNumber(number);
    }

    // A cell reference ("B3") as its column and row from 0; false where it is none.
    static bool parseReference(QStringView reference, qint64& column, qint64& row) {
        qsizetype i = 0;
        column = 0;
        row = 0;
        for (; i < reference.size() && reference[i].isLetter(); ++i) {
            const char16_t c = reference[i].toUpper().unicode();
            if (c < u'A' || c > u'Z')
                return false;
            // Letters are digits in base 26 with A as 1: "AA" gives 1 * 26 + 1 = 27, and 26 after
            // the step down to a count from 0. The cap keeps a long reference from overflowing;
            // the caller then finds it beyond its limits.
            column = std::min<qint64>(column * 26 + (c - u'A' + 1), 1LL << 40);
        }
        if (i == 0 || i == reference.size())
            return false;
        for (; i < reference.size(); ++i) {
            if (!reference[i].isDigit())
                return false;
            row = std::min<qint64>(row * 10 + reference[i].digitValue(), 1LL << 40);
        }
        // Rows are written from 1, so "B0" is no cell, and the step below would make it -1.
        if (row == 0)
            return false;
        --column;
        --row;
        return true;
    }

    Sheet readCells(zip_int64_t index, const QString& where, ProgressState* progress) {
        XmlPart xml(path_, zip_.get(), index, budget_, limits_, where, progress);
        SheetBuilder sheet(limits_, where, true);
        qint64 row = -1;
        qint64 nextColumn = 0;
        while (xml.nextStartElement()) {
            const QStringView name = xml.xml().name();
            if (name == u"row") {
                bool ok = false;
                const qint64 r = attribute(xml.xml(), "r").toLongLong(&ok);
                // A row without a usable number follows the one before: after r="5" (row 4 here)
                // the next gets 5. Starting from -1 makes a first unnumbered row 0.
                row = ok && r > 0 ? r - 1 : row + 1;
                sheet.touchRow(row);
                nextColumn = 0;
            } else if (name == u"c") {
                // The defaults for a cell without a reference: the column after the last cell, in
                // the current row. A reference overrides both, its row included, even against the
                // enclosing row element.
                qint64 column = nextColumn, cellRow = std::max<qint64>(row, 0);
                const QString reference = attribute(xml.xml(), "r");
                if (!reference.isEmpty() && !parseReference(reference, column, cellRow))
                    failDamaged(path_,
                                QStringLiteral("单元格位置“%1”无效").arg(reference.left(20)));
                // Both limits are tested before the value is read or put, so a far-off reference
                // does not reach the sheet.
                if (column >= limits_.columns)
                    sheet.failColumn(cellRow, column);
                if (cellRow >= limits_.rows)
                    sheet.failRows();
                const QString type = attribute(xml.xml(), "t");
                bool ok = false;
                const int style = attribute(xml.xml(), "s").toInt(&ok);
                // Must run even if the value were not wanted, as it moves the reader to the cell's
                // end tag, where the loop goes on.
                const QString value = readCellValue(xml, type, cellRow, column, sheet);
                sheet.put(cellRow, column, cellText(type, ok ? style : 0, value));
                nextColumn = column + 1;
                // A reference may point below the current row; moving on with it keeps the next
                // unnumbered row after that cell.
                if (row < cellRow)
                    row = cellRow;
            }
        }
        return sheet.finish();
    }

    // The value of the cell element just opened: its <v>, or its inline string's text (runs
    // concatenated, phonetic runs left out).
    QString readCellValue(XmlPart& xml, const QString& type, qint64 row, qint64 column,
                          const SheetBuilder& sheet) {
        const auto tooLong = [&] { sheet.failLongCell(row, column); };
        QString value;
        // 1 is inside `c`, 2 inside `is`, 3 inside a run `r`. Only those are counted, since text()
        // and skip() use up the end tags of the elements they read. The runs "ab" and "cd" of an
        // inline string thus give "abcd", and the loop ends at the cell's own end tag.
        int depth = 1;
        while (depth > 0) {
            const auto token = xml.next();
            if (token == QXmlStreamReader::EndDocument)
                failDamaged(path_, QStringLiteral("内容不完整"));
            if (token == QXmlStreamReader::EndElement) {
                --depth;
                continue;
            }
            if (token != QXmlStreamReader::StartElement)
                continue;
            const QStringView name = xml.xml().name();
            // The depth is part of the test so that a `v` nested in some other element is not
            // taken for the cell's value.
            if (name == u"v" && depth == 1) {
                value = xml.text(limits_.cellChars, tooLong);
            } else if (name == u"is" && depth == 1) {
                ++depth;
            } else if ((name == u"r") && depth == 2) {
                ++depth;
            } else if (name == u"t" && depth >= 2 && type == u"inlineStr") {
                value += xml.text(limits_.cellChars - value.size(), tooLong);
            } else {
                xml.skip(); // a formula, a phonetic run, an extension
            }
        }
        return value;
    }

    QString path_;
    Limits limits_;
    Budget budget_;
    // Each XmlPart is local to the method that reads it, so its entry is closed before the
    // archive.
    std::unique_ptr<zip_t, ZipCloser> zip_;
    QString workbookPart_;
    QStringList sheetNames_;
    QStringList sheetIds_;
    bool date1904_ = false;
    QList<bool> dateStyles_;
    QStringList strings_;
};

} // namespace

// Unpacks only the relationships and the workbook part, not the sheets, so damage inside a sheet
// shows up only in readXlsx.
Book inspectXlsx(const QString& path, const Limits& limits) {
    Workbook workbook(path, limits);
    Book book;
    book.format = Format::Xlsx;
    book.sheetNames = workbook.sheetNames();
    return book;
}

Sheet readXlsx(const QString& path, int sheetIndex, const Progress& progress,
               const Limits& limits) {
    Workbook workbook(path, limits);
    return workbook.readSheet(sheetIndex, progress);
}

} // namespace roster::detail
