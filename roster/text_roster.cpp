// A roster as text: its encoding found strictly (a byte order mark, else UTF-8 that decodes
// without a single error, else GB18030 where the charset detector names a Chinese encoding and the
// bytes decode as GB18030 without an error), its delimiter found on its first records, and its
// records parsed as spreadsheets write CSV. The file is read in chunks, so the memory it takes is
// that of the cells it holds.
#include "roster/roster_detail.h"
#include <QFile>
#include <QStringDecoder>
#include <array>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <memory>
#include <optional>
#include <uchardet/uchardet.h>

namespace roster::detail {
namespace {

// Turns delimited text into a Sheet in separate passes, so that an encoding error is found before
// a cell is stored. findFormat has findEncoding run the whole file through a checker or a Decoder
// whose output is dropped, then tries the delimiters on the decoded head. readText opens the file
// again with a fresh Decoder, whose text goes to one CsvParser, whose callbacks fill a
// SheetBuilder. Decoders and parser keep state between chunks, so they must be fed in file order
// and closed with finish() once the whole input has been fed. Failures leave through fail(), which
// does not return.
constexpr qint64 chunkBytes = 64 * 1024;
// The first records the delimiter is found on, and the most of the file they are looked for in.
constexpr int sampleRecords = 50;
constexpr qint64 sampleBytes = 64 * 1024;

// Appended to the refusals that saving the file anew would mend, so it has to read as a sentence
// of its own.
const QString saveAsUtf8 =
    QStringLiteral("请用电子表格程序把它另存为 UTF-8 编码的 CSV 文件后再导入。");

// The two UTF-16 kinds are chosen from a byte order mark alone, Gb18030 from the content alone,
// and Utf8 either way.
enum class Kind { Utf8, Utf16Le, Utf16Be, Gb18030 };

struct Encoding {
    Kind kind = Kind::Utf8;
    // Where the text starts: 3 after UTF-8's mark, 2 after UTF-16's, 0 without one. The sample and
    // the parsing pass both begin here, so the mark does not end up in the first cell.
    qint64 bomBytes = 0;
    QString name;
};

[[noreturn]] void failUnknownEncoding() {
    fail(QStringLiteral("无法识别此文件的文字编码（不是 UTF-8、UTF-16 或 GB18030），") +
         saveAsUtf8);
}

[[noreturn]] void failNul(const QString& path) {
    fail(QStringLiteral("文件%1中有空字符（NUL），不是纯文本文件，也不是 Excel 工作簿，无法读入。")
             .arg(fileLabel(path)) +
         saveAsUtf8);
}

// Checks UTF-8 strictly (no overlong forms, surrogates or code points past U+10FFFF), chunk by
// chunk.
class Utf8Check {
public:
    // A lead byte sets how many continuation bytes must follow and the range of the first of them.
    // That state outlives the call, so a character may be split between chunks. Callers stop
    // feeding after false.
    bool feed(const char* data, qint64 size) {
        for (qint64 i = 0; i < size; ++i) {
            const auto b = static_cast<unsigned char>(data[i]);
            if (need_ == 0) {
                if (b < 0x80)
                    continue;
                lo_ = 0x80;
                hi_ = 0xBF;
                // C0 and C1 could only start overlong forms of ASCII, so two-byte leads begin at
                // C2.
                if (b >= 0xC2 && b <= 0xDF) {
                    need_ = 1;
                } else if (b == 0xE0) {
                    need_ = 2;
                    // Below A0 the value would be under U+0800, which two bytes already hold: E0
                    // 9F BF is refused at its second byte, E0 A0 80 passes.
                    lo_ = 0xA0;
                } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
                    need_ = 2;
                } else if (b == 0xED) {
                    need_ = 2;
                    // ED A0 and above would encode the surrogates U+D800 to U+DFFF.
                    hi_ = 0x9F;
                } else if (b == 0xF0) {
                    need_ = 3;
                    // Below 90 the value would be under U+10000 and fit in three bytes.
                    lo_ = 0x90;
                } else if (b >= 0xF1 && b <= 0xF3) {
                    need_ = 3;
                } else if (b == 0xF4) {
                    need_ = 3;
                    // F4 8F BF BF is U+10FFFF, the last code point; F4 90 would go past it.
                    hi_ = 0x8F;
                } else {
                    return false;
                }
            } else {
                if (b < lo_ || b > hi_)
                    return false;
                --need_;
                // Only the first continuation byte has a narrowed range; later ones take the full
                // 80 to BF.
                lo_ = 0x80;
                hi_ = 0xBF;
            }
        }
        return true;
    }
    // False while the bytes fed so far end inside a character, which at the end of a file means
    // that it was cut short.
    bool complete() const { return need_ == 0; }

private:
    int need_ = 0;
    unsigned char lo_ = 0x80, hi_ = 0xBF;
};

// Decodes bytes of the file's encoding into text, chunk by chunk; any error refuses the file.
class Decoder {
public:
    virtual ~Decoder() = default;
    // Appends to `out`; false on a sequence the encoding does not allow. The bytes of an
    // unfinished character are held for the next call. A decoder that returned false must not be
    // fed again.
    virtual bool feed(const char* data, qint64 size, QString& out) = 0;
    virtual bool finish(QString& out) = 0;
};

// Utf8Check decides and QStringDecoder converts what passed. Both see the same chunks, so both
// carry a split character over at the same byte.
class Utf8Decoder final : public Decoder {
public:
    bool feed(const char* data, qint64 size, QString& out) override {
        if (!check_.feed(data, size))
            return false;
        out += decoder_(QByteArrayView(data, size));
        return !decoder_.hasError();
    }
    bool finish(QString&) override { return check_.complete(); }

private:
    Utf8Check check_;
    QStringDecoder decoder_{QStringConverter::Utf8};
};

// Pairs bytes into units and checks that each high surrogate is directly followed by a low one. An
// odd byte or a waiting high surrogate is kept in the members until the next feed.
class Utf16Decoder final : public Decoder {
public:
    explicit Utf16Decoder(bool bigEndian) : bigEndian_(bigEndian) {}
    bool feed(const char* data, qint64 size, QString& out) override {
        for (qint64 i = 0; i < size; ++i) {
            if (!odd_) {
                first_ = static_cast<unsigned char>(data[i]);
                odd_ = true;
                continue;
            }
            odd_ = false;
            const auto second = static_cast<unsigned char>(data[i]);
            // The bytes 2D 4E give U+4E2D in little-endian order and U+2D4E in big-endian order.
            const char16_t unit = bigEndian_ ? static_cast<char16_t>(first_ << 8 | second)
                                             : static_cast<char16_t>(second << 8 | first_);
            const bool high = unit >= 0xD800 && unit <= 0xDBFF;
            const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
            if (pendingHigh_) {
                if (!low)
                    return false;
                pendingHigh_ = false;
            } else if (low) {
                return false;
            } else if (high) {
                pendingHigh_ = true;
            }
            out += QChar(unit);
        }
        return true;
    }
    bool finish(QString&) override { return !odd_ && !pendingHigh_; }

private:
    bool bigEndian_;
    bool odd_ = false;
    bool pendingHigh_ = false;
    unsigned char first_ = 0;
};

// GB18030 (and so GBK and GB2312) through the C library's converter, which refuses any sequence
// the encoding does not define.
class Gb18030Decoder final : public Decoder {
public:
    Gb18030Decoder() : cd_(iconv_open("UTF-8", "GB18030")) {
        // When the constructor fails the destructor does not run, so iconv_close never gets the
        // invalid handle.
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            fail(QStringLiteral("本机缺少 GB18030 编码的转换，无法读入此文件。"));
    }
    ~Gb18030Decoder() override { iconv_close(cd_); }
    Gb18030Decoder(const Gb18030Decoder&) = delete;
    Gb18030Decoder& operator=(const Gb18030Decoder&) = delete;

