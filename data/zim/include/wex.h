/* The suite's common header for C sources of ZIM devices: the predefined
 * version test and the few helpers every program uses. The device's own
 * register definitions come with the device option. */
#ifndef WEX_H
#define WEX_H

#ifndef __WEX8_VERSION
#define __WEX8_VERSION 2290
#endif

/* One instruction cycle of delay, and the watchdog and sleep instructions. */
#define NOP()    asm("nop")
#define CLRWDT() asm("clrwdt")
#define SLEEP()  asm("sleep")

/* Bit helpers on a register or variable. */
#define WEX_BIT(n)             (1u << (n))
#define WEX_SET_BIT(v, n)      ((v) |= WEX_BIT(n))
#define WEX_CLEAR_BIT(v, n)    ((v) &= ~WEX_BIT(n))
#define WEX_TEST_BIT(v, n)     (((v) & WEX_BIT(n)) != 0)

#endif /* WEX_H */
