// The pinyin initials on code-page bytes. Chinese names are written as their GB bytes so that the
// cases do not depend on the encoder.
#include "evaluation/pinyin.h"

#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

// Printable ASCII as itself, every other byte as \xHH, so a failure shows which byte went wrong.
std::string shown(const QByteArray& bytes) {
    std::string s;
    for (const char c : bytes) {
        // Where char is signed, a byte from 0x80 up would be negative here, fail the range test
        // for the wrong reason and index digits below its start. As unsigned, 0xC8 gives
        // digits[12] and digits[8], shown as \xC8.
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F) {
            s += c;
        } else {
            static const char digits[] = "0123456789ABCDEF";
            s += "\\x";
            s += digits[b >> 4];
            s += digits[b & 0xF];
        }
    }
    return s;
}

// The QByteArray is built from a C string and ends at the first zero byte, so a case cannot
// contain one. The result is already in shown form and must be compared with text in that form.
std::string initialsOf(const char* bytes) {
    return shown(PinyinInitialsOfCodePage(QByteArray(bytes)));
}

// The pair of code-page bytes that comes just before (b1, b2) in code order.
QByteArray previousPair(const QByteArray& pair) {
    // Trail bytes run from 0xA1 to 0xFE, so stepping back from 0xA1 borrows from the lead byte: B0
    // A1 gives AF FE, while C5 BE gives C5 BD. The pair must hold two bytes.
    const auto b1 = static_cast<unsigned char>(pair[0]);
    const auto b2 = static_cast<unsigned char>(pair[1]);
    QByteArray before;
    before.append(char(b2 == 0xA1 ? b1 - 1 : b1));
    before.append(char(b2 == 0xA1 ? 0xFE : b2 - 1));
    return before;
}