    bool feed(const char* data, qint64 size, QString& out) override {
        // The tail kept from the last chunk goes in front, so a character split between chunks is
        // converted in one piece.
        carry_.append(data, size);
        char* in = carry_.data();
        size_t inLeft = static_cast<size_t>(carry_.size());
        // Each round fills one buffer. iconv itself advances `in` and lowers `inLeft`; E2BIG only
        // says that the buffer is full, and the next round goes on from there with an empty one.
        while (inLeft > 0) {
            std::array<char, 16 * 1024> buffer;
            char* outPtr = buffer.data();
            size_t outLeft = buffer.size();
            const size_t done = iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
            // iconv writes whole characters, so the buffer does not end inside a UTF-8 sequence
            // and can be decoded by itself.
            out += QString::fromUtf8(buffer.data(), outPtr - buffer.data());
            if (done != static_cast<size_t>(-1))
                continue;
            if (errno == E2BIG)
                continue;
            if (errno == EINVAL)
                break; // a character continues in the next chunk
            return false;
        }
        carry_.remove(0, carry_.size() - static_cast<qsizetype>(inLeft));
        return true;
    }
    bool finish(QString&) override { return carry_.isEmpty(); }

private:
    iconv_t cd_;
    QByteArray carry_;
};

// Each pass needs a new decoder, since a used one may still hold the state of its last bytes.
std::unique_ptr<Decoder> makeDecoder(Kind kind) {
    switch (kind) {
    case Kind::Utf8:
        return std::make_unique<Utf8Decoder>();
    case Kind::Utf16Le:
        return std::make_unique<Utf16Decoder>(false);
    case Kind::Utf16Be:
        return std::make_unique<Utf16Decoder>(true);
    case Kind::Gb18030:
        break;
    }
    return std::make_unique<Gb18030Decoder>();
}

void openText(QFile& file) {
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("无法打开文件%1：%2")
                 .arg(fileLabel(file.fileName()), file.errorString()));
}

