// wex-difftest: the differential run. Each program (generated from a seed,
// or a row of the directed corpus) goes through cgzim and zimrun, and the
// globals after main returns are compared with the known values. A cgzim
// error or failure on a valid program, a simulator error and a differing
// global all count as failures; a failing generated program is reduced
// (statements dropped while the failure stays) and kept as a reproduction.
//
//   wex-difftest --cgzim FILE --zimrun FILE --instdir DIR [-p DEVICE]...
//                [--seeds FIRST-LAST|N[,...]] [--corpus FILE]... [--except ROW]... [--sample N]
//                [--time-limit SECONDS]
//                [--work DIR] [--no-reduce] [--spread] [--floats | --floats-only] [--ieee-floats | --ieee-double]
//                [--stack MODEL]
//
// --floats gives every generated program a floating-point part (3-byte
// floats, the default size); --floats-only makes programs of that part alone;
// --ieee-floats makes the floats 4 bytes (cgzim gets -MIEEE_FLT);
// --ieee-double only the doubles (-MIEEE_DBL).
// --stack passes the data stack model (compiled, hybrid, reentrant) to cgzim.
// --except leaves out the corpus rows whose names begin with ROW (e.g.
// "compound_pointer/" or "memory/arith#3"); --sample N runs only every Nth
// of the remaining rows on each device (the first, the N+1st, ...).
// --spread runs each corpus row on one of its devices only (in turn), which
// keeps the run short enough for every build.
// Exit status 0 when everything agreed, 1 on any failure, 2 on a bad command
// line.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/irgen/corpus.h"
#include "tests/tools/irgen/irgen.h"
#include "tests/tools/run/run.h"

