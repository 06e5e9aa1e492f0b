#include "evaluation/pinyin.h"

#include "data/encoding.h"

#include <iterator>

namespace {

struct Boundary {
    int zoneCode;
    char letter;
};

// GB2312 orders its level-1 characters by reading, so each initial starts at a fixed zone code.
// I, U and V begin no syllable.
constexpr Boundary kLevel1Boundaries[] = {
    {1601, 'A'}, {1637, 'B'}, {1833, 'C'}, {2078, 'D'}, {2274, 'E'}, {2302, 'F'},
    {2433, 'G'}, {2594, 'H'}, {2787, 'J'}, {3106, 'K'}, {3212, 'L'}, {3472, 'M'},
    {3635, 'N'}, {3722, 'O'}, {3730, 'P'}, {3858, 'Q'}, {4027, 'R'}, {4086, 'S'},
    {4390, 'T'}, {4558, 'W'}, {4684, 'X'}, {4925, 'Y'}, {5249, 'Z'},
};
static_assert(std::size(kLevel1Boundaries) == 23);

constexpr int kLevel1First = 1601; // 0xB0 0xA1
constexpr int kLevel1Last = 5589;  // 0xD7 0xF9; 0xD7 0xFA to 0xD7 0xFE are unassigned
constexpr int kLevel2Lead = 0xD8;
constexpr int kTrailFirst = 0xA1;
constexpr int kZoneSize = 94;
constexpr int kLevel2Count = 3008;
constexpr unsigned char kGbFirst = 0xA1; // lowest lead and trail byte of a GB2312 pair

constexpr int zoneCode(int b1, int b2) {
    return (b1 - 160) * 100 + (b2 - 160);
}

char level1Initial(int code) {
    // From the last entry backwards: the first boundary not above the code is its initial.
    for (auto e = std::rbegin(kLevel1Boundaries); e != std::rend(kLevel1Boundaries); ++e) {
        if (e->zoneCode <= code)
            return e->letter;
    }
    return kLevel1Boundaries[0].letter; // not reached: code >= kLevel1First
}

} // namespace

QByteArray PinyinInitialsOfCodePage(const QByteArray& codePageBytes) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(codePageBytes.constData());
    const qsizetype n = codePageBytes.size();
    QByteArray initials;
    // Every step appends at most the bytes it consumes, so this is the only allocation.
    initials.reserve(n);
    for (qsizetype i = 0; i < n;) {
        const unsigned char b1 = bytes[i];
        const unsigned char b2 = i + 1 < n ? bytes[i + 1] : 0;
        if (b1 < kGbFirst || b2 < kGbFirst) {
            initials.append(char(b1));
            i += 1;
            continue;
        }
        const int code = zoneCode(b1, b2);
        if (code >= kLevel1First && code <= kLevel1Last) {
            initials.append(level1Initial(code));
        } else {
            const int k = (b1 - kLevel2Lead) * kZoneSize + (b2 - kTrailFirst);
            if (k >= 0 && k < kLevel2Count) {
                initials.append(kLevel2Initials[k]);
            } else {
                initials.append(char(b1));
                initials.append(char(b2));
            }
        }
        i += 2;
    }
    return initials;
}

QString PinyinInitialsOfText(const QString& name) {
    return text::fromCodePage(PinyinInitialsOfCodePage(text::toCodePage(name)));
}
