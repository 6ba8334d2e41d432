// Stand-in of the coverage tool: "wex-ccov INPUT -o OUTPUT".
//
// It reads the block graphs the code generator exported (root "wexcov", one
// "fn" per function with "bb" elements holding "idx" and "succs") and answers
// one "probe" element per probe point under each "fn": its text is the probe
// block followed by the blocks it covers. A block whose one predecessor has
// it as its one successor needs no bit of its own: that predecessor's probe
// covers it.
//
// Settings from the environment, for tests:
//   WEX_CCOV_COPY=path      copy the input file there before anything else;
//   WEX_CCOV_STATUS=n       then exit with status n, writing nothing;
//   WEX_CCOV_ANSWER=path    answer with that file's bytes instead.
// A malformed input or command line ends with status 2.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/uxml2.h"

namespace {

std::string slurp(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool spill(const char *path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    return bool(out);
}

std::vector<xml_node *> children(const xml_node *n, const char *name)
{
    std::vector<xml_node *> out;
    vector *v = xml_node_children(n);
    for (uint32_t i = 0; i < vec_size(v); i++) {
        auto *c = static_cast<xml_node *>(vec_get(v, i));
        if (!name || std::strcmp(xml_node_name(c), name) == 0)
            out.push_back(c);
    }
    vec_destroy(v);
    return out;
}

std::vector<unsigned> numbers(const char *text)
{
    std::vector<unsigned> out;
    std::istringstream in(text ? text : "");
    unsigned n;
    while (in >> n)
        out.push_back(n);
    return out;
}

const char *child_text(const xml_node *n, const char *name)
{
    auto c = children(n, name);
    return c.empty() ? nullptr : xml_node_text(c.front());
}

// The probes of one function's graph, in block order.
std::vector<std::vector<unsigned>> probes(const xml_node *fn)
{
    std::map<unsigned, std::vector<unsigned>> succs;
    std::map<unsigned, unsigned> preds;
    for (xml_node *bb : children(fn, "bb")) {
        const char *idx = child_text(bb, "idx");
        if (!idx)
            continue;
        const unsigned b = unsigned(std::strtoul(idx, nullptr, 10));
        if (succs.count(b))
            continue;    // the exit twin of a one-block function
        succs[b] = numbers(child_text(bb, "succs"));
        for (unsigned s : succs[b])
            preds[s]++;
    }
    std::set<unsigned> covered;
    std::vector<std::vector<unsigned>> out;
    for (auto &[b, ss] : succs) {
        if (covered.count(b))
            continue;
        std::vector<unsigned> probe{b};
        for (unsigned at = b; succs[at].size() == 1;) {
            const unsigned next = succs[at].front();
            if (next == b || preds[next] != 1 || covered.count(next) || !succs.count(next))
                break;
            covered.insert(next);
            probe.push_back(next);
            at = next;
        }
        out.push_back(probe);
    }
    return out;
}

}    // namespace

int main(int argc, char **argv)
{
    if (argc != 4 || std::strcmp(argv[2], "-o") != 0) {
        std::fprintf(stderr, "usage: wex-ccov INPUT -o OUTPUT\n");
        return 2;
    }
    if (const char *copy = std::getenv("WEX_CCOV_COPY"))
        spill(copy, slurp(argv[1]));
    if (const char *status = std::getenv("WEX_CCOV_STATUS"))
        return std::atoi(status);
    if (const char *answer = std::getenv("WEX_CCOV_ANSWER"))
        return spill(argv[3], slurp(answer)) ? 0 : 2;

    FILE *in = std::fopen(argv[1], "r");
    xml_node *root = in ? xml_read(in) : nullptr;
    if (in)
        std::fclose(in);
    if (!root || std::strcmp(xml_node_name(root), "wexcov") != 0) {
        std::fprintf(stderr, "wex-ccov: cannot read %s\n", argv[1]);
        return 2;
    }
    xml_node *out = xml_node_create("wexcov");
    for (xml_node *fn : children(root, "fn")) {
        xml_attr *name = xml_node_find_attribute(fn, "name");
        if (!name)
            continue;
        xml_node *f = xml_node_create("fn");
        xml_attr *a = xml_attr_create("name");
        xml_attr_set_value(a, xml_attr_value(name));
        xml_node_add_attribute(f, a);
        for (const auto &probe : probes(fn)) {
            std::string text;
            for (unsigned b : probe)
                text += (text.empty() ? "" : " ") + std::to_string(b);
            xml_node *p = xml_node_create("probe");
            xml_node_set_text(p, text.c_str());
            xml_node_add_child(f, p);
        }
        xml_node_add_child(out, f);
    }
    FILE *o = std::fopen(argv[3], "w");
    const bool ok = o && xml_write(out, o);
    if (o && std::fclose(o) != 0)
        return 2;
    xml_node_free_tree(out);
    xml_node_free_tree(root);
    return ok ? 0 : 2;
}
