// Private to the bkencoding module: the generated code page and statistics
// tables. No public header includes this one.
#ifndef OMBREL_BKENCODING_TABLES_H
#define OMBREL_BKENCODING_TABLES_H

#include <cstdint>

#include "bkstring.h"

// Upper halves of the code pages: the characters of bytes 0x80..0xFF.
extern const lChar16 cp1250_table[128];
extern const lChar16 cp1251_table[128];
extern const lChar16 cp1252_table[128];
extern const lChar16 cp1253_table[128];
extern const lChar16 cp1257_table[128];
extern const lChar16 cp775_table[128];
extern const lChar16 cp737_table[128];
extern const lChar16 cp866_table[128];
extern const lChar16 cp850_table[128];
extern const lChar16 koi8r_table[128];

// Characters to bytes: 256 page pointers by the high byte, each null or 256
// bytes by the low byte (0 = no byte).
extern const unsigned char* const cp1251_reverse[256];
extern const unsigned char* const cp1252_reverse[256];

// Frequencies are scaled so that a table sums to about STAT_SCALE.
const int STAT_SCALE = 0x7000;
const int STAT_PAIR_COUNT = 256;

// One byte pair of a sample and its scaled frequency.
struct dbl_char_stat_t {
    unsigned char ch1;
    unsigned char ch2;
    int16_t freq;
};

// Byte and byte-pair statistics of sample texts in one charset and language.
// Pairs are sorted by (ch1, ch2); unused records at the end are all zero.
struct cp_stat_t {
    const char* charsetName;          // as SetCharset takes it
    const char* langName;             // ISO 639-1-like code
    const int16_t* byteFreq;          // 256 values
    const dbl_char_stat_t* pairFreq;  // STAT_PAIR_COUNT records
};

const int CP_STAT_COUNT = 29;
extern const cp_stat_t cp_stat_table[CP_STAT_COUNT];

#endif
