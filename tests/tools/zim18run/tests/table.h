// Instruction tables: each row is an instruction (assembly text), the state
// before it and the state expected after it. A table becomes one source
// (one label per row), assembled by aszim18 and linked; each row then starts
// from the reset state plus its "before" items and runs one instruction.
//
// State items, separated by blanks: W= STATUS= BSR= PCLATH= PCLATU= TABLAT=
// STKPTR= (registers); C= DC= Z= OV= N= (flags); FSR0= FSR1= FSR2= TBLPTR=
// PROD=; [ADDR]= (a data byte); push= (a return address pushed before);
// SHW= SHS= SHB= (shadow W, STATUS, BSR); GIEH= GIEL= IPEN=; steps= (how many
// instructions to run, before only); PC= SP= TOS= cyc= latch[ADDR]= (a
// table-write holding register; after only). Values
// are numbers, labels of the source, or +N (the row's address plus N). After
// each row PC is checked: against PC= when given, else the next row's label.
#ifndef WEX_TESTS_TOOLS_ZIM18RUN_TESTS_TABLE_H
#define WEX_TESTS_TOOLS_ZIM18RUN_TESTS_TABLE_H

#include <string>
#include <vector>

namespace z18test {

struct Row {
    std::string insn, before, after;
};

struct TableSpec {
    std::string device = "18x400";
    bool xinst = false;
    std::vector<std::string> asm_options;
    std::string extra_source;   // appended after the rows (data, targets)
};

// Runs every row; failures name the row.
void run_table(const TableSpec &spec, const std::vector<Row> &rows);

}  // namespace z18test

#endif
