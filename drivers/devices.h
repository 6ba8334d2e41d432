// Sibling programs of the installation, supported-device lists, target help
// and the TUK built-in list.
#ifndef WEX8CC_DEVICES_H
#define WEX8CC_DEVICES_H

#include <string>

#include "drivers/options.h"

// Tool kinds of getDriverPath.
enum : unsigned {
    DRIVER_TUK_GCC = 1,
    DRIVER_ZIMC = 2,
    DRIVER_ZIMC18 = 3,
    DRIVER_WEX8 = 4,
    DRIVER_WEX8CC = 5,
    DRIVER_TRESKX = 6,
    DRIVER_ZIMAS = 7,
};

// The program's path, or "" when it is not installed.
std::string getDriverPath(unsigned kind);

// Lists of lower-case device names in source order.
argvec getSupportedDevices(void);
bool getDeviceListFromXml(const std::string &path, argvec &devices);
argvec getDeviceListFromDrivers(void);
bool getZIMDeviceList_helper(unsigned kind, argvec &devices);
bool getTUKDeviceList(argvec &devices);

void printDeviceList(bool onePerLine);
// "--target-help" output without ending the run.
void printTargetHelp(void);
void printBuiltins(void);
int compareBuiltinNames(const std::string &a, const std::string &b);

#endif
