// What the escapes ask of the final output beyond what its header declares
// yet; emitseams.cpp holds the weak stand-in until that module stands.
#ifndef WEX_CODEGEN_ZIM_EMITSEAMS_H
#define WEX_CODEGEN_ZIM_EMITSEAMS_H

#include <cstdint>

// Final output: levels whose code calls through a table.
void final_addTableLevels(uint32_t levels);

#endif
