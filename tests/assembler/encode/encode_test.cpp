// Every instruction form of the high-end cores against words worked out by
// hand from the instruction table's base words and the field layouts of the
// encoding rules; data directives; operand checks.
#include "tests/assembler/encode/fixture.h"

namespace {

using W = std::vector<uint16_t>;

struct form {
    const char *source;
    W words;
    const char *device = "18x400";
    bool xinst = false;
    uint32_t errata = 0;
};

TEST_F(EncodeTest, EveryInstructionForm)
{
    const form forms[] = {
        // byte-oriented with destination: base | 0x200 (f) | 0x100 (banked) | f
        {"addwf 0x20,f,b", {0x2720}},
        {"addwfc 0x21,w,c", {0x2021}},
        {"subwf 0x10,f,c", {0x5E10}},
        {"subwfb 0x10,w,b", {0x5910}},
        {"subfwb 0x10,f,c", {0x5610}},
        {"andwf 5,w,c", {0x1405}},
        {"iorwf 5,f,c", {0x1205}},
        {"xorwf 5,f,b", {0x1B05}},
        {"comf 0x30,f,c", {0x1E30}},
        {"decf 0x30,w,c", {0x0430}},
        {"incf 0x30,f,b", {0x2B30}},
        {"decfsz 1,f,c", {0x2E01}},
        {"dcfsnz 1,w,c", {0x4C01}},
        {"incfsz 2,f,c", {0x3E02}},
        {"infsnz 2,w,b", {0x4902}},
        {"movf 3,w,c", {0x5003}},
        {"movf 3,f,b", {0x5303}},
        {"rlcf 4,f,c", {0x3604}},
        {"rlncf 4,w,c", {0x4404}},
        {"rrcf 4,f,c", {0x3204}},
        {"rrncf 4,w,b", {0x4104}},
        {"swapf 4,f,c", {0x3A04}},
        // indexed literal offset: access bank, k in the low byte
        {"addwf [5],f", {0x2605}, "18x400", true},
        // byte-oriented without destination
        {"mulwf 7,c", {0x0207}},
        {"mulwf 7,b", {0x0307}},
        {"cpfseq 8,c", {0x6208}},
        {"cpfsgt 8,b", {0x6508}},
        {"cpfslt 8,c", {0x6008}},
        {"tstfsz 8,c", {0x6608}},
        {"movwf 9,c", {0x6E09}},
        {"movwf 9,b", {0x6F09}},
        {"clrf 9,c", {0x6A09}},
        {"setf 9,b", {0x6909}},
        {"negf 9,c", {0x6C09}},
        // bit-oriented: bit number in bits 9-11
        {"bcf 0x20,3,c", {0x9620}},
        {"bsf 0x20,7,b", {0x8F20}},
        {"btg 0x20,0,c", {0x7020}},
        {"btfsc 0x20,1,c", {0xB220}},
        {"btfss 0x20,2,b", {0xA520}},
        // moves between files
        {"movff 0x123,0x456", {0xC123, 0xF456}},
        {"movff 0x123,0x456", {0xC123, 0xF456}, "18x500"},
        {"movff 0x1234,0x456", {0x0064, 0xF8D0, 0xF456}, "18x500"},
        {"movffl 0x1234,0x2456", {0x0064, 0xF8D2, 0xF456}, "18x500"},
        // the opcode word alone
        {"callw", {0x0014}, "18x500"},
        {"push", {0x0005}},
        {"pop", {0x0006}},
        {"retfie", {0x0010}},
        {"retfie f", {0x0011}},
        {"return", {0x0012}},
        {"return 1", {0x0013}},
        {"tret", {0x00E1}},
        {"dboff", {0x0070}},
        {"dbout", {0x0071}},
        {"extexit", {0x0072}},
        {"dbin", {0x0073}},
        {"tblrd*", {0x0008}},
        {"tblrd*+", {0x0009}},
        {"tblrd*-", {0x000A}},
        {"tblrd+*", {0x000B}},
        {"tblwt*", {0x000C}},
        {"tblwt*+", {0x000D}},
        {"tblwtpostdec", {0x000E}},
        {"tblwtpreinc", {0x000F}},
        {"tblrdpostinc", {0x0009}},
        {"tblrdpostdec", {0x000A}},
        {"tblrdpreinc", {0x000B}},
        {"tblwtpostinc", {0x000D}},
        // FSR arithmetic and loads
        {"addfsr 2,5", {0xE885}, "18x500"},
        {"subfsr 1,63", {0xE97F}, "18x500"},
        {"lfsr 1,0x123", {0xEE11, 0xF023}},
        {"lfsr 2,0x3ABC", {0xEE2E, 0xF2BC}, "18x500"},
        // literals
        {"addlw 0x12", {0x0F12}},
        {"sublw 1", {0x0801}},
        {"andlw 0xF0", {0x0BF0}},
        {"iorlw 3", {0x0903}},
        {"mullw 4", {0x0D04}},
        {"xorlw 0xFF", {0x0AFF}},
        {"retlw 7", {0x0C07}},
        {"movlw 0x55", {0x0E55}},
        {"setcnt 5", {0x0145}},
        {"movlb 5", {0x0105}},
        {"movlb 0x25", {0x0125}, "18x500"},
        {"banksel 0x345", {0x0103}},
        {"banksel 0x1345", {0x0113}, "18x500"},
        // the extended instruction set
        {"addulnk 5", {0xE8C5}, "18x400", true},
        {"subulnk 63", {0xE9FF}, "18x400", true},
        {"pushl 0x80", {0xEA80}, "18x400", true},
        {"movsf [5],0x123", {0xEB05, 0xF123}, "18x400", true},
        {"movsfl [5],0x2345", {0x0002, 0xF016, 0xF345}, "18x400", true},
        {"movss [5],[6]", {0xEB85, 0xF006}, "18x400", true},
        // no operands
        {"clrw", {0x6AE8}},   // clrf WREG (0xFE8), access bank
        {"clrwdt", {0x0004}},
        {"daw", {0x0007}},
        {"halt", {0x0001}},
        {"nop", {0xF000}},
        {"reset", {0x00FF}},
        {"sleep", {0x0003}},
        {"nop2", {0xD000}},
        {"nop2", {0xF000, 0xF000}, "18x400", false, 0x20000},
        {"trap", {0x00E0}},
        {"trap", {0x00C0}, "18x800"},
        // relative forms to the next statement: zero displacement
        {"bra 1f\n1:", {0xD000}},
        {"rcall 1f\n1:", {0xD800}},
        {"bc 1f\n1:", {0xE200}},
        {"bnc 1f\n1:", {0xE300}},
        {"bn 1f\n1:", {0xE600}},
        {"bmi 1f\n1:", {0xE600}},
        {"bnn 1f\n1:", {0xE700}},
        {"bov 1f\n1:", {0xE400}},
        {"bnov 1f\n1:", {0xE500}},
        {"bnv 1f\n1:", {0xE500}},
        {"bz 1f\n1:", {0xE000}},
        {"bnz 1f\n1:", {0xE100}},
        // long jumps and calls to 0x12346 (k >> 1 split 8 + 12)
        {"goto 0x12346", {0xEFA3, 0xF091}},
        {"ljmp 0x12346", {0xEFA3, 0xF091}},
        {"call 0x12346", {0xECA3, 0xF091}},
        {"call 0x12346,f", {0xEDA3, 0xF091}},
        {"fcall 0x12346,1", {0xEDA3, 0xF091}},
    };
    for (const form &f : forms) {
        SCOPED_TRACE(std::string(f.source) + " on " + f.device);
        run_settings s;
        s.device = f.device;
        s.xinst = f.xinst;
        s.errata = f.errata;
        EXPECT_EQ(code_words(std::string("\t") + f.source + "\n", s), f.words);
        EXPECT_EQ(take_numbers(), std::vector<unsigned>{});
    }
}

TEST_F(EncodeTest, DataDirectivesLayOutAndEncodeAlike)
{
    struct data_case {
        const char *source;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"db 1,2,0x80", {0x01, 0x02, 0x80}},
        {"db -1", {0xFF}},
        {"dw 0x1234,5", {0x34, 0x12, 0x05, 0x00}},
        {"ddw 0x12345678", {0x78, 0x56, 0x34, 0x12}},
        {"db 'A'", {0x41}},
        // `$` is each element's own position
        {"nop\n dw $,$", {0x00, 0xF0, 0x02, 0x00, 0x04, 0x00}},
        // a psect of two bytes per address: each element fills its room
        {"psect d,delta=2\n db 1,2\n dw 0x1234\n ddw 0x0A0B0C0D",
         {0x01, 0x00, 0x02, 0x00, 0x34, 0x12, 0x0D, 0x0C, 0x0B, 0x0A}},
    };
    for (const data_case &c : cases) {
        SCOPED_TRACE(c.source);
        std::vector<uint8_t> bytes;
        uint64_t next = 0;
        for (const encoded &e : assemble(std::string(" ") + c.source + "\n")) {
            EXPECT_EQ(e.addr, next) << "line " << e.line;
            EXPECT_EQ(e.bytes.size(), e.size) << "line " << e.line;
            next = e.addr + e.size;
            bytes.insert(bytes.end(), e.bytes.begin(), e.bytes.end());
        }
        EXPECT_EQ(bytes, c.bytes);
    }
}

