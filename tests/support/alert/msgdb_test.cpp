// The message database text: well-formed, and holding every message number
// that the sources raise.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <cctype>
#include <set>
#include <sstream>

#include "tests/tools/run/run.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps each byte as stored, carriage returns included. A file that can't be opened
// yields an empty string, not an error, so callers notice it only through what they find in the
// text.
std::string slurp(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Returns number to text for the lines that pass the format check. A bad line is reported and
// skipped, so one run lists all of them. Both tests call this, so a malformed line fails both.
std::map<unsigned, std::string> database()
{
    std::map<unsigned, std::string> db;
    std::istringstream in(slurp(fs::path(WEX_SOURCE_DIR) / "support/msgdb.txt"));
    unsigned lineno = 0, last = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineno;
        if (line.rfind("#", 0) == 0)
            continue;
        // number TAB type TAB text, the type F, E, M or a warning level
        size_t t1 = line.find('\t'), t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
        // For "917", tab, "3", tab, text: t1 is 3 and t2 is 5, so the type is one character at 4
        // and the text starts at 6. An empty number or an empty text is refused.
        bool ok = t1 != std::string::npos && t1 > 0 && t2 != std::string::npos && t2 + 1 < line.size();
        std::string num = ok ? line.substr(0, t1) : "", type = ok ? line.substr(t1 + 1, t2 - t1 - 1) : "";
        // The digits are checked before std::stoul below, which throws on text that doesn't start
        // with a number.
        for (char c : num)
            ok = ok && std::isdigit((unsigned char)c);
        // A warning level is one digit, or a minus and one digit: "4" and "-1" pass, "10" doesn't.
        ok = ok && (type == "F" || type == "E" || type == "M" ||
                    (type.size() == 1 && std::isdigit((unsigned char)type[0])) ||
                    (type.size() == 2 && type[0] == '-' && std::isdigit((unsigned char)type[1])));
        EXPECT_TRUE(ok) << "line " << lineno << ": " << line;
        if (!ok)
            continue;
        unsigned n = (unsigned)std::stoul(num);
        // Strictly greater, so a duplicate fails too, and so does number 0, as last starts at 0.
        EXPECT_GT(n, last) << "line " << lineno << ": numbers must ascend";
        EXPECT_LE(n, 10000u);
        // Moves on even after a failure: in 5, 9, 7, 8 only 7 is reported.
        last = n;
        db[n] = line.substr(t2 + 1);
    }
    return db;
}

}  // namespace

TEST(MessageDatabase, IsWellFormedAndParsesSilently)
{
    auto db = database();
    // Catches a missing or truncated database, which would otherwise parse as a short one without
    // complaint.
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
    const std::set<std::string> calls = {"alert_msg", "alert_msg_nls", "alert_msg_once", "alert_msg_nls_once",
                                         "alert_vmsg", "alert_vmsg_nls", "alert_vmsg_once", "alert_vmsg_nls_once",
                                         "alert_typed"};
    auto ident = [](char c) { return std::isalnum((unsigned char)c) || c == '_'; };
    unsigned seen = 0;
    for (const char *dir : {"support", "device", "codegen", "assembler", "drivers"}) {
        fs::path root = fs::path(WEX_SOURCE_DIR) / dir;
        if (!fs::exists(root))
            continue;
        for (auto &e : fs::recursive_directory_iterator(root)) {
            auto ext = e.path().extension();
            if (!e.is_regular_file() || (ext != ".c" && ext != ".cpp" && ext != ".h"))
                continue;
            std::string text = slurp(e.path());
            for (size_t at = text.find("alert_"); at != std::string::npos; at = text.find("alert_", at + 1)) {
                // Skips a hit inside a longer identifier, as in "my_alert_msg".
                if (at > 0 && ident(text[at - 1]))
                    continue;
                size_t p = at;
                while (p < text.size() && ident(text[p]))
                    ++p;
                // The whole identifier is compared, so "alert_msg_nls" isn't mistaken for
                // "alert_msg". The search is purely textual: a call inside a comment or string
                // counts as well.
                if (!calls.count(text.substr(at, p - at)))
                    continue;
                while (p < text.size() && std::isspace((unsigned char)text[p]))
                    ++p;
                if (p >= text.size() || text[p] != '(')
                    continue;
                ++p;
                while (p < text.size() && std::isspace((unsigned char)text[p]))
                    ++p;
                size_t d = p;
                while (p < text.size() && std::isdigit((unsigned char)text[p]))
                    ++p;
                // Digits running into an identifier character are passed over: "0x1F" stops after
                // "0" at the "x".
                if (p == d || (p < text.size() && ident(text[p])))
                    continue;   // not a literal number
                unsigned n = (unsigned)std::stoul(text.substr(d, p - d));
                // Counted before the exemption below, so calls raising 1 or 3 also satisfy the
                // final check.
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
