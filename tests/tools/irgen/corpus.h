// The directed corpus: intermediate-code templates for one operand place
// each, expanded with rows of hand-computed cases (format in
// corpus/operators.txt).
#ifndef WEX_TESTS_TOOLS_IRGEN_CORPUS_H
#define WEX_TESTS_TOOLS_IRGEN_CORPUS_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace irgen {

struct CorpusCase {
    std::string name;      // "table/rowset#n"
    std::vector<std::string> devices;   // empty: every device
    std::vector<std::string> skip;      // devices the row leaves out (its SKIP key)
    std::string ir;
    std::vector<std::pair<std::string, int64_t>> expect;
};

// Throws std::runtime_error naming the line of a malformed file.
std::vector<CorpusCase> corpus_read(const std::string &text);

bool corpus_runs_on(const CorpusCase &c, const std::string &device);

}  // namespace irgen

#endif
