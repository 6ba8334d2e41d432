/*
 * Turns corpus text into test cases in a single pass over its lines. A "rows" block stores a named
 * set of KEY=VALUE rows, and a later "table" block combines its template with each row of the sets
 * it names, giving one case per row. Because a set is looked up when the table ends, its rows must
 * come earlier in the text. Errors are thrown with the number of the last line read, so a fault
 * found while expanding a table names that table's "end" line.
 */
#include "tests/tools/irgen/corpus.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <stdexcept>

namespace irgen {

namespace {

using Row = std::map<std::string, std::string>;

// Splits at runs of white space, so indentation does not matter and a blank line gives an empty
// list.
std::vector<std::string> words(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

// Keeps empty items: "a,,b" gives three, and an empty string gives one empty item rather than
// none.
std::vector<std::string> split(const std::string &s, char sep)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

// Replaces $KEY by the row's value, longest keys first (so $RT is not read
// as $R), until nothing changes; values may name other keys.
std::string expand(std::string text, const Row &row)
{
    std::vector<std::string> keys;
    for (const auto &kv : row)
        keys.push_back(kv.first);
    // Keys of equal length need no fixed order, as neither can be the beginning of the other.
    std::sort(keys.begin(), keys.end(), [](const std::string &a, const std::string &b) { return a.size() > b.size(); });
    // The limit stops values that keep growing, such as A=x$A. With RT=$T and T=uc, "$RT" becomes
    // "$T" and then "uc" in the first round, and the second finds nothing to change.
    for (int round = 0; round < 4; round++) {
        std::string before = text;
        for (const std::string &k : keys) {
            std::string pat = "$" + k;
            // The search resumes behind the inserted value; otherwise a value containing its own
            // key would loop forever here.
            for (size_t at = text.find(pat); at != std::string::npos; at = text.find(pat, at))
                text.replace(at, pat.size(), row.at(k)), at += row.at(k).size();
        }
        if (text == before)
            break;
    }
    return text;
}

}  // namespace

// A "$" before a capital letter is a key the rows did not give; the branch
// tokens "$" and "$U" stand alone.
static bool unexpanded_key(const std::string &ir)
{
    for (size_t at = ir.find('$'); at != std::string::npos; at = ir.find('$', at + 1)) {
        // The end of the text counts as a space, so a "$" or "$U" at the very end is accepted as a
        // branch token.
        const char next = at + 1 < ir.size() ? ir[at + 1] : ' ';
        if (next < 'A' || next > 'Z')
            continue;
        const char after = at + 2 < ir.size() ? ir[at + 2] : ' ';
        if (next == 'U' && (after == ' ' || after == '\n'))
            continue;
        return true;
    }
    return false;
}

std::vector<CorpusCase> corpus_read(const std::string &text)
{
    std::map<std::string, std::vector<Row>> rowsets;
    std::vector<CorpusCase> out;
    std::istringstream in(text);
    std::string line;
    int n = 0;
    auto fail = [&](const std::string &why) {
        throw std::runtime_error("corpus line " + std::to_string(n) + ": " + why);
    };
    auto pairs = [&](const std::vector<std::string> &ws, size_t from, Row &row) {
        for (size_t i = from; i < ws.size(); i++) {
            // Only the first "=" separates, so a value may contain more of them or be empty, as in
            // "X=". An empty key is refused.
            size_t eq = ws[i].find('=');
            if (eq == std::string::npos || eq == 0)
                fail("\"" + ws[i] + "\" is not KEY=VALUE");
            row[ws[i].substr(0, eq)] = ws[i].substr(eq + 1);
        }
    };
    while (std::getline(in, line)) {
        n++;
        std::vector<std::string> ws = words(line);
        if (ws.empty() || ws[0][0] == '#')
            continue;
        if (ws[0] == "rows" && ws.size() >= 2) {
            Row defaults;
            pairs(ws, 2, defaults);
            // A second block with the same name adds its rows to the existing set.
            std::vector<Row> &set = rowsets[ws[1]];
            while (std::getline(in, line)) {
                n++;
                std::vector<std::string> rw = words(line);
                if (rw.empty() || rw[0][0] == '#')
                    continue;
                if (rw[0] == "end")
                    break;
                // Each row starts as a copy of the block's defaults, and its own pairs then
                // overwrite them.
                Row row = defaults;
                pairs(rw, 0, row);
                set.push_back(row);
            }
            continue;
        }
        if (ws[0] == "table" && ws.size() >= 2) {
            Row head;
            pairs(ws, 2, head);
            if (!head.count("rows"))
                fail("table without rows=");
            std::vector<std::string> devices;
            // The list stays empty for "all" or when the key is absent, which corpus_runs_on reads
            // as no restriction.
            if (head.count("devices") && head["devices"] != "all")
                devices = split(head["devices"], ',');
            std::string body;
            std::vector<std::pair<std::string, std::string>> expects;
            bool ended = false;
            while (std::getline(in, line)) {
                n++;
                std::vector<std::string> tw = words(line);
                if (!tw.empty() && tw[0] == "end") {
                    ended = true;
                    break;
                }
                if (!tw.empty() && tw[0] == "expect") {
                    if (tw.size() != 3)
                        fail("expect takes a global and a value");
                    expects.push_back({tw[1], tw[2]});
                    continue;
                }
                // Lines go into the template unchanged, including blank ones and those starting
                // with "#"; only "expect" and "end" are special inside a table.
                body += line + "\n";
            }
            if (!ended)
                fail("table " + ws[1] + " has no end");
            for (const std::string &setName : split(head["rows"], ',')) {
                auto set = rowsets.find(setName);
                if (set == rowsets.end())
                    fail("no rows named " + setName);
                for (size_t r = 0; r < set->second.size(); r++) {
                    CorpusCase c;
                    // Rows are numbered from 1 within their set, so inserting a row renames the
                    // cases after it.
                    c.name = ws[1] + "/" + setName + "#" + std::to_string(r + 1);
                    c.devices = devices;
                    if (auto k = set->second[r].find("SKIP"); k != set->second[r].end())
                        c.skip = split(k->second, ',');
                    c.ir = expand(body, set->second[r]);
                    for (const auto &e : expects) {
                        std::string v = expand(e.second, set->second[r]);
                        char *end;
                        // Base 0 takes decimal, 0x and octal forms: 0x1F is 31 and 010 is 8. The
                        // whole text must be used up, so a key left in the value is caught here as
                        // well.
                        long long x = std::strtoll(v.c_str(), &end, 0);
                        if (v.empty() || *end)
                            fail("expected value \"" + v + "\" of " + c.name + " is not a number");
                        c.expect.push_back({e.first, int64_t(x)});
                    }
                    if (unexpanded_key(c.ir))
                        fail(c.name + " leaves a $KEY unexpanded");
                    out.push_back(c);
                }
            }
            continue;
        }
        fail("expected \"rows\" or \"table\"");
    }
    return out;
}

// The row's skip list wins over the table's device list.
bool corpus_runs_on(const CorpusCase &c, const std::string &device)
{
    if (std::find(c.skip.begin(), c.skip.end(), device) != c.skip.end())
        return false;
    return c.devices.empty() || std::find(c.devices.begin(), c.devices.end(), device) != c.devices.end();
}

}  // namespace irgen
