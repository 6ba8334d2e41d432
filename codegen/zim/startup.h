// Start-up code of the baseline and mid-range cores: clearing uninitialised
// RAM and copying initial values into initialised RAM, in line or through a
// routine when that is cheaper.
#ifndef WEX_CODEGEN_ZIM_STARTUP_H
#define WEX_CODEGEN_ZIM_STARTUP_H

#include <cstdint>

struct vector;

void zim12_clearRam(vector *spaces);
void zim12_initRam(vector *spaces);
void zim12e_clearRam(vector *spaces);
void zim12e_initRam(vector *spaces);
void zim14_clearRam(vector *spaces);
void zim14_initRam(vector *spaces);
void zim14e_clearRam(vector *spaces);
void zim14e_initRam(vector *spaces);
// Set when an object is placed in linear memory: the 16-bit loop forms.
extern uint8_t linear_objects;
// Forgets the routine counters and cost state (one run per process in use;
// tests run several).
void startup_reset(void);

#endif
