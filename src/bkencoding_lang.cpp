// RTF charset numbers and Windows language identifiers to code pages: the
// code page an RTF file's \fcharsetN or default \deflangN implies.
#include "bkencoding.h"
#include "bkencoding_tables.h"

namespace {

struct IdRange {
    int first;
    int last;  // inclusive
};

// Windows language identifiers whose ANSI code page is windows-1252.
const IdRange westernLanguages[] = {
    {0x9, 0x9},       {0x403, 0x403},   {0x406, 0x407},   {0x409, 0x40C},   {0x40E, 0x410},
    {0x412, 0x414},   {0x416, 0x418},   {0x41B, 0x41E},   {0x420, 0x421},   {0x424, 0x424},
    {0x428, 0x42E},   {0x430, 0x43E},   {0x440, 0x441},   {0x443, 0x443},   {0x445, 0x459},
    {0x460, 0x462},   {0x807, 0x807},   {0x809, 0x80A},   {0x80C, 0x80C},   {0x810, 0x810},
    {0x812, 0x814},   {0x816, 0x816},   {0x818, 0x818},   {0x81A, 0x81A},   {0x81D, 0x81D},
    {0x820, 0x820},   {0x83C, 0x83C},   {0x83E, 0x83E},   {0x860, 0x861},   {0xC07, 0xC07},
    {0xC09, 0xC0A},   {0xC0C, 0xC0C},   {0x1007, 0x1007}, {0x1009, 0x100A}, {0x100C, 0x100C},
    {0x101A, 0x101A}, {0x1407, 0x1407}, {0x1409, 0x140A}, {0x140C, 0x140C}, {0x1809, 0x180A},
    {0x180C, 0x180C}, {0x1C09, 0x1C0A}, {0x1C0C, 0x1C0C}, {0x2009, 0x200A}, {0x200C, 0x200C},
    {0x2409, 0x240A}, {0x240C, 0x240C}, {0x2809, 0x280A}, {0x280C, 0x280C}, {0x2C09, 0x2C0A},
    {0x2C0C, 0x2C0C}, {0x300A, 0x300A}, {0x300C, 0x300C}, {0x3409, 0x340A}, {0x340C, 0x340C},
    {0x380A, 0x380A}, {0x3C0A, 0x3C0A}, {0x400A, 0x400A}, {0x440A, 0x440A}, {0x480A, 0x480A},
    {0x4C0A, 0x4C0A}, {0x500A, 0x500A},
};

struct LanguageCodePage {
    int languageId;
    int codePage;
};

const LanguageCodePage singleLanguages[] = {
    {0x411, 932},  {0x4, 950},    {0x404, 950},  {0x804, 950},  {0xC04, 950},  {0x1004, 950},
    {0x405, 1250}, {0x415, 1250}, {0x41A, 1250}, {0x408, 1253}, {0x41F, 1254}, {0x40D, 1255},
    {0x1, 1256},   {0x425, 1257}, {0x426, 1257}, {0x427, 1257}, {0x827, 1257},
};

bool isArabicLanguage(int id) {
    // The Arabic variants 0x401, 0x801 ... 0x4001 share the low byte 0x01.
    return (id & 0xFF) == 0x01 && id >= 0x401 && id <= 0x4001;
}

}  // namespace

int codePageByLanguage(int languageId) {
    for (const LanguageCodePage& entry : singleLanguages) {
        if (entry.languageId == languageId) return entry.codePage;
    }
    if (isArabicLanguage(languageId)) return 1256;
    for (const IdRange& range : westernLanguages) {
        if (languageId >= range.first && languageId <= range.last) return 1252;
    }
    return 1251;
}

const lChar16* charsetTableByNumber(int number) {
    // Both RTF's own charset numbers (204 Cyrillic, 238 Eastern European,
    // 161 Greek, 186 Baltic) and plain code page numbers are accepted.
    switch (number) {
        case 204:
        case 1251:
            return cp1251_table;
        case 737:
            return cp737_table;
        case 850:
            return cp850_table;
        case 866:
            return cp866_table;
        case 238:
        case 1250:
            return cp1250_table;
        case 161:
        case 1253:
            return cp1253_table;
        case 186:
        case 1257:
            return cp1257_table;
        default:
            return cp1252_table;
    }
}