// Reads the file from `from` in chunks, handing each to `use`, reporting progress as `done`
// (advanced by the bytes read) of `total`.
template <typename Use>
void eachChunk(QFile& file, qint64 from, const Limits& limits, const Progress& progress,
               qint64& done, qint64 total, Use use) {
    file.seek(from);
    QByteArray chunk(chunkBytes, Qt::Uninitialized);
    // Counted from `from`, so the limit applies to the position in the file, a skipped mark
    // included. It is tested as the bytes arrive and so also holds for a file that grows
    // meanwhile.
    qint64 read = from;
    for (;;) {
        const qint64 n = file.read(chunk.data(), chunkBytes);
        if (n < 0)
            fail(QStringLiteral("读取文件时出错：%1").arg(file.errorString()));
        if (n == 0)
            break;
        read += n;
        if (read > limits.fileBytes)
            fail(QStringLiteral("文件超过了能读入的 %1，无法读入。")
                     .arg(sizeText(limits.fileBytes)));
        // `use` must not keep the pointer: the next read overwrites the same buffer.
        use(chunk.constData(), n);
        done += n;
        report(progress, done, total);
    }
}

// How the charset detector's names are shown in a refusal.
QString encodingShown(const QByteArray& name) {
    const QByteArray upper = name.toUpper();
    if (upper.contains("BIG5") || upper == "EUC-TW")
        return QStringLiteral("繁体中文的 Big5 编码");
    if (upper.contains("SHIFT_JIS") || upper.contains("EUC-JP") || upper.contains("2022-JP"))
        return QStringLiteral("日文编码（%1）").arg(QString::fromLatin1(name));
    if (upper.contains("EUC-KR") || upper.contains("UHC") || upper.contains("2022-KR") ||
        upper.contains("JOHAB"))
        return QStringLiteral("韩文编码（%1）").arg(QString::fromLatin1(name));
    if (upper.startsWith("WINDOWS-125") || upper.startsWith("ISO-8859") || upper.contains("MAC") ||
        upper.startsWith("IBM") || upper.startsWith("CP"))
        return QStringLiteral("西文或其他语言的编码（%1）").arg(QString::fromLatin1(name));
    return QString::fromLatin1(name);
}

