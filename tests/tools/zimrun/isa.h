// The three instruction sets: the assembler's table of mnemonics with their
// encodings per core, and the decoder the simulator runs from.
#ifndef WEX_TESTS_TOOLS_ZIMRUN_ISA_H
#define WEX_TESTS_TOOLS_ZIMRUN_ISA_H

#include <cstdint>
#include <string>

#include "tests/tools/zimrun/zimrun.h"

namespace zimrun {

enum Fmt { F_FD, F_F, F_B, F_K8, F_CALL, F_GOTO, F_NONE, F_TRIS, F_MOVLB, F_MOVLP, F_BRA, F_ADDFSR, F_MOVIW, F_MOVWI };

struct OpInfo {
    const char *name;
    Fmt fmt;
    int base12;   // -1: not in the set
    int mid14;
    int enh14;
    bool ebaseOnly;   // the baseline encoding exists only on the enhanced baseline
};

// The row of a mnemonic (lower case) for the device, or null.
const OpInfo *op_lookup(const std::string &name, const Device &dev);
// Whether any of the three sets has the mnemonic.
bool op_known(const std::string &name);
// Its base opcode on the device.
int op_base(const OpInfo &op, const Device &dev);

enum Op : uint8_t {
    X_ILLEGAL, X_NOP, X_ADDWF, X_ANDWF, X_COMF, X_DECF, X_DECFSZ, X_INCF, X_INCFSZ, X_IORWF, X_MOVF,
    X_RLF, X_RRF, X_SUBWF, X_SWAPF, X_XORWF, X_ADDWFC, X_SUBWFB, X_LSLF, X_LSRF, X_ASRF, X_CLRF, X_MOVWF,
    X_BCF, X_BSF, X_BTFSC, X_BTFSS, X_MOVLW, X_RETLW, X_IORLW, X_ANDLW, X_XORLW, X_SUBLW, X_ADDLW,
    X_CALL, X_GOTO, X_CLRW, X_CLRWDT, X_SLEEP, X_OPTION, X_RETURN, X_RETFIE, X_RESET, X_BRW, X_CALLW,
    X_TRIS, X_MOVLB, X_MOVLP, X_BRA, X_ADDFSR, X_MOVIW, X_MOVWI, X_MOVIWK, X_MOVWIK, X_UNSET = 0xFF,
};

Decoded decode(uint16_t word, const Device &dev);
const char *op_name(uint8_t op);

}  // namespace zimrun

#endif
