/* SPDX-License-Identifier: GPL-3.0-or-later */
/* The public record header as a C caller of the library meets it: it compiles as C11, and every
 * field of BE_CONFIG lies where LAME's LHV1 layout puts it, as wide as it is there, 331 bytes in
 * all. Each field gets a value of its own; the record's bytes must show it at its offset. */
#include "lame_enc/BeConfig.h"

#include <stdio.h>
#include <string.h>

/* Compares the compiler's view of BE_CONFIG with a table of expected offsets and sizes, then
   stores values through the field names and looks for them in the raw bytes. The two halves
   complement each other: the table covers placement and width, the bytes show the values and their
   order. Mismatches are printed and counted instead of ending the run, so one run reports them
   all, and the count decides the exit status. */
struct FieldCase {
    const char* name;
    size_t offset;
    size_t size;
    size_t expectedOffset;
    size_t expectedSize;
};

/* The null pointer is never dereferenced, because sizeof does not evaluate its operand. #f turns
   the field name into the text printed on a mismatch. */
#define FIELD(f, at, n) \
    { #f, offsetof(BE_CONFIG, format.LHV1.f), sizeof(((BE_CONFIG*)0)->format.LHV1.f), at, n }

/* Each row starts where the one before it ends: nQuality at 92 takes 2 bytes, btReserved starts at
   94, and 94 + 237 gives 331. dwConfig lies outside format.LHV1, so FIELD cannot describe it. */
static const struct FieldCase kFields[] = {
    {"dwConfig", offsetof(BE_CONFIG, dwConfig), sizeof(((BE_CONFIG*)0)->dwConfig), 0, 4},
    FIELD(dwStructVersion, 4, 4), FIELD(dwStructSize, 8, 4),   FIELD(dwSampleRate, 12, 4),
    FIELD(dwReSampleRate, 16, 4), FIELD(nMode, 20, 4),         FIELD(dwBitrate, 24, 4),
    FIELD(dwMaxBitrate, 28, 4),   FIELD(nPreset, 32, 4),       FIELD(dwMpegVersion, 36, 4),
    FIELD(dwPsyModel, 40, 4),     FIELD(dwEmphasis, 44, 4),    FIELD(bPrivate, 48, 4),
    FIELD(bCRC, 52, 4),           FIELD(bCopyright, 56, 4),    FIELD(bOriginal, 60, 4),
    FIELD(bWriteVBRHeader, 64, 4), FIELD(bEnableVBR, 68, 4),   FIELD(nVBRQuality, 72, 4),
    FIELD(dwVbrAbr_bps, 76, 4),   FIELD(nVbrMethod, 80, 4),    FIELD(bNoRes, 84, 4),
    FIELD(bStrictIso, 88, 4),     FIELD(nQuality, 92, 2),      FIELD(btReserved, 94, 237),
};

int main(void)
{
    int failures = 0;
    size_t i;
    BE_CONFIG config;
    const unsigned char* bytes = (const unsigned char*)&config;

    /* Also catches lost packing: with 4-byte alignment the compiler would round 331 up to 332. */
    if (sizeof(BE_CONFIG) != 331) {
        printf("BE_CONFIG is %zu bytes, not 331\n", sizeof(BE_CONFIG));
        ++failures;
    }
    for (i = 0; i < sizeof kFields / sizeof kFields[0]; ++i) {
        const struct FieldCase* c = &kFields[i];
        if (c->offset != c->expectedOffset || c->size != c->expectedSize) {
            printf("%s: at %zu, %zu bytes; LHV1 has it at %zu, %zu bytes\n", c->name, c->offset,
                   c->size, c->expectedOffset, c->expectedSize);
            ++failures;
        }
    }

    /* Little-endian values, each field's own, through the names a C caller writes. */
    memset(&config, 0, sizeof config);
    config.dwConfig = BE_CONFIG_LAME;
    /* 331 is 0x14B, so the bytes at offset 8 must read 4B 01 00 00. In the same way 44100 is
       0xAC44 and gives 44 AC at offset 12. */
    config.format.LHV1.dwStructSize = sizeof config;
    config.format.LHV1.dwSampleRate = 44100;
    config.format.LHV1.nMode = BE_MP3_MODE_MONO;
    /* Stored as -1, which fills all four bytes at offset 32 with FF. */
    config.format.LHV1.nPreset = LQP_NOPRESET;
    config.format.LHV1.nVbrMethod = VBR_METHOD_MTRH;
    config.format.LHV1.nQuality = 0x1234;
    /* The last element of 237, at 94 + 236 = 330, which is the final byte of the record. */
    config.format.LHV1.btReserved[236] = 0xA5;
    {
        static const struct {
            size_t at;
            unsigned char value[4];
        } kBytes[] = {
            {0, {0x00, 0x01, 0x00, 0x00}},  {8, {0x4B, 0x01, 0x00, 0x00}},
            {12, {0x44, 0xAC, 0x00, 0x00}}, {20, {0x03, 0x00, 0x00, 0x00}},
            {32, {0xFF, 0xFF, 0xFF, 0xFF}}, {80, {0x03, 0x00, 0x00, 0x00}},
        };
        for (i = 0; i < sizeof kBytes / sizeof kBytes[0]; ++i) {
            if (memcmp(bytes + kBytes[i].at, kBytes[i].value, 4) != 0) {
                printf("the field at %zu does not hold what was stored in it\n", kBytes[i].at);
                ++failures;
            }
        }
        /* Checked apart from the table, whose entries are all four bytes wide. nQuality has two,
           low byte first: 0x34, then 0x12. */
        if (bytes[92] != 0x34 || bytes[93] != 0x12 || bytes[330] != 0xA5) {
            printf("nQuality or the last reserved byte is not where LHV1 has it\n");
            ++failures;
        }
    }

    if (BE_ERR_SUCCESSFUL != 0 || BE_ERR_BUFFER_TOO_SMALL != 5 || BE_MP3_MODE_JSTEREO != 1 ||
        LQP_STUDIO != 10000 || strcmp(TEXT_BEWRITEVBRHEADER, "beWriteVBRHeader") != 0) {
        printf("a constant differs from the library's published value\n");
        ++failures;
    }
    if (failures == 0)
        printf("BE_CONFIG: 331 bytes, every field where LHV1 has it\n");
    /* A nonzero status is what tells the test runner of a failure. */
    return failures == 0 ? 0 : 1;
}