// All these names lead to the one GB18030 converter, which covers the older sets as well.
bool isChineseGb(const QByteArray& name) {
    const QByteArray upper = name.toUpper();
    return upper == "GB18030" || upper == "GB2312" || upper == "GBK" || upper == "CP936" ||
           upper == "EUC-CN" || upper == "X-GBK";
}

// The file's encoding, after a whole pass (two where it is not UTF-8) that refuses any byte the
// encoding does not define.
Encoding findEncoding(const QString& path, const Limits& limits, const Progress& progress,
                      qint64& done, qint64 total) {
    QFile file(path);
    openText(file);
    const QByteArray head = file.read(3);
    Encoding encoding;
    if (head.startsWith("\xEF\xBB\xBF")) {
        encoding = {Kind::Utf8, 3, QStringLiteral("UTF-8")};
    } else if (head.startsWith("\xFF\xFE")) {
        encoding = {Kind::Utf16Le, 2, QStringLiteral("UTF-16LE")};
    } else if (head.startsWith("\xFE\xFF")) {
        encoding = {Kind::Utf16Be, 2, QStringLiteral("UTF-16BE")};
    }
    if (encoding.bomBytes) {
        // finish() would catch the odd byte too, but with the message about unpaired surrogates;
        // this one says that the file is incomplete.
        if (encoding.kind != Kind::Utf8 && (file.size() - encoding.bomBytes) % 2)
            fail(QStringLiteral("文件%1开头标明是 %2 编码，但它的字节数是奇数，文件不完整或已损坏，"
                                "无法读入。")
                     .arg(fileLabel(path), encoding.name));
        std::unique_ptr<Decoder> decoder = makeDecoder(encoding.kind);
        QString sink;
        bool ok = true;
        eachChunk(file, encoding.bomBytes, limits, progress, done, total,
                  [&](const char* data, qint64 n) {
                      // After the first error `ok` keeps the decoder from being fed again, and
                      // clearing the sink keeps the pass from gathering the whole text in memory.
                      ok = ok && decoder->feed(data, n, sink);
                      sink.clear();
                  });
        if (!ok || !decoder->finish(sink))
            fail(QStringLiteral(
                     "文件%1开头标明是 %2 编码，但其中有不合此编码的内容（%3），无法读入。")
                     .arg(fileLabel(path), encoding.name,
                          encoding.kind == Kind::Utf8 ? QStringLiteral("无效的字节")
                                                      : QStringLiteral("不成对的代理项")) +
                 saveAsUtf8);
        return encoding;
    }

    // No byte order mark: UTF-8 where every byte fits it; the detector judges the rest.
    Utf8Check utf8;
    bool isUtf8 = true;
    std::unique_ptr<uchardet, void (*)(uchardet_t)> detector(uchardet_new(), uchardet_delete);
    eachChunk(file, 0, limits, progress, done, total, [&](const char* data, qint64 n) {
        // A NUL is valid UTF-8, so UTF-16 text without a mark, where each ASCII character brings a
        // zero byte, would otherwise pass the check below.
        if (std::memchr(data, 0, static_cast<size_t>(n)))
            failNul(path);
        isUtf8 = isUtf8 && utf8.feed(data, n);
        // Fed even while the bytes still fit UTF-8, because the first misfit may come late and the
        // detector should have seen what precedes it.
        uchardet_handle_data(detector.get(), data, static_cast<size_t>(n));
    });
    // An empty file and a pure ASCII one end here too.
    if (isUtf8 && utf8.complete())
        return {Kind::Utf8, 0, QStringLiteral("UTF-8")};
    uchardet_data_end(detector.get());
    const QByteArray guess(uchardet_get_charset(detector.get()));
    if (!isChineseGb(guess)) {
        if (guess.isEmpty() || guess.toUpper().startsWith("UTF") || guess.toUpper() == "ASCII")
            failUnknownEncoding();
        fail(QStringLiteral("此文件的文字编码看来是%1，不是能读入的 UTF-8、UTF-16 或 GB18030 编码，"
                            "读入会成为乱码。")
                 .arg(encodingShown(guess)) +
             saveAsUtf8);
    }
    Gb18030Decoder decoder;
    QString sink;
    bool ok = true;
    eachChunk(file, 0, limits, progress, done, total, [&](const char* data, qint64 n) {
        ok = ok && decoder.feed(data, n, sink);
        sink.clear();
    });
    if (!ok || !decoder.finish(sink))
        failUnknownEncoding();
    return {Kind::Gb18030, 0, QStringLiteral("GB18030")};
}

