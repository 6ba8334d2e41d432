// The installation self test ("--selftest") and the writer of the checksum
// manifest it verifies ("--selfinit").
#ifndef WEX8CC_SELFTEST_H
#define WEX8CC_SELFTEST_H

#include <string>

// list: comma-separated test names, each optionally followed by a separator
// and an argument ("compile:zim18"); empty runs every test. 0 when all
// queued tests passed, else 1.
int selftest(const std::string &list);
// dir: the version directory to use instead of the running program's; empty
// for the program's own. 0 when the manifest was written, else 1.
int selfinit(const std::string &dir);

// "--selftest[=list]" and "--selfinit[=dir]": the operation's status.
int selftest_option(const char *word);

#endif