TEST(PinyinInitials, ConvertsNamesByteForByte) {
    struct Case {
        const char* what;
        const char* input;
        const char* expected;
    };
    // A \x escape takes in every hex digit that follows it, so "abc" stands in a literal of its
    // own; joined to \xC4 it would become part of the escape.
    const Case cases[] = {
        {"张三", "\xD5\xC5\xC8\xFD", "ZS"},
        {"王小明", "\xCD\xF5\xD0\xA1\xC3\xF7", "WXM"},
        {"李四abc keeps ASCII and its case",
         "\xC0\xEE\xCB\xC4"
         "abc",
         "LSabc"},
        {"刘德华 2 keeps the blank and the digit", "\xC1\xF5\xB5\xC2\xBB\xAA 2", "LDH 2"},
        {"啊, the first level-1 character", "\xB0\xA1", "A"},
        {"芭, the first B", "\xB0\xC5", "B"},
        {"座, the last level-1 character", "\xD7\xF9", "Z"},
        {"亍, the first level-2 character", "\xD8\xA1", "C"},
        {"齄, the last level-2 character", "\xF7\xFE", "Z"},
        {"丨, a radical", "\xD8\xAD", "["},
        {"full-width comma", "\xA3\xAC", "\xA3\xAC"},
        {"unassigned position after the last level-1 character", "\xD7\xFA", "\xD7\xFA"},
        {"unassigned end of zone 55", "\xD7\xFE", "\xD7\xFE"},
        {"lead byte above the level-2 zones", "\xF8\xA1", "\xF8\xA1"},
        {"extension character whose trail byte pairs with the next lead", "\x81\xA1\xB0\xA1",
         "\x81\xA1\xB0\xA1"},
        {"extension character after a level-1 character", "\xB0\xA1\x81\x40", "A\x81\x40"},
        {"empty name", "", ""},
        {"last byte of 0xA1 or more alone", "\xB0", "\xB0"},
        {"last byte alone after a character", "\xD5\xC5\xC8", "Z\xC8"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(initialsOf(c.input), shown(QByteArray(c.expected))) << c.what;
}

TEST(PinyinInitials, Level2TableHoldsOneLetterPerPosition) {
    // Lead bytes 0xD8 to 0xF7 make 32 zones of 94 positions each, and 32 * 94 = 3008.
    EXPECT_EQ(std::strlen(kLevel2Initials), 3008u);

    std::map<char, int> counts;
    for (const char c : std::string(kLevel2Initials))
        ++counts[c];
    const std::map<char, int> expected = {
        {'Y', 264}, {'J', 227}, {'L', 225}, {'Z', 215}, {'C', 188}, {'S', 179},
        {'X', 167}, {'Q', 161}, {'H', 143}, {'G', 142}, {'D', 142}, {'B', 130},
        {'M', 130}, {'T', 105}, {'P', 100}, {'K', 97},  {'W', 82},  {'N', 82},
        {'F', 80},  {'[', 41},  {'R', 41},  {'A', 36},  {'E', 26},  {'O', 5},
    };
    // Comparing whole maps also catches a character that should not occur, which a check letter by
    // letter would miss. The expected counts add up to 3008, the length checked above.
    EXPECT_EQ(counts, expected);

    // Totals stay the same when two entries change places, so single positions are pinned as well.
    // The index is (lead - 0xD8) * 94 + (trail - 0xA1): D8 BC gives 27, E6 A1 gives 14 * 94 =
    // 1316, and F7 FE gives 31 * 94 + 93 = 3007, the last entry.
    const std::pair<int, char> rows[] = {
        {0, 'C'},  {1, 'J'},  {2, 'W'},    {12, '['},   {14, '['},
        {27, '['}, {94, 'T'}, {1316, 'J'}, {2914, 'A'}, {3007, 'Z'},
    };
    for (const auto& [index, letter] : rows)
        EXPECT_EQ(kLevel2Initials[index], letter) << "index " << index;

    // The conversion reads the entry at the position of the pair.
    EXPECT_EQ(initialsOf("\xD9\xA1"), "T"); // 佟, index 94
    EXPECT_EQ(initialsOf("\xE6\xA1"), "J"); // 妗, index 1316
    EXPECT_EQ(initialsOf("\xF7\xA1"), "A"); // 鳌, index 2914
    EXPECT_EQ(initialsOf("\xD8\xBC"), "["); // 丶, index 27
}

TEST(PinyinInitials, EachLevel1BoundaryStartsItsLetter) {
    struct Boundary {
        const char* character;
        const char* bytes;
        char letter;
    };
    // The order matters: the loop takes the letter expected before a boundary from the entry above
    // it. No entry starts I, U or V.
    const Boundary boundaries[] = {
        {"啊", "\xB0\xA1", 'A'}, {"芭", "\xB0\xC5", 'B'}, {"擦", "\xB2\xC1", 'C'},
        {"搭", "\xB4\xEE", 'D'}, {"蛾", "\xB6\xEA", 'E'}, {"发", "\xB7\xA2", 'F'},
        {"噶", "\xB8\xC1", 'G'}, {"哈", "\xB9\xFE", 'H'}, {"击", "\xBB\xF7", 'J'},
        {"喀", "\xBF\xA6", 'K'}, {"垃", "\xC0\xAC", 'L'}, {"妈", "\xC2\xE8", 'M'},
        {"拿", "\xC4\xC3", 'N'}, {"哦", "\xC5\xB6", 'O'}, {"啪", "\xC5\xBE", 'P'},
        {"期", "\xC6\xDA", 'Q'}, {"然", "\xC8\xBB", 'R'}, {"撒", "\xC8\xF6", 'S'},
        {"塌", "\xCB\xFA", 'T'}, {"挖", "\xCD\xDA", 'W'}, {"昔", "\xCE\xF4", 'X'},
        {"压", "\xD1\xB9", 'Y'}, {"匝", "\xD4\xD1", 'Z'},
    };
    // Both sides of each boundary are checked, so a limit that is off by one fails in either
    // direction: C5 BE must give P and C5 BD, just before it, still O.
    for (std::size_t e = 0; e < std::size(boundaries); ++e) {
        const Boundary& b = boundaries[e];
        const QByteArray pair(b.bytes);
        EXPECT_EQ(PinyinInitialsOfCodePage(pair), QByteArray(1, b.letter)) << b.character;
        const QByteArray before = previousPair(pair);
        // Before 啊 lies zone 15, which is no character of the two levels and stays as it is.
        const QByteArray expectedBefore = e == 0 ? before : QByteArray(1, boundaries[e - 1].letter);
        EXPECT_EQ(shown(PinyinInitialsOfCodePage(before)), shown(expectedBefore))
            << "the character before " << b.character;
    }
}

TEST(PinyinInitials, TextGoesThroughTheCodePage) {
    EXPECT_EQ(PinyinInitialsOfText(QStringLiteral("张三")), QStringLiteral("ZS"));
    EXPECT_EQ(PinyinInitialsOfText(QStringLiteral("刘德华 2")), QStringLiteral("LDH 2"));
    // QString's comparison treats null and empty alike, so either result passes.
    EXPECT_EQ(PinyinInitialsOfText(QString()), QString());
}

} // namespace