// Spreadsheets' CSV: fields separated by the delimiter, records by CRLF, LF or CR; a field in
// double quotes may hold delimiters, line breaks and "" for a quote. A quote in an unquoted field
// is kept as it is, as spreadsheets read it; an unterminated quote or text after a closing quote is
// refused with its line.
class CsvParser {
public:
    // Called with each non-empty cell, and at each record's end with its fields (0 for an empty
    // line); returns false to stop.
    std::function<void(qint64 row, qint64 column, qint64 line, QString& text)> onCell;
    // Set before feed(). onCell may be left empty, as findDelimiter does, which needs only the
    // counts.
    std::function<bool(qint64 row, qint64 fields)> onRecord;

    CsvParser(char16_t delimiter, const Limits& limits, QString where)
        : delimiter_(delimiter), limits_(limits), where_(std::move(where)) {}

    bool stopped() const { return stopped_; }

    // Walks a state machine whose state is all in members, so a record may span calls. For
    // `a,"b""c"` and a line break: the comma ends field 0, the quote enters Quoted, the doubled
    // quote passes through QuoteInQuoted and back leaving one quote, the last quote waits in
    // QuoteInQuoted, and the break ends a record with the fields `a` and `b"c`.
    void feed(QStringView text) {
        for (const QChar qc : text) {
            if (stopped_)
                return;
            const char16_t c = qc.unicode();
            // Remembered across calls, so a CR ending one chunk and an LF starting the next are
            // one line break.
            const bool crlf = c == u'\n' && previousCr_;
            previousCr_ = c == u'\r';
            // Files with a byte order mark come this far with a NUL, since findEncoding tests for
            // zero bytes only where there is no mark.
            if (c == 0)
                fail(QStringLiteral("%1第 %2 行有空字符（NUL），不是纯文本文件，无法读入。")
                         .arg(where_)
                         .arg(line_));
            switch (state_) {
            case State::FieldStart:
                if (c == u'"') {
                    state_ = State::Quoted;
                    quoteLine_ = line_;
                    // Makes a lone `""` a record with one empty field, not an empty line.
                    recordHasText_ = true;
                    break;
                }
                [[fallthrough]];
            case State::Unquoted:
                if (c == delimiter_) {
                    endField();
                } else if (c == u'\r' || c == u'\n') {
                    // The CR has already ended the record; ending it again at the LF would add an
                    // empty row.
                    if (!crlf)
                        endRecord();
                } else {
                    append(qc);
                    state_ = State::Unquoted;
                }
                break;
            case State::Quoted:
                if (c == u'"')
                    state_ = State::QuoteInQuoted;
                else
                    append(qc);
                break;
            case State::QuoteInQuoted:
                if (c == u'"') {
                    append(qc);
                    state_ = State::Quoted;
                } else if (c == delimiter_) {
                    endField();
                } else if (c == u'\r' || c == u'\n') {
                    // No `crlf` test is needed: the character before was a quote, so this LF
                    // cannot belong to a CR.
                    endRecord();
                } else {
                    fail(QStringLiteral(
                             "%1第 %2 行的引号有误：一个用引号括起的单元格在右引号之后还有"
                             "文字，无法读入。")
                             .arg(where_)
                             .arg(line_) +
                         saveAsUtf8);
                }
                break;
            }
            if (c == u'\r' || (c == u'\n' && !crlf))
                ++line_;
        }
    }

