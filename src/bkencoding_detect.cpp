// Detection of a text's charset and language from byte and byte-pair
// statistics compared with those of known samples (bkencoding_stats.cpp).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "bkencoding.h"
#include "bkencoding_tables.h"

namespace {

const unsigned char SPACE = 0x20;
const long double NO_MATCH_SCORE = 1000000.0L;
// A candidate of the winner's language may take over when its score is at
// most this many times the winner's (see chooseCodePage).
const long double CLOSE_SCORE_FACTOR = 2.0L;
// Bytes at the end of the sample the UTF-8 check leaves out: the sample may
// cut a sequence.
const int UTF8_CHECK_TAIL = 5;

// Letters, the apostrophe and every byte above ASCII carry the statistics;
// the other ASCII bytes count as spaces.
bool isCountedByte(unsigned char byte) {
    return byte >= 0x80 || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           byte == '\'';
}

struct SampleStats {
    int16_t byteFreq[256];
    dbl_char_stat_t pairFreq[STAT_PAIR_COUNT];
};

int pairKey(const dbl_char_stat_t& pair) {
    return (pair.ch1 << 8) | pair.ch2;
}

void countBytes(const unsigned char* bytes, int length, SampleStats& stats) {
    int counts[256] = {};
    for (int i = 0; i < length; ++i)
        ++counts[bytes[i]];
    int64_t total = 0;
    for (int b = 0; b < 256; ++b) {
        if (isCountedByte(static_cast<unsigned char>(b))) total += counts[b];
    }
    for (int b = 0; b < 256; ++b) {
        bool counted = total > 0 && isCountedByte(static_cast<unsigned char>(b));
        stats.byteFreq[b] =
            counted ? static_cast<int16_t>(counts[b] * int64_t(STAT_SCALE) / total) : 0;
    }
}

void countPairs(const unsigned char* bytes, int length, SampleStats& stats) {
    std::vector<int> counts(256 * 256, 0);
    int64_t total = 0;
    unsigned char previous = SPACE;
    for (int i = 1; i < length; ++i) {  // the first byte is left out
        unsigned char current = isCountedByte(bytes[i]) ? bytes[i] : SPACE;
        if (previous != SPACE || current != SPACE) {
            ++counts[(previous << 8) | current];
            ++total;
        }
        previous = current;
    }
    // The most frequent pairs; ties for the last places go to the smaller pair.
    std::vector<int> keys;
    for (int key = 0; key < 256 * 256; ++key) {
        if (counts[key]) keys.push_back(key);
    }
    auto moreFrequent = [&counts](int a, int b) {
        return counts[a] != counts[b] ? counts[a] > counts[b] : a < b;
    };
    const size_t kept = std::min<size_t>(keys.size(), STAT_PAIR_COUNT);
    std::partial_sort(keys.begin(), keys.begin() + kept, keys.end(), moreFrequent);
    std::sort(keys.begin(), keys.begin() + kept);
    for (size_t i = 0; i < size_t(STAT_PAIR_COUNT); ++i) {
        dbl_char_stat_t& pair = stats.pairFreq[i];
        if (i < kept) {
            pair.ch1 = static_cast<unsigned char>(keys[i] >> 8);
            pair.ch2 = static_cast<unsigned char>(keys[i] & 0xFF);
            pair.freq = static_cast<int16_t>(counts[keys[i]] * int64_t(STAT_SCALE) / total);
        } else {
            pair = dbl_char_stat_t{0, 0, 0};
        }
    }
}

// Records in use: pairs never hold byte 0 (it counts as a space), so the
// first all-zero record starts the padding.
int pairCount(const dbl_char_stat_t* pairs) {
    int n = 0;
    while (n < STAT_PAIR_COUNT && (pairs[n].ch1 || pairs[n].ch2))
        ++n;
    return n;
}

// Lower is closer. Byte and pair differences, divided by the agreement of the
// frequencies, where agreement on bytes above ASCII weighs most.
long double matchScore(const SampleStats& sample, const cp_stat_t& entry) {
    const long double scale = STAT_SCALE;
    long double byteDiff = 0, byteProduct = 0, highByteProduct = 0;
    for (int b = 0; b < 256; ++b) {
        long double a = sample.byteFreq[b], e = entry.byteFreq[b];
        byteDiff += std::fabs(a - e);
        byteProduct += a * e;
        if (b >= 0x80) highByteProduct += a * e;
    }
    const long double d1 = byteDiff / scale / 256;
    const long double p1 = byteProduct / scale / scale;
    const long double h1 = highByteProduct / scale / scale;

    long double pairDiff = 0, pairProduct = 0, highPairProduct = 0;
    const int sampleCount = pairCount(sample.pairFreq);
    const int entryCount = pairCount(entry.pairFreq);
    for (int i = 0, j = 0; i < sampleCount && j < entryCount;) {
        const dbl_char_stat_t& a = sample.pairFreq[i];
        const dbl_char_stat_t& e = entry.pairFreq[j];
        if (pairKey(a) == pairKey(e)) {
            long double product = (long double)a.freq * e.freq / scale / scale;
            pairProduct += product;
            if (e.ch1 >= 0x80 || e.ch2 >= 0x80) highPairProduct += product;
            pairDiff += std::fabs((long double)a.freq - e.freq);
            ++i;
            ++j;
        } else if (pairKey(a) < pairKey(e)) {
            pairDiff += a.freq;
            ++i;
        } else {
            pairDiff += e.freq;
            ++j;
        }
    }
    const long double d2 = pairDiff / scale / 256;
    const long double denominator = (3 * h1 + p1) * (5 * highPairProduct + pairProduct);
    return denominator > 0 ? (2 * d1 + 7 * d2) / denominator : NO_MATCH_SCORE;
}

// Cosine of the sample's and the entry's frequencies of the bytes above ASCII.
long double highByteSimilarity(const SampleStats& sample, const cp_stat_t& entry) {
    long double dot = 0, sampleNorm = 0, entryNorm = 0;
    for (int b = 0x80; b < 256; ++b) {
        long double a = sample.byteFreq[b], e = entry.byteFreq[b];
        dot += a * e;
        sampleNorm += a * a;
        entryNorm += e * e;
    }
    return sampleNorm > 0 && entryNorm > 0 ? dot / std::sqrt(sampleNorm * entryNorm) : 0;
}

// The score above is ruled by the ASCII letters, which the Latin code pages
// of one language share, so it tells the language well and cp1252 from cp850
// poorly. The code page is therefore settled among the close entries of the
// winner's language by the bytes above ASCII alone.
int chooseCodePage(const SampleStats& sample, const long double* scores, int winner) {
    bool hasHighBytes = false;
    for (int b = 0x80; b < 256 && !hasHighBytes; ++b)
        hasHighBytes = sample.byteFreq[b] > 0;
    if (!hasHighBytes) return winner;  // nothing above ASCII to go by
    int chosen = winner;
    long double bestSimilarity = highByteSimilarity(sample, cp_stat_table[winner]);
    const char* language = cp_stat_table[winner].langName;
    for (int k = 0; k < CP_STAT_COUNT; ++k) {
        if (k == winner || strcmp(cp_stat_table[k].langName, language) != 0) continue;
        if (scores[k] > scores[winner] * CLOSE_SCORE_FACTOR) continue;
        long double similarity = highByteSimilarity(sample, cp_stat_table[k]);
        if (similarity > bestSimilarity) {
            bestSimilarity = similarity;
            chosen = k;
        }
    }
    return chosen;
}

// Lead bytes 0xC0..0xF7 with their continuation bytes, as books are written;
// the last UTF8_CHECK_TAIL bytes of the sample are not examined.
bool isValidUtf8(const unsigned char* bytes, int length) {
    const int end = length - UTF8_CHECK_TAIL;
    for (int i = 0; i < end;) {
        unsigned char lead = bytes[i];
        int following;
        if (lead < 0x80) {
            following = 0;
        } else if (lead < 0xC0) {
            return false;
        } else if (lead < 0xE0) {
            following = 1;
        } else if (lead < 0xF0) {
            following = 2;
        } else if (lead < 0xF8) {
            following = 3;
        } else {
            return false;
        }
        for (int k = 1; k <= following; ++k) {
            if (i + k >= length || (bytes[i + k] & 0xC0) != 0x80) return false;
        }
        i += following + 1;
    }
    return true;
}

}  // namespace

void detectEncoding(const unsigned char* bytes, int length, lString16& charsetName,
                    lString16& langName) {
    if (!bytes || length < 0) length = 0;
    int markLength = 0;
    if (const char* marked = charsetOfByteOrderMark(bytes, length, &markLength)) {
        charsetName = lString16(marked);
        langName = lString16("en");
        return;
    }
    if (isValidUtf8(bytes, length)) {
        charsetName = lString16("utf-8");
        langName = lString16("en");
        return;
    }
    SampleStats sample;
    countBytes(bytes, length, sample);
    countPairs(bytes, length, sample);
    long double scores[CP_STAT_COUNT];
    int winner = 0;
    for (int k = 0; k < CP_STAT_COUNT; ++k) {
        scores[k] = matchScore(sample, cp_stat_table[k]);
        if (scores[k] < scores[winner]) winner = k;
    }
    if (scores[winner] >= NO_MATCH_SCORE) winner = 0;
    winner = chooseCodePage(sample, scores, winner);
    charsetName = lString16(cp_stat_table[winner].charsetName);
    langName = lString16(cp_stat_table[winner].langName);
}
