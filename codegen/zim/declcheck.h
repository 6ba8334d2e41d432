// Where the baseline/mid-range target lets variables be placed, and the
// checks it makes of declared variables and enumerations.
#ifndef WEX_CODEGEN_ZIM_DECLCHECK_H
#define WEX_CODEGEN_ZIM_DECLCHECK_H

struct symbol;
struct varspace;

// May the symbol be placed in the space (address qualifiers and minvqm).
bool space_acceptsSym(varspace *space, symbol *sym);
// True when the symbol must be placed in linear memory (enhanced mid-range).
bool var_bigAbsOk(symbol *sym);
// A struct-member instance of an absolute object.
bool sym_inAbsObject(const symbol *sym);

#endif