TEST_F(EncodeTest, ReservationsAndAlignment)
{
    auto out = assemble("\tpsect p,class=CODE\n\tnop\n\tds 3\n\talign 4\nhere:\tnop\n\torg 0x10\n\tdb 9\n");
    ASSERT_EQ(out.size(), 7u);
    EXPECT_EQ(out[1].size, 3u);       // ds: room, no bytes
    EXPECT_TRUE(out[1].bytes.empty());
    EXPECT_EQ(out[2].addr, 5u);       // align from 5 to 8
    EXPECT_EQ(out[2].bytes, (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_EQ(out[3].addr, 8u);       // the label
    EXPECT_EQ(out[6].addr, 0x10u);
    EXPECT_EQ(out[6].bytes, std::vector<uint8_t>{9});

    // reservations past the end of memory are not assembled; the rest is
    auto huge = assemble("\tds 0x7FFFFFFFFFFFFFFF\n\tnop\n\tds 0x7FFFFFFFFFFFFFFF\n\tbz $-4\n");
    ASSERT_EQ(huge.size(), 2u);
    EXPECT_EQ(huge[1].addr, 2u);
    EXPECT_EQ(huge[1].words(), std::vector<uint16_t>{0xE0FD});
}

TEST_F(EncodeTest, ExtendedAndCoreDependentFields)
{
    // 14-bit data addresses: MOVLB takes six bits, LFSR splits 4 + 10
    EXPECT_EQ(code_words("\tmovlb 0x3F\n", {"18x900"}), W{0x013F});
    EXPECT_EQ(code_words("\tlfsr 0,0x3FFF\n", {"18x900"}), (W{0xEE0F, 0xF3FF}));
    // eight-bit data addresses: four bits, 4 + 8
    EXPECT_EQ(code_words("\tlfsr 0,0xFFF\n", {"18x800"}), (W{0xEE0F, 0xF0FF}));
}

}  // namespace
