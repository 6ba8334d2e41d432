// Interrupt specifiers: the arguments of an "__interrupt" attribute (priority,
// the IRQs served, the vector-table bases), fed token by token and checked
// against the interrupt sources the device registered.
#ifndef WEX_C_COMMON_INTSPEC_H
#define WEX_C_COMMON_INTSPEC_H

#include <cstdint>

#include "support/numset.h"

enum : uint32_t {
    ISP_STATE_START = 0,       // no list open
    ISP_STATE_BASE = 1,        // after "base", "(" due
    ISP_STATE_BASE_LIST = 2,
    ISP_STATE_IRQ = 3,         // after "irq", "(" due
    ISP_STATE_IRQ_LIST = 4,
    ISP_STATE_FINISHED = 5,
};

// Comparison bits of isp_compare.
enum : uint32_t {
    ISP_CMP_OK = 0,
    ISP_CMP_PRIORITY = 1,      // one has the low, the other the high priority
    ISP_CMP_DEFAULT = 2,       // the default flags differ
    ISP_CMP_IRQ = 4,           // the IRQ sets differ
    ISP_CMP_BASE = 8,          // the base sets differ
    ISP_CMP_IRQ_INTR = 16,     // the IRQ sets share a number
    ISP_CMP_BASE_INTR = 32,    // the base sets share an address
};

struct intspec {
    uint8_t low_priority;
    uint8_t high_priority;
    uint8_t is_default;
    numset *irqs;
    numset *isp_baseAddrs;
    uint32_t unique;
    uint32_t _state;
    uint32_t irq_count;        // IRQs added by the open irq list
    uint32_t base_count;       // bases added by the open base list
};

intspec *isp_create(void);
void isp_destroy(intspec *spec);
// 0 when the token was accepted, else a result code (2-20); the specifier
// keeps what was accepted before.
uint32_t isp_parse_token(intspec *spec, const char *token);
uint32_t isp_finish(intspec *spec);                 // 0, 18 or 19
int isp_isEmpty(const intspec *spec);
uint32_t isp_compare(const intspec *l, const intspec *r);
void isp_merge(intspec *l, const intspec *r);
intspec *isp_copy(const intspec *spec);
void isp_clearFlags(intspec *spec);

// The device's interrupt sources; registering one switches checking on.
void isp_addINTSRC(uint32_t irq, const char *name);
int isp_hasINTSRC(const char *name);
uint32_t isp_getINTSRC(const char *name);
void isp_setMinBase(uint32_t address);

const char *isp_toString(const intspec *spec);      // interned
// Writes the specifier to the trace file (file and line of the caller) while
// tracing is on.
void isp_dump(const intspec *spec, const char *file, int line);

// Forgets the registered sources and the serial counter (for tests that load
// more than one device).
void isp_reset(void);

#endif
