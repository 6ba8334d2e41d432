/*
 * Turns raw little-endian code bytes into a TUK instruction object and answers what the outliner
 * needs to know about it: its operands, branch kind, branch target and stack pointer effect.
 * Decoding is a linear search through a table of mask and match pairs, and the row found is copied
 * into the object beside the raw encoding. The later queries work from that pair and never go back
 * to the bytes. Two free functions at the end give size and skip status from the first word alone,
 * without the table, so their constants have to agree with its rows.
 */
#include "outliner/tuk/TUKInstruction.h"

#include "outliner/PAException.h"
#include "outliner/Relocation.h"

#include <bit>
#include <string>

namespace pa {

namespace {
using enum InsnClass;
}

// Searched in row order: where rows overlap, the first match wins (the named
// conditional branches before BRBC/BRBS, BRCS before BRLO, LD Y/Z before
// their displacement forms, ...).
const std::array<OpcodeEntry, kOpcodeTableRows> OpcodeTable = {{
    {"ADC  Rd,Rr",    0,   16, Alu,          0xFC00, 0x1C00, 2, {0x20F, 0x1F0}},  // 0
    {"ADD  Rd,Rr",    1,   16, Alu,          0xFC00, 0x0C00, 2, {0x20F, 0x1F0}},  // 1
    {"ADIW Rd,K",     2,   16, Alu,          0xFF00, 0x9600, 2, {0xCF, 0x30}},  // 2
    {"AND  Rd,Rr",    3,   16, Alu,          0xFC00, 0x2000, 2, {0x20F, 0x1F0}},  // 3
    {"ANDI Rd,K",     4,   16, Alu,          0xF000, 0x7000, 2, {0xF0F, 0xF0}},  // 4
    {"ASR  Rd",       5,   16, Alu,          0xFE0F, 0x9405, 1, {0x1F0, 0x0}},  // 5
    {"BLD  Rd,b",     6,   16, BitFlag,      0xFE08, 0xF800, 2, {0x1F0, 0x7}},  // 6
    {"BRCC k",        7,   16, CondBranch,   0xFC07, 0xF400, 1, {0x3F8, 0x0}},  // 7
    {"BRCS k",        8,   16, CondBranch,   0xFC07, 0xF000, 1, {0x3F8, 0x0}},  // 8
    {"BREQ k",        9,   16, CondBranch,   0xFC07, 0xF001, 1, {0x3F8, 0x0}},  // 9
    {"BRGE k",        10,  16, CondBranch,   0xFC07, 0xF404, 1, {0x3F8, 0x0}},  // 10
    {"BRHC k",        11,  16, CondBranch,   0xFC07, 0xF405, 1, {0x3F8, 0x0}},  // 11
    {"BRHS k",        12,  16, CondBranch,   0xFC07, 0xF005, 1, {0x3F8, 0x0}},  // 12
    {"BRID k",        13,  16, CondBranch,   0xFC07, 0xF407, 1, {0x3F8, 0x0}},  // 13
    {"BRIE k",        14,  16, CondBranch,   0xFC07, 0xF007, 1, {0x3F8, 0x0}},  // 14
    {"BRLO k",        15,  16, CondBranch,   0xFC07, 0xF000, 1, {0x3F8, 0x0}},  // 15
    {"BRLT k",        16,  16, CondBranch,   0xFC07, 0xF004, 1, {0x3F8, 0x0}},  // 16
    {"BRMI k",        17,  16, CondBranch,   0xFC07, 0xF002, 1, {0x3F8, 0x0}},  // 17
    {"BRNE k",        18,  16, CondBranch,   0xFC07, 0xF401, 1, {0x3F8, 0x0}},  // 18
    {"BRPL k",        19,  16, CondBranch,   0xFC07, 0xF402, 1, {0x3F8, 0x0}},  // 19
    {"BRSH k",        20,  16, CondBranch,   0xFC07, 0xF400, 1, {0x3F8, 0x0}},  // 20
    {"BRTC k",        21,  16, CondBranch,   0xFC07, 0xF406, 1, {0x3F8, 0x0}},  // 21
    {"BRTS k",        22,  16, CondBranch,   0xFC07, 0xF006, 1, {0x3F8, 0x0}},  // 22
    {"BRVC k",        23,  16, CondBranch,   0xFC07, 0xF403, 1, {0x3F8, 0x0}},  // 23
    {"BRVS k",        24,  16, CondBranch,   0xFC07, 0xF003, 1, {0x3F8, 0x0}},  // 24
    {"BST  Rd,b",     25,  16, BitFlag,      0xFE08, 0xFA00, 2, {0x1F0, 0x7}},  // 25
    {"CALL k",        26,  32, Call,         0xFE0E0000, 0x940E0000, 1, {0x1F1FFFF, 0x0}},  // 26
    {"CBI  A,b",      27,  16, BitFlag,      0xFF00, 0x9800, 2, {0xF8, 0x7}},  // 27
    {"CLC",           28,  16, BitFlag,      0xFFFF, 0x9488, 0, {0x0, 0x0}},  // 28
    {"CLH",           29,  16, BitFlag,      0xFFFF, 0x94D8, 0, {0x0, 0x0}},  // 29
    {"CLI",           30,  16, BitFlag,      0xFFFF, 0x94F8, 0, {0x0, 0x0}},  // 30
    {"CLN",           31,  16, BitFlag,      0xFFFF, 0x94A8, 0, {0x0, 0x0}},  // 31
    {"CLS",           32,  16, BitFlag,      0xFFFF, 0x94C8, 0, {0x0, 0x0}},  // 32
    {"CLT",           33,  16, BitFlag,      0xFFFF, 0x94E8, 0, {0x0, 0x0}},  // 33
    {"CLV",           34,  16, BitFlag,      0xFFFF, 0x94B8, 0, {0x0, 0x0}},  // 34
    {"CLZ",           35,  16, BitFlag,      0xFFFF, 0x9498, 0, {0x0, 0x0}},  // 35
    {"COM  Rd",       36,  16, BitFlag,      0xFE0F, 0x9400, 1, {0x1F0, 0x0}},  // 36
    {"CP   Rd,Rr",    37,  16, Alu,          0xFC00, 0x1400, 2, {0x20F, 0x1F0}},  // 37
    {"CPC  Rd,Rr",    38,  16, Alu,          0xFC00, 0x0400, 2, {0x20F, 0x1F0}},  // 38
    {"CPI  Rd,K",     39,  16, Alu,          0xF000, 0x3000, 2, {0xF0F, 0xF0}},  // 39
    {"CPSE Rd,Rr",    40,  16, Skip,         0xFC00, 0x1000, 2, {0x20F, 0x1F0}},  // 40
    {"DEC  Rd",       41,  16, Alu,          0xFE0F, 0x940A, 1, {0x1F0, 0x0}},  // 41
    {"DES  K",        42,  16, Alu,          0xFF0F, 0x940B, 1, {0xF0, 0x0}},  // 42
    {"EICALL",        43,  16, Call,         0xFFFF, 0x9519, 0, {0x0, 0x0}},  // 43
    {"EIJMP",         44,  16, Jump,         0xFFFF, 0x9419, 0, {0x0, 0x0}},  // 44
    {"ELPM",          45,  16, DataTransfer, 0xFFFF, 0x95D8, 0, {0x0, 0x0}},  // 45
    {"ELPM Rd,Z",     45,  16, DataTransfer, 0xFE0F, 0x9006, 1, {0x1F0, 0x0}},  // 46
    {"ELPM Rd,Z+",    45,  16, DataTransfer, 0xFE0F, 0x9007, 1, {0x1F0, 0x0}},  // 47
    {"EOR  Rd,Rr",    46,  16, Alu,          0xFC00, 0x2400, 2, {0x20F, 0x1F0}},  // 48
    {"FMUL Rd,Rr",    47,  16, Alu,          0xFF88, 0x0308, 2, {0x70, 0x7}},  // 49
    {"FMULS Rd,Rr",   48,  16, Alu,          0xFF88, 0x0380, 2, {0x70, 0x7}},  // 50
    {"FMULSU Rd,Rr",  49,  16, Alu,          0xFF88, 0x0388, 2, {0x70, 0x7}},  // 51
    {"ICALL",         50,  16, Call,         0xFFFF, 0x9509, 0, {0x0, 0x0}},  // 52
    {"IJMP",          51,  16, Jump,         0xFFFF, 0x9409, 0, {0x0, 0x0}},  // 53
    {"IN Rd,A",       52,  16, DataTransfer, 0xF800, 0xB000, 2, {0x60F, 0x1F0}},  // 54
    {"INC  Rd",       53,  16, Alu,          0xFE0F, 0x9403, 1, {0x1F0, 0x0}},  // 55
    {"JMP k",         54,  32, Jump,         0xFE0E0000, 0x940C0000, 1, {0x1F1FFFF, 0x0}},  // 56
    {"LAC Z,Rr",      55,  16, DataTransfer, 0xFE0F, 0x9206, 1, {0x1F0, 0x0}},  // 57
    {"LAS Z,Rr",      56,  16, DataTransfer, 0xFE0F, 0x9205, 1, {0x1F0, 0x0}},  // 58
    {"LAT Z,Rr",      57,  16, DataTransfer, 0xFE0F, 0x9207, 1, {0x1F0, 0x0}},  // 59
    {"LD Rd,X",       58,  16, DataTransfer, 0xFE0F, 0x900C, 1, {0x1F0, 0x0}},  // 60
    {"LD Rd,X+",      58,  16, DataTransfer, 0xFE0F, 0x900D, 1, {0x1F0, 0x0}},  // 61
    {"LD Rd,-X",      58,  16, DataTransfer, 0xFE0F, 0x900E, 1, {0x1F0, 0x0}},  // 62
    {"LD Rd,Y",       58,  16, DataTransfer, 0xFE0F, 0x8008, 1, {0x1F0, 0x0}},  // 63
    {"LD Rd,Y+",      58,  16, DataTransfer, 0xFE0F, 0x9009, 1, {0x1F0, 0x0}},  // 64
    {"LD Rd,-Y",      58,  16, DataTransfer, 0xFE0F, 0x900A, 1, {0x1F0, 0x0}},  // 65
    {"LD Rd,Y+q",     58,  16, DataTransfer, 0xD208, 0x8008, 2, {0x2C07, 0x1F0}},  // 66
    {"LD Rd,Z",       58,  16, DataTransfer, 0xFE0F, 0x8000, 1, {0x1F0, 0x0}},  // 67
    {"LD Rd,Z+",      58,  16, DataTransfer, 0xFE0F, 0x9001, 1, {0x1F0, 0x0}},  // 68
    {"LD Rd,-Z",      58,  16, DataTransfer, 0xFE0F, 0x9002, 1, {0x1F0, 0x0}},  // 69
    {"LD Rd,Z+q",     58,  16, DataTransfer, 0xD208, 0x8000, 2, {0x2C07, 0x1F0}},  // 70
    {"LDI Rd,K",      59,  16, DataTransfer, 0xF000, 0xE000, 2, {0xF0F, 0xF0}},  // 71
    {"LDS Rd,k",      60,  32, DataTransfer, 0xFE0F0000, 0x90000000, 2, {0x1F00000, 0xFFFF}},  // 72
    {"LDS Rd,k",      60,  16, DataTransfer, 0xF800, 0xA000, 2, {0x70F, 0xF0}},  // 73
    {"LPM",           61,  16, DataTransfer, 0xFFFF, 0x95C8, 0, {0x0, 0x0}},  // 74
    {"LPM Rd,Z",      61,  16, DataTransfer, 0xFE0F, 0x9004, 1, {0x1F0, 0x0}},  // 75
    {"LPM Rd,Z+",     61,  16, DataTransfer, 0xFE0F, 0x9005, 1, {0x1F0, 0x0}},  // 76
    {"LSR  Rd",       62,  16, Alu,          0xFE0F, 0x9406, 1, {0x1F0, 0x0}},  // 77
    {"MOV Rd,Rr",     63,  16, DataTransfer, 0xFC00, 0x2C00, 2, {0x20F, 0x1F0}},  // 78
    {"MOVW Rd,Rr",    64,  16, DataTransfer, 0xFF00, 0x0100, 2, {0xF0, 0xF}},  // 79
    {"MUL  Rd,Rr",    65,  16, Alu,          0xFC00, 0x9C00, 2, {0x20F, 0x1F0}},  // 80
    {"MULS  Rd,Rr",   66,  16, Alu,          0xFF00, 0x0200, 2, {0xF0, 0xF}},  // 81
    {"MULSU Rd,Rr",   67,  16, Alu,          0xFF88, 0x0300, 2, {0x70, 0x7}},  // 82
    {"NEG Rd",        68,  16, Alu,          0xFE0F, 0x9401, 1, {0x1F0, 0x0}},  // 83
    {"NOP",           69,  16, Nop,          0xFFFF, 0x0000, 0, {0x0, 0x0}},  // 84
    {"OR Rd,Rr",      70,  16, Alu,          0xFC00, 0x2800, 2, {0x20F, 0x1F0}},  // 85
    {"ORI Rd,K",      71,  16, Alu,          0xF000, 0x6000, 2, {0xF0F, 0xF0}},  // 86
    {"OUT A,Rr",      72,  16, DataTransfer, 0xF800, 0xB800, 2, {0x60F, 0x1F0}},  // 87
    {"POP Rd",        73,  16, DataTransfer, 0xFE0F, 0x900F, 1, {0x1F0, 0x0}},  // 88
    {"PUSH Rr",       74,  16, DataTransfer, 0xFE0F, 0x920F, 1, {0x1F0, 0x0}},  // 89
    {"RCALL k",       75,  16, Call,         0xF000, 0xD000, 1, {0xFFF, 0x0}},  // 90
    {"RET",           76,  16, Return,       0xFFFF, 0x9508, 0, {0x0, 0x0}},  // 91
    {"RETI",          77,  16, Return,       0xFFFF, 0x9518, 0, {0x0, 0x0}},  // 92
    {"RJMP k",        78,  16, Jump,         0xF000, 0xC000, 1, {0xFFF, 0x0}},  // 93
    {"ROR  Rd",       79,  16, Alu,          0xFE0F, 0x9407, 1, {0x1F0, 0x0}},  // 94
    {"SBC  Rd,Rr",    80,  16, Alu,          0xFC00, 0x0800, 2, {0x20F, 0x1F0}},  // 95
    {"SBCI Rd,K",     81,  16, Alu,          0xF000, 0x4000, 2, {0xF0F, 0xF0}},  // 96
    {"SBI  A,b",      82,  16, BitFlag,      0xFF00, 0x9A00, 2, {0xF8, 0x7}},  // 97
    {"SBIC A,b",      83,  16, Skip,         0xFF00, 0x9900, 2, {0xF8, 0x7}},  // 98
    {"SBIS A,b",      84,  16, Skip,         0xFF00, 0x9B00, 2, {0xF8, 0x7}},  // 99
    {"SBIW Rd,K",     85,  16, Alu,          0xFF00, 0x9700, 2, {0xCF, 0x30}},  // 100
    {"SBRC Rr,b",     86,  16, Skip,         0xFE08, 0xFC00, 2, {0x1F0, 0x7}},  // 101
    {"SBRS Rr,b",     87,  16, Skip,         0xFE08, 0xFE00, 2, {0x1F0, 0x7}},  // 102
    {"SEC",           88,  16, BitFlag,      0xFFFF, 0x9408, 0, {0x0, 0x0}},  // 103
    {"SEH",           89,  16, BitFlag,      0xFFFF, 0x9458, 0, {0x0, 0x0}},  // 104
    {"SEI",           90,  16, BitFlag,      0xFFFF, 0x9478, 0, {0x0, 0x0}},  // 105
    {"SEN",           91,  16, BitFlag,      0xFFFF, 0x9428, 0, {0x0, 0x0}},  // 106
    {"SES",           92,  16, BitFlag,      0xFFFF, 0x9448, 0, {0x0, 0x0}},  // 107
    {"SET",           93,  16, BitFlag,      0xFFFF, 0x9468, 0, {0x0, 0x0}},  // 108
    {"SEV",           94,  16, BitFlag,      0xFFFF, 0x9438, 0, {0x0, 0x0}},  // 109
    {"SEZ",           95,  16, BitFlag,      0xFFFF, 0x9418, 0, {0x0, 0x0}},  // 110
    {"SPM",           96,  16, DataTransfer, 0xFFFF, 0x95E8, 0, {0x0, 0x0}},  // 111
    {"SPM Z+",        96,  16, DataTransfer, 0xFFFF, 0x95F8, 0, {0x0, 0x0}},  // 112
    {"ST X,Rr",       97,  16, DataTransfer, 0xFE0F, 0x920C, 1, {0x1F0, 0x0}},  // 113
    {"ST X+,Rr",      97,  16, DataTransfer, 0xFE0F, 0x920D, 1, {0x1F0, 0x0}},  // 114
    {"ST -X,Rr",      97,  16, DataTransfer, 0xFE0F, 0x920E, 1, {0x1F0, 0x0}},  // 115
    {"ST Y,Rr",       97,  16, DataTransfer, 0xFE0F, 0x8208, 1, {0x1F0, 0x0}},  // 116
    {"ST Y+,Rr",      97,  16, DataTransfer, 0xFE0F, 0x9209, 1, {0x1F0, 0x0}},  // 117
    {"ST -Y,Rr",      97,  16, DataTransfer, 0xFE0F, 0x920A, 1, {0x1F0, 0x0}},  // 118
    {"ST Y+q,Rr",     97,  16, DataTransfer, 0xD208, 0x8208, 2, {0x2C07, 0x1F0}},  // 119
    {"ST Z,Rr",       97,  16, DataTransfer, 0xFE0F, 0x8200, 1, {0x1F0, 0x0}},  // 120
    {"ST Z+,Rr",      97,  16, DataTransfer, 0xFE0F, 0x9201, 1, {0x1F0, 0x0}},  // 121
    {"ST -Z,Rr",      97,  16, DataTransfer, 0xFE0F, 0x9202, 1, {0x1F0, 0x0}},  // 122
    {"ST Z+q,Rr",     97,  16, DataTransfer, 0xD208, 0x8200, 2, {0x2C07, 0x1F0}},  // 123
    {"STS Rd,k",      98,  32, DataTransfer, 0xFE0F0000, 0x92000000, 2, {0x1F00000, 0xFFFF}},  // 124
    {"STS Rd,k",      98,  16, DataTransfer, 0xF800, 0xA800, 2, {0x70F, 0xF0}},  // 125
    {"SUB  Rd,Rr",    99,  16, Alu,          0xFC00, 0x1800, 2, {0x20F, 0x1F0}},  // 126
    {"SUBI Rd,K",     100, 16, Alu,          0xF000, 0x5000, 2, {0xF0F, 0xF0}},  // 127
    {"SWAP Rd",       101, 16, Alu,          0xFE0F, 0x9402, 1, {0x1F0, 0x0}},  // 128
    {"XCH Z,Rr",      102, 16, DataTransfer, 0xFE0F, 0x9204, 1, {0x1F0, 0x0}},  // 129
    {"BRBC s,k",      103, 16, CondBranch,   0xFC00, 0xF400, 2, {0x3F8, 0x7}},  // 130
    {"BRBS s,k",      104, 16, CondBranch,   0xFC00, 0xF000, 2, {0x3F8, 0x7}},  // 131
    {"BREAK",         105, 16, Control,      0xFFFF, 0x9598, 0, {0x0, 0x0}},  // 132
    {"SLEEP",         106, 16, Control,      0xFFFF, 0x9588, 0, {0x0, 0x0}},  // 133
    {"WDR",           107, 16, Control,      0xFFFF, 0x95A8, 0, {0x0, 0x0}},  // 134
}};

// Returns the lowest matching row index, so moving a row can change what a word decodes to. For
// example 0x8008 fits row 63 (mask 0xFE0F) and also row 66 (mask 0xD208), and the scan stops at
// 63. The displacement form is reached only by words that row 63 rejects, such as 0x8009.
int FindOpcodeRow(uint16_t w0)
{
    for (size_t i = 0; i < OpcodeTable.size(); ++i) {
        const OpcodeEntry &e = OpcodeTable[i];
        // A 32-bit row is recognised by its first word alone.
        const uint32_t mask = e.width == 32 ? e.mask >> 16 : e.mask;
        // Table values of 32-bit rows cover both words, with the first one in the upper half. For
        // CALL the shift turns 0xFE0E0000 and 0x940E0000 into 0xFE0E and 0x940E, which compare
        // directly with w0.
        const uint32_t match = e.width == 32 ? e.match >> 16 : e.match;
        if ((w0 & mask) == match)
            return static_cast<int>(i);
    }
    // Decode turns this -1 into an exception; other callers have to test for it before indexing
    // the table.
    return -1;
}

// Works in two stages because the width is known only once the first word has selected a row. The
// second word is therefore touched only when that row asks for it, and a 16-bit instruction may be
// the last two bytes of the region.
TUKInstruction TUKInstruction::Decode(std::span<const uint8_t> bytes)
{
    // ReadWord reads two bytes without checking, so the length has to be tested first. An empty
    // span ends here as well.
    if (bytes.size() < 2)
        PA_THROW("Instruction extends beyond end of region");
    const uint16_t w0 = ReadWord(bytes.data());
    const int row = FindOpcodeRow(w0);
    if (row < 0)
        PA_THROW("Could not decode bytes \"" + std::to_string(w0) + "\" to an TUK instruction");
    // The reference is only used until the return; the constructor copies the row, so the
    // instruction does not point into the table.
    const OpcodeEntry &e = OpcodeTable[static_cast<size_t>(row)];
    if (e.width == 16)
        return TUKInstruction(w0, e);
    // A region that ends right after the first word of a CALL, JMP or 32-bit LDS or STS has 2
    // bytes left where 4 are needed, and is rejected here.
    if (bytes.size() < 4)
        PA_THROW("Instruction extends beyond end of region");
    // The first word goes into the upper half to line up with the masks of 32-bit rows. Bytes 0E
    // 94 34 12 give the words 0x940E and 0x1234, joined as 0x940E1234, from which GetOperand(0)
    // picks 0x1234.
    return TUKInstruction((static_cast<uint32_t>(w0) << 16) | ReadWord(bytes.data() + 2), e);
}

// Collects the encoding bits selected by the operand mask and packs them together, lowest first,
// since a field may be scattered over the word. With mask 0x20F the word 0x0E01 has bits 0 and 9
// set; bit 9 is the fifth mask bit, so it lands at position 4 and the result is 0x11. The value is
// raw: no sign extension and no scaling. Index 0 is the first mask of the row, which need not be
// the first operand in the assembler text.
uint32_t TUKInstruction::GetOperand(uint8_t index) const
{
    // Guards the two-element mask array; an index past it reads as a field the row does not have.
    if (index > 1)
        return 0;
    const uint32_t mask = entry_.operandMask[index];
    uint32_t result = 0;
    unsigned out = 0;
    for (unsigned bit = 0; bit < entry_.width; ++bit) {
        if (mask & (1u << bit)) {
            if (encoding_ & (1u << bit))
                result |= 1u << out;
            // Advances for a clear bit too, because every mask bit owns a result position. Moving
            // it inside the test above would squeeze the zeros out of the value.
            ++out;
        }
    }
    return result;
}

// Compares the mnemonic id. The NOP row has the full mask 0xFFFF and match 0, so only the all-zero
// word qualifies.
bool TUKInstruction::IsNop() const
{
    return entry_.mnemonic == kNOP;
}

// True for exactly the four classes that GetBranchType can name, so it serves as the test to make
// before calling that method, which throws for the rest. The two switches must be changed
// together. Skip instructions are not branches here; IsSkipInstruction recognises them.
bool TUKInstruction::IsBranch() const
{
    switch (entry_.insnClass) {
    case Call:
    case Return:
    case CondBranch:
    case Jump:
        return true;
    default:
        return false;
    }
}

// Decides by mnemonic id, except that IN and OUT also depend on which I/O address they name.
uint32_t TUKInstruction::GetEffects() const
{
    switch (entry_.mnemonic) {
    case kPOP:
    case kPUSH:
    case kRCALL:
        return StackPointerEffect;
    case kIN:
    case kOUT: {
        // SPL and SPH live at I/O addresses 0x3D and 0x3E.
        const uint32_t a = GetOperand(0);
        // Operand 0 is the 6-bit address, gathered from mask 0x60F. The word 0xB60D is an IN with
        // low bits 0xD and both upper address bits set, giving 0x3D. Reading the stack pointer
        // counts as much as writing it, since IN and OUT share this case.
        return a == 0x3D || a == 0x3E ? StackPointerEffect : 0;
    }
    default:
        return 0;
    }
}

// Answers false whatever row was decoded, without looking at the encoding.
bool TUKInstruction::IsLRSaveInstruction() const
{
    return false;
}

// Maps the instruction class to one of the shared BranchType constants. A conditional branch is
// reported as a jump with the conditional flag set, not as a kind of its own. GetTargetVMA relies
// on the exception for non-branches.
BranchType TUKInstruction::GetBranchType() const
{
    switch (entry_.insnClass) {
    case Return:
        return kReturn;
    case Call:
        return kCall;
    case CondBranch:
        return kCondJump;
    case Jump:
        return kJump;
    default:
        PA_THROW(std::string("TUK Instruction (") + entry_.text + "): Unknown branch type");
    }
}

namespace {

// An absent symbol record, or one that has not been placed, yields kUnknownVMA instead of an
// exception, so callers have to expect that value even when a relocation exists.
uint32_t relocationTarget(const Relocation &r)
{
    // The null test has to come first, as the second half reads through the pointer.
    if (!r.symbolRecord || !r.symbolRecord->placed)
        return kUnknownVMA;
    return r.TargetVMA();
}

// Ids 7 to 24 are the named conditional branches, from BRCC to BRVS, which sit next to each other
// in the numbering; BRBC and BRBS lie outside it at 103 and 104. Renumbering the table would break
// this range. RCALL is deliberately not matched here, so GetTargetVMA does not compute its target.
bool isRelativeBranch(uint32_t mnemonic)
{
    return (mnemonic >= 7 && mnemonic <= 24) || mnemonic == kRJMP || mnemonic == kBRBC || mnemonic == kBRBS;
}

}  // namespace

// Takes the target from the encoding only for a relative branch without relocations. With exactly
// one relocation the target comes from that, and the operand field is ignored; with more than one
// it is ambiguous and the method throws. Calls and returns pass the first check but have no case
// below, so they end in the final exception.
uint32_t TUKInstruction::GetTargetVMA(uint32_t vma, const std::vector<Relocation *> &relocations) const
{
    GetBranchType();  // throws for what is not a branch
    const uint32_t id = entry_.mnemonic;
    if (isRelativeBranch(id)) {
        if (relocations.empty()) {
            // The field width follows from the mask: 0x3F8 has 7 bits for the conditional branches
            // and 0xFFF has 12 for RJMP. One formula can then sign-extend both.
            const int bits = std::popcount(entry_.operandMask[0]);
            const uint32_t raw = GetOperand(0);
            const uint32_t sign = 1u << (bits - 1);
            // For a 7-bit field of 0x7F the sign bit is 0x40: 0x7F ^ 0x40 is 0x3F, and subtracting
            // 0x40 wraps to 0xFFFFFFFF, which stands for -1. A field of 3 stays 3.
            const uint32_t k = (raw ^ sign) - sign;  // sign-extended, modulo 2^32
            // The displacement counts 2-byte words from the following instruction. At 0x100 a
            // field of 3 leads to 0x100 + 2 + 6 = 0x108, while -1 leads back to 0x100 itself.
            // Unsigned wrap-around makes the backward case come out right.
            return vma + 2 + 2 * k;
        }
        if (relocations.size() == 1)
            return relocationTarget(*relocations.front());
        PA_THROW("Cannot compute target VMA with multiple relocations");
    }
    // Unlike the relative branches, a JMP without a relocation is reported as unknown; its operand
    // field is not read as an address.
    if (id == kJMP) {
        if (relocations.empty())
            return kUnknownVMA;
        if (relocations.size() == 1)
            return relocationTarget(*relocations.front());
        PA_THROW("Cannot compute target VMA for jmp with multiple relocations");
    }
    // These rows have no operand field, so nothing in the encoding names the target. Relocations
    // are not consulted.
    if (id == kIJMP || id == kEIJMP)
        return kUnknownVMA;
    PA_THROW("Unhandled branch: cannot compute target VMA");
}

// Repeats the first-word masks and matches of the four 32-bit rows, so a code walk can step over
// instructions without a table search. A new 32-bit row has to be added here too, or its second
// word would be taken for an instruction. A word that no row decodes still gives 2, with no error.
uint32_t InstructionSizeOf(uint16_t w)
{
    if ((w & 0xFE0E) == 0x940E || (w & 0xFE0E) == 0x940C)
        return 4;  // CALL, JMP
    // The low four bits belong to the mask because neighbouring encodings are short: 0x9000 is a
    // 4-byte LDS, but 0x9001 is LD Rd,Z+ with 2 bytes.
    if ((w & 0xFE0F) == 0x9000 || (w & 0xFE0F) == 0x9200)
        return 4;  // 32-bit LDS, STS
    return 2;
}

// Tests the same patterns as the five table rows of class Skip and must stay in step with them.
// Operand bits are masked away: 0xFC13 & 0xFE08 is 0xFC00, so it is recognised as SBRC whatever
// its register and bit number.
bool IsSkipInstruction(uint16_t w)
{
    return (w & 0xFC00) == 0x1000                               // CPSE
           || (w & 0xFF00) == 0x9900 || (w & 0xFF00) == 0x9B00  // SBIC, SBIS
           || (w & 0xFE08) == 0xFC00 || (w & 0xFE08) == 0xFE00; // SBRC, SBRS
}

}  // namespace pa
