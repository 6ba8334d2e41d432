// The switch strategies of the baseline and mid-range cores: the seven rows
// the switch planner ranks, with their cost estimators and emitters.
#ifndef WEX_CODEGEN_ZIM_SWITCHES_H
#define WEX_CODEGEN_ZIM_SWITCHES_H

#include <cstdint>

#include "codegen/front/backend.h"

enum : uint32_t { ZIM_SWITCH_STRATEGIES = 7 };
// In table order: simple_byte, direct_byte, search_byte, jumptable,
// rangetable, spacedrange, locatedrange.
extern switch_strategy zim_switchStrategies[ZIM_SWITCH_STRATEGIES];

#endif
