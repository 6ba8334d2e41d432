// The message database text: well-formed, and holding every message number
// that the sources raise.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "run.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::map<unsigned, std::string> database()
{
    std::map<unsigned, std::string> db;
    std::istringstream in(slurp(fs::path(WEX_SOURCE_DIR) / "common/msgdb.txt"));
    std::regex row("([0-9]+)\t(F|E|M|-?[0-9])\t(.+)");
    unsigned lineno = 0, last = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineno;
        if (line.rfind("#", 0) == 0)
            continue;
        std::smatch m;
        EXPECT_TRUE(std::regex_match(line, m, row)) << "line " << lineno << ": " << line;
        if (m.empty())
            continue;
        unsigned n = (unsigned)std::stoul(m[1]);
        EXPECT_GT(n, last) << "line " << lineno << ": numbers must ascend";
        EXPECT_LE(n, 10000u);
        last = n;
        db[n] = m[3];
    }
    return db;
}

}  // namespace

TEST(MessageDatabase, IsWellFormedAndParsesSilently)
{
    auto db = database();
    EXPECT_GT(db.size(), 300u);
    // reading the built-in copy reports nothing
    auto r = wextest::run({std::string(WEX_TEST_BIN_DIR) + "/wex-probe-drv", "alert", "lookup", "917"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "lookup 917 -> found=1 type=3 level=0 text=argument too long\n");
}

// Every literal number handed to a message call in the sources must be in the
// database, so a module cannot raise a message nobody wrote down.
TEST(MessageDatabase, HoldsEveryRaisedNumber)
{
    auto db = database();
    std::regex call("\\balert_(?:v?msg(?:_nls)?(?:_once)?|typed|msgstate_raise)\\s*\\(\\s*([0-9]+)\\b");
    unsigned seen = 0;
    for (const char *dir : {"common", "c", "kor", "cgzim", "cgzim18", "assembler", "wex8-cc"}) {
        fs::path root = fs::path(WEX_SOURCE_DIR) / dir;
        if (!fs::exists(root))
            continue;
        for (auto &e : fs::recursive_directory_iterator(root)) {
            auto ext = e.path().extension();
            if (!e.is_regular_file() || (ext != ".c" && ext != ".cpp" && ext != ".h"))
                continue;
            std::string text = slurp(e.path());
            for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
                unsigned n = (unsigned)std::stoul((*it)[1]);
                ++seen;
                // 1 and 3 are the module's own, written with literal texts
                if (n == 1 || n == 3 || n == 0)
                    continue;
                EXPECT_TRUE(db.count(n)) << e.path().string() << " raises message " << n
                                         << ", which common/msgdb.txt lacks";
            }
        }
    }
    EXPECT_GT(seen, 0u);   // the scan found the message module's own calls
}
