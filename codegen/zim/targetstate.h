// State of the baseline/mid-range target that several of its modules share:
// the constant-data flags of the psect logic, the compiler's temporary area,
// the largest data space, the struct-member information word and the linear
// placement of the enhanced mid-range.
#ifndef WEX_CODEGEN_ZIM_TARGETSTATE_H
#define WEX_CODEGEN_ZIM_TARGETSTATE_H

#include <cstdint>

struct symbol;
struct vector;
struct varspace;

// An absolutely placed constant in program memory / a constant in a
// user-named section exists (either keeps constants out of the string table).
void psect_setAbsConst(void);
void psect_setSecConst(void);
// The ___BTEMP table: a declared ___BTEMPn symbol.
void btemp_markUsed(symbol *sym);
// The interrupt checks of a function declaration.
void int_declFunc(symbol *fn);
// Size of the largest data space.
uint32_t target_largestDataSpace(void);
// First and last address of the compiler's temporary area in common RAM;
// false when there is none.
bool btemp_range(uint32_t *first, uint32_t *last);
// The struct-member information word of an object: with set, bits are ORed
// in and 0 answered; otherwise the OR of its members' words.
uint32_t sym_spaceInfo(bool set, uint32_t bits, symbol *sym);
// Linear placement: the objects placed in linear memory, whether it has run,
// and the banked spaces it uses (in placement order).
void linear_addObject(symbol *sym);
bool linear_placementDone(void);
vector *linear_bankedSpaces(void);
// Places the objects in linear memory (enhanced mid-range, once per pass).
void linear_placeObjects(void);
void linear_reset(void);

enum : uint32_t { SPACEINFO_LINEAR = 0x10000 };

#endif