    // Ends a last record that has no line break. After a final break no field is open, so no extra
    // row arises, while a last line `a,` still gives two fields.
    void finish() {
        if (stopped_)
            return;
        if (state_ == State::Quoted)
            fail(QStringLiteral("%1第 %2 行开始的引号没有结束（缺少右引号），文件不完整或格式有误，"
                                "无法读入。")
                     .arg(where_)
                     .arg(quoteLine_) +
                 saveAsUtf8);
        if (recordHasText_ || fields_ > 0)
            endRecord();
    }

private:
    enum class State { FieldStart, Unquoted, Quoted, QuoteInQuoted };

    void append(QChar c) {
        recordHasText_ = true;
        // Tested before the character is added. The builder made here serves only to report the
        // failure with the cell's place.
        if (field_.size() >= limits_.cellChars) {
            SheetBuilder builder(limits_, where_, false);
            builder.setLine(recordLine_);
            builder.failLongCell(row_, fields_);
        }
        field_ += c;
    }
    void endField() {
        recordHasText_ = true;
        // onCell may move the text out, so `field_` is cleared afterwards. An empty field is not
        // reported but still counted, which keeps later cells in their columns.
        if (!field_.isEmpty() && onCell)
            onCell(row_, fields_, recordLine_, field_);
        field_.clear();
        ++fields_;
        state_ = State::FieldStart;
    }
    void endRecord() {
        // A record with text still has its last field open, and it must be closed before the count
        // is reported: `a,b` arrives with `fields_` at 1 and reports 2.
        const bool empty = !recordHasText_ && fields_ == 0;
        if (!empty)
            endField();
        if (onRecord && !onRecord(row_, empty ? 0 : fields_))
            stopped_ = true;
        ++row_;
        fields_ = 0;
        recordHasText_ = false;
        // feed() raises `line_` only after this returns, hence the 1 added here.
        recordLine_ = line_ + 1;
        state_ = State::FieldStart;
    }

    char16_t delimiter_;
    Limits limits_;
    QString where_;
    State state_ = State::FieldStart;
    QString field_;
    qint64 fields_ = 0;
    qint64 row_ = 0;
    qint64 line_ = 1;
    qint64 recordLine_ = 1;
    qint64 quoteLine_ = 1;
    bool recordHasText_ = false;
    bool previousCr_ = false;
    bool stopped_ = false;
};

// The delimiter under which the first records have the most consistent number of fields (more
// than one); where counts are as consistent, the one giving more fields. A text whose records have
// one field under each is a single column (read with the comma).
char16_t findDelimiter(const QString& sample, bool wholeFile, const Limits& limits) {
    char16_t best = u',';
    double bestShare = 0;
    qint64 bestFields = 1;
    // The comma comes first and is replaced only by a strictly better delimiter, so it wins a
    // complete tie.
    for (const char16_t delimiter : {u',', u'\t', u';'}) {
        CsvParser parser(delimiter, limits, QString());
        QHash<qint64, int> counts;
        int records = 0;
        parser.onRecord = [&](qint64, qint64 fields) {
            if (fields > 0) {
                ++counts[fields];
                ++records;
            }
            return records < sampleRecords;
        };
        try {
            parser.feed(sample);
            // In a cut sample the last record is partial and a quote may be open only because of
            // the cut, so the parser is left unfinished.
            if (wholeFile)
                parser.finish();
        } catch (const ReadError&) {
            continue; // quotes that do not fit this delimiter
        }
        qint64 mode = 0;
        int modeCount = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            // Of equally frequent counts the larger wins, which also keeps the result independent
            // of QHash's iteration order.
            if (it.value() > modeCount || (it.value() == modeCount && it.key() > mode)) {
                mode = it.key();
                modeCount = it.value();
            }
        }
        if (mode <= 1 || records == 0)
            continue;
        // If nine of ten records have 4 fields under the comma, its share is 0.9; a semicolon
        // found in only one record has the mode 1 and was dropped above.
        const double share = static_cast<double>(modeCount) / records;
        if (share > bestShare || (share == bestShare && mode > bestFields)) {
            best = delimiter;
            bestShare = share;
            bestFields = mode;
        }
    }
    return best;
}