namespace {

struct Setup {
    std::string cgzim, zimrun, instdir, work, stack;
    std::vector<std::string> cgzimExtra, zimrunExtra;   // options of the float size
};

struct Outcome {
    enum Kind { Pass, CgzimFailed, SimFailed, Differs } kind = Pass;
    std::string message;
    uint64_t words = 0, cycles = 0;   // of a program that ran
};

// A number zimrun printed as "key":N; 0 when it is missing.
uint64_t json_number(const std::string &json, const std::string &key)
{
    size_t at = json.find("\"" + key + "\":");
    return at == std::string::npos ? 0 : std::strtoull(json.c_str() + at + key.size() + 3, nullptr, 10);
}

std::string hex(const std::vector<uint8_t> &b)
{
    std::string s;
    char t[4];
    for (uint8_t x : b) {
        std::snprintf(t, sizeof t, "%s%02x", s.empty() ? "" : " ", x);
        s += t;
    }
    return s;
}

// The bytes zimrun printed for one global; false when it is missing.
bool json_bytes(const std::string &json, const std::string &name, std::vector<uint8_t> &out)
{
    size_t at = json.find("\"name\":\"" + name + "\"");
    if (at == std::string::npos)
        return false;
    size_t b = json.find("\"bytes\":[", at), e = json.find(']', b);
    if (b == std::string::npos || e == std::string::npos)
        return false;
    out.clear();
    std::istringstream in(json.substr(b + 9, e - b - 9));
    std::string item;
    while (std::getline(in, item, ','))
        out.push_back(uint8_t(std::strtoul(item.c_str(), nullptr, 10)));
    return true;
}

std::string first_line(const std::string &s)
{
    return s.substr(0, s.find('\n'));
}

// cgzim, then zimrun printing the named globals into `json`.
Outcome build_and_run(const Setup &s, const std::string &device, const std::string &ir,
                      const std::vector<std::string> &names, std::string *json,
                      const std::vector<std::string> &simArgs = {})
{
    std::string irFile = s.work + "/prog.ir1", asFile = s.work + "/prog.as";
    wextest::write_file(irFile, ir);
    // As the driver asks: initialised data is copied and the rest cleared at
    // start-up; long long has 64 bits.
    std::vector<std::string> cargs = {s.cgzim, "-PZIM" + device, "--ll=1", "--runtime=init", "--runtime=clear"};
    cargs.insert(cargs.end(), s.cgzimExtra.begin(), s.cgzimExtra.end());
    if (!s.stack.empty())
        cargs.push_back("--stack=" + s.stack);
    // The globals are read from outside the C program, as assembly code
    // would read them: so they are kept even where the stack model drops
    // variables that the program itself only stores to.
    for (const std::string &n : names)
        cargs.push_back("-B" + n);
    cargs.insert(cargs.end(), {"-A" + asFile, irFile});
    wextest::RunResult c = wextest::run(cargs);
    // warnings about what a valid program happens to contain are allowed,
    // and so is the advice that a function called from main and from the
    // interrupt function was given a copy per level
    std::string complaint;
    std::istringstream lines(c.err + c.out);
    auto ends = [](const std::string &line, const std::string &tail) {
        return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
    };
    for (std::string line; std::getline(lines, line) && complaint.empty();)
        if (!ends(line, " (warning)") && !ends(line, "has been duplicated by the compiler"))
            complaint = line;
    if (c.status != 0 || !complaint.empty())
        return {Outcome::CgzimFailed, "cgzim status " + std::to_string(c.status) + ": " +
                                          (complaint.empty() ? first_line(c.err + c.out) : complaint)};
    std::vector<std::string> args = {s.zimrun, "--instdir", s.instdir, "-p", device};
    args.insert(args.end(), s.zimrunExtra.begin(), s.zimrunExtra.end());
    for (const std::string &n : names)
        args.insert(args.end(), {"-g", n});
    args.insert(args.end(), simArgs.begin(), simArgs.end());
    args.push_back(asFile);
    wextest::RunResult z = wextest::run(args);
    if (z.status != 0)
        return {Outcome::SimFailed, "zimrun status " + std::to_string(z.status) + ": " + first_line(z.err)};
    *json = z.out;
    Outcome ran;
    ran.words = json_number(z.out, "words");
    ran.cycles = json_number(z.out, "cycles");
    return ran;
}

// A generated program: every global's bytes must be the evaluator's.
Outcome run_one(const Setup &s, const std::string &device, const irgen::Program &p,
                const std::vector<irgen::Global> &expect)
{
    const std::string ir = irgen::write_ir(p);
    std::vector<std::string> names;
    for (const irgen::Global &g : expect)
        names.push_back(g.name);
    std::string json;
    Outcome o = build_and_run(s, device, ir, names, &json, irgen::sim_args(p));
    if (o.kind != Outcome::Pass)
        return o;
    for (const irgen::Global &g : expect) {
        std::vector<uint8_t> got;
        if (!json_bytes(json, g.name, got))
            return {Outcome::SimFailed, "zimrun printed no " + g.name};
        if (got != g.bytes)
            return {Outcome::Differs, g.name + " expected " + hex(g.bytes) + ", got " + hex(got)};
    }
    return {};
}

// A corpus row: each global holds its value, cut to the global's size.
Outcome run_case(const Setup &s, const std::string &device, const irgen::CorpusCase &c)
{
    std::vector<std::string> names;
    for (const auto &e : c.expect)
        names.push_back(e.first);
    std::string json;
    Outcome o = build_and_run(s, device, c.ir, names, &json);
    if (o.kind != Outcome::Pass)
        return o;
    for (const auto &e : c.expect) {
        std::vector<uint8_t> got, want;
        if (!json_bytes(json, e.first, got))
            return {Outcome::SimFailed, "zimrun printed no " + e.first};
        for (size_t b = 0; b < got.size(); b++)
            want.push_back(b < 8 ? uint8_t(uint64_t(e.second) >> (8 * b)) : 0);
        if (got != want)
            return {Outcome::Differs, e.first + " expected " + hex(want) + ", got " + hex(got)};
    }
    return o;
}

irgen::Program reduce(const Setup &s, const std::string &device, irgen::Program p, Outcome::Kind kind, int *runs)
{
    bool progress = true;
    while (progress && *runs < 400) {
        progress = false;
        for (irgen::Program &q : irgen::shrink_steps(p)) {
            std::vector<irgen::Global> want;
            try {
                want = irgen::evaluate(q, irgen::profile_for(device).steps);
            } catch (const std::exception &) {
                continue;   // the smaller program is not well-defined
            }
            ++*runs;
            if (run_one(s, device, q, want).kind == kind) {
                p = q;
                progress = true;
                break;
            }
            if (*runs >= 400)
                break;
        }
    }
    return p;
}

int usage(const std::string &why)
{
    std::fprintf(stderr,
                 "wex-difftest: %s\nusage: wex-difftest --cgzim FILE --zimrun FILE --instdir DIR [-p DEVICE]...\n"
                 "                    [--seeds FIRST-LAST|N[,...]] [--corpus FILE]... [--except ROW]... [--sample N]\n"
                 "                    [--time-limit SECONDS]\n"
                 "                    [--work DIR] [--no-reduce] [--spread] [--floats | --floats-only] [--ieee-floats | --ieee-double]\n"
                 "                    [--stack MODEL]\n",
                 why.c_str());
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    Setup s;
    std::vector<std::string> devices, corpora;
    std::vector<std::pair<unsigned long long, unsigned long long>> seedRanges;
    std::vector<std::string> except;
    unsigned long sample = 1;
    double limit = 0;
    bool doReduce = true, spread = false, floats = false, only = false;
    int floatSize = 3, doubleSize = 0;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--no-reduce") {
            doReduce = false;
            continue;
        }
        if (a == "--spread") {
            spread = true;
            continue;
        }
        if (a == "--floats" || a == "--floats-only") {
            floats = true;
            only = a == "--floats-only";
            continue;
        }
        if (a == "--ieee-floats") {
            // floats and doubles of 4 bytes; C99, which expects them silently
            floatSize = 4;
            s.cgzimExtra = {"-MIEEE_FLT", "--std=c99"};
            s.zimrunExtra = {"--float", "32"};
            continue;
        }
        if (a == "--ieee-double") {
            // 3-byte floats with 4-byte doubles
            doubleSize = 4;
            s.cgzimExtra = {"-MIEEE_DBL", "--std=c99"};
            continue;
        }
        if (i + 1 >= argc)
            return usage("option " + a + " needs a value");
        std::string v = argv[++i];
        if (a == "--cgzim")
            s.cgzim = v;
        else if (a == "--zimrun")
            s.zimrun = v;
        else if (a == "--instdir")
            s.instdir = v;
        else if (a == "-p")
            devices.push_back(v);
        else if (a == "--corpus")
            corpora.push_back(v);
        else if (a == "--work")
            s.work = v;
        else if (a == "--stack")
            s.stack = v;
        else if (a == "--time-limit")
            limit = std::strtod(v.c_str(), nullptr);
        else if (a == "--except")
            except.push_back(v);
        else if (a == "--sample") {
            sample = std::strtoul(v.c_str(), nullptr, 10);
            if (sample < 1 || v.find_first_not_of("0123456789") != std::string::npos)
                return usage("bad --sample \"" + v + "\"");
        }
        else if (a == "--seeds") {
            // FIRST-LAST or N, several separated by commas
            for (size_t from = 0; from <= v.size();) {
                size_t comma = std::min(v.find(',', from), v.size());
                const std::string item = v.substr(from, comma - from);
                from = comma + 1;
                unsigned long long lo = 0, hi = 0;
                char tail = 0;
                int n = std::sscanf(item.c_str(), "%llu-%llu%c", &lo, &hi, &tail);
                if (n == 1 && item.find('-') == std::string::npos &&
                    item.find_first_not_of("0123456789") == std::string::npos)
                    hi = lo;
                else if (n != 2 || hi < lo || item.empty() || item[0] == '-')
                    return usage("bad seed range \"" + v + "\"");
                seedRanges.push_back({lo, hi});
            }
            if (seedRanges.empty())
                return usage("bad seed range \"" + v + "\"");
        } else
            return usage("unknown option " + a);
    }
    if (s.cgzim.empty() || s.zimrun.empty() || s.instdir.empty())
        return usage("--cgzim, --zimrun and --instdir are required");
    if (devices.empty())
        devices = {"10x20", "12x50", "12x60", "16x100", "16x200", "16x300"};
    std::vector<irgen::CorpusCase> corpus;
    try {
        for (const std::string &f : corpora) {
            std::vector<irgen::CorpusCase> more = irgen::corpus_read(wextest::read_file(f));
            corpus.insert(corpus.end(), more.begin(), more.end());
        }
        for (const std::string &d : devices)
            irgen::profile_for(d);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "wex-difftest: %s\n", e.what());
        return 2;
    }
    std::unique_ptr<wextest::TempDir> tmp;
    if (s.work.empty()) {
        tmp = std::make_unique<wextest::TempDir>();
        s.work = tmp->path();
    } else {
        // A work directory that cannot be made would otherwise show as a
        // failure of every program.
        std::error_code ec;
        std::filesystem::create_directories(s.work, ec);
        if (ec || !std::filesystem::is_directory(s.work)) {
            std::fprintf(stderr, "wex-difftest: cannot make the work directory \"%s\"\n", s.work.c_str());
            return 2;
        }
    }
    auto start = std::chrono::steady_clock::now();
    auto out_of_time = [&] {
        return limit > 0 && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > limit;
    };
    int failures = 0, ran = 0;
    bool stopped = false;
    // per device: corpus rows run and passed, and the words and cycles of
    // the passing ones
    struct Totals {
        int rows = 0, passed = 0;
        uint64_t words = 0, cycles = 0;
    };
    std::vector<std::pair<std::string, Totals>> corpusTotals;
    for (const std::string &d : devices) {
        Totals &tot = corpusTotals.emplace_back(d, Totals{}).second;
        unsigned long eligible = 0;
        for (size_t ci = 0; ci < corpus.size(); ci++) {
            const irgen::CorpusCase &c = corpus[ci];
            if (!irgen::corpus_runs_on(c, d))
                continue;
            bool excepted = false;
            for (const std::string &x : except)
                excepted = excepted || c.name.compare(0, x.size(), x) == 0;
            if (excepted || eligible++ % sample != 0)
                continue;
            if (spread) {
                std::vector<std::string> mine;
                for (const std::string &x : devices)
                    if (irgen::corpus_runs_on(c, x))
                        mine.push_back(x);
                if (mine[ci % mine.size()] != d)
                    continue;
            }
            if (out_of_time()) {
                stopped = true;
                break;
            }
            Outcome o = run_case(s, d, c);
            ran++;
            tot.rows++;
            if (o.kind == Outcome::Pass) {
                tot.passed++;
                tot.words += o.words;
                tot.cycles += o.cycles;
            } else {
                failures++;
                std::printf("FAIL corpus %s device=%s: %s\n", c.name.c_str(), d.c_str(), o.message.c_str());
                std::string file = d + "-" + c.name;
                for (char &ch : file)
                    if (ch == '/' || ch == '#')
                        ch = '-';
                wextest::write_file(s.work + "/" + file + ".ir1", c.ir);
            }
        }
        // the seeds in order, range after range (no overflow at the top)
        size_t range = 0;
        unsigned long long seed = seedRanges.empty() ? 0 : seedRanges[0].first;
        auto next_seed = [&] {
            if (seed < seedRanges[range].second)
                seed++;
            else if (++range < seedRanges.size())
                seed = seedRanges[range].first;
        };
        for (; range < seedRanges.size(); next_seed()) {
            if (out_of_time()) {
                stopped = true;
                break;
            }
            irgen::Program p = only ? irgen::float_program(seed, d, floatSize, doubleSize)
                                     : irgen::generate(seed, d, floats ? irgen::FLOAT_PART_WORDS : 0);
            if (floats && !only)
                irgen::add_floats(p, seed, floatSize, doubleSize);
            std::vector<irgen::Global> want = irgen::evaluate(p);
            Outcome o = run_one(s, d, p, want);
            ran++;
            if (o.kind == Outcome::Pass)
                continue;
            failures++;
            std::string msg = o.message;
            if (doReduce) {
                int runs = 0;
                p = reduce(s, d, p, o.kind, &runs);
                want = irgen::evaluate(p);
                Outcome r = run_one(s, d, p, want);
                msg = r.message;
            }
            std::string base = s.work + "/" + d + "-" + std::to_string(seed);
            wextest::write_file(base + ".ir1", irgen::write_ir(p));
            wextest::write_file(base + ".c", irgen::write_c(p));
            wextest::write_file(base + ".expect", irgen::write_expect(want));
            std::string sim;
            for (const std::string &a : irgen::sim_args(p))
                sim += " " + a;
            std::printf("FAIL seed=%llu device=%s: %s (reproduction: %s.ir1%s%s)\n", seed, d.c_str(), msg.c_str(),
                        base.c_str(), sim.empty() ? "" : ", zimrun", sim.c_str());
        }
    }
    for (const auto &[d, t] : corpusTotals)
        if (t.rows)
            std::printf("corpus on %s: %d of %d rows pass; %llu program words and %llu cycles in all (passing rows)\n",
                        d.c_str(), t.passed, t.rows, (unsigned long long)t.words, (unsigned long long)t.cycles);
    std::printf("%d programs, %d failures%s\n", ran, failures, stopped ? " (stopped at the time limit)" : "");
    if (failures && tmp)
        std::printf("note: reproductions are removed with the temporary directory; run with --work DIR to keep them\n");
    return failures ? 1 : 0;
}
