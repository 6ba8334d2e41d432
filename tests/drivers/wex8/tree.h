// A private installation for the front driver, the librarian driver and the
// self test: the built drivers where the installation keeps them (wex8 in the
// ZIM tool directory, zim-as in its own), the staged data, and the recording
// stand-in under the name of every outside program.
#ifndef WEX_TESTS_WEX8_TREE_H
#define WEX_TESTS_WEX8_TREE_H

#include <string>
#include <vector>

#include "tests/drivers/wex8-cc/install.h"

class Tree : public Install {
public:
    Tree();
    std::string wex8() const { return zim_bin() + "/wex8"; }
    std::string ar() const { return bin() + "/wex8-ar"; }
    std::string zimas_bin() const { return version() + "/zim-as/bin"; }
    std::string log_dir() const { return version() + "/../../log"; }

    // Runs a program of the tree in the work directory with the stand-ins
    // recording; their earlier records are cleared first.
    wextest::RunResult exec(const std::string &program, const std::vector<std::string> &args,
                            wextest::RunOptions opt = {}) const;
};

#endif