struct TextFormat {
    Encoding encoding;
    char16_t delimiter = u',';
};

TextFormat findFormat(const QString& path, const Limits& limits, const Progress& progress,
                      qint64& done, qint64 total) {
    TextFormat format;
    format.encoding = findEncoding(path, limits, progress, done, total);
    QFile file(path);
    openText(file);
    file.seek(format.encoding.bomBytes);
    const QByteArray head = file.read(sampleBytes);
    const bool wholeFile = file.atEnd();
    std::unique_ptr<Decoder> decoder = makeDecoder(format.encoding.kind);
    QString sample;
    // The sample may end inside a character. The decoder holds those bytes back, and finish() is
    // not asked, as the cut is no error.
    decoder->feed(head.constData(), head.size(), sample);
    format.delimiter = findDelimiter(sample, wholeFile, limits);
    return format;
}

} // namespace

Book inspectText(const QString& path, const Limits& limits) {
    qint64 done = 0;
    const TextFormat format = findFormat(path, limits, {}, done, 0);
    Book book;
    book.format = Format::Text;
    // One entry, so a text file counts as a book of one sheet.
    book.sheetNames = QStringList{QString()};
    book.encoding = format.encoding.name;
    book.delimiter = QChar(format.delimiter);
    return book;
}

Sheet readText(const QString& path, const Progress& progress, const Limits& limits) {
    // The encoding's pass (or two) and the parsing's pass each count the file's bytes.
    const qint64 size = QFile(path).size();
    qint64 done = 0;
    const TextFormat format = findFormat(path, limits, progress, done, size * 2);
    // `done` holds the passes made so far: a UTF-8 file of 100 bytes without a mark has 100 and
    // gets a total of 200, a GB18030 one has 200 and gets 300.
    const qint64 total = done + size;

    const QString where = QStringLiteral("文件%1").arg(fileLabel(path));
    SheetBuilder builder(limits, where, false);
    CsvParser parser(format.delimiter, limits, where);
    parser.onCell = [&](qint64 row, qint64 column, qint64 line, QString& text) {
        builder.setLine(line);
        builder.put(row, column, std::move(text));
    };
    parser.onRecord = [&](qint64 row, qint64) {
        // Called for empty lines too, so rows keep their place.
        builder.touchRow(row);
        return true;
    };
    std::unique_ptr<Decoder> decoder = makeDecoder(format.encoding.kind);
    QFile file(path);
    openText(file);
    QString text;
    eachChunk(
        file, format.encoding.bomBytes, limits, progress, done, total,
        [&](const char* data, qint64 n) {
            // The bytes have passed a check for this encoding in findFormat, so an error now means
            // that the content changed between the passes.
            if (!decoder->feed(data, n, text))
                fail(QStringLiteral("文件%1在读入时有了改动，请重新导入。").arg(fileLabel(path)));
            parser.feed(text);
            text.clear();
        });
    if (!decoder->finish(text))
        fail(QStringLiteral("文件%1在读入时有了改动，请重新导入。").arg(fileLabel(path)));
    parser.feed(text);
    parser.finish();
    return builder.finish();
}

} // namespace roster::detail
