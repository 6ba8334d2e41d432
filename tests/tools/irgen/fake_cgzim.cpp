// A stand-in for cgzim in the tests of the differential run: it "compiles"
// only stores of constants into one-byte globals ([v _x `uc 1 E ] and
// [e = _x -> V `uc ]) for 16x100, fails like the real one on any program
// that holds a "=/" operator, so that the reducer has a failure to keep, and
// warns about an empty record ("[f ]").
//
//   irgen-fake-cgzim -PZIM16x100 [--ll=N] [--runtime=WORD...] [--stack=MODEL] [-BNAME...] -AOUT.as IN.ir1
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    std::string out;
    for (int i = 2; i + 1 < argc; i++)
        if (std::string(argv[i]).rfind("-A", 0) == 0)
            out = argv[i] + 2;
        else if (std::string(argv[i]).rfind("--runtime=", 0) != 0 && std::string(argv[i]).rfind("--stack=", 0) != 0 &&
                 std::string(argv[i]).rfind("-B", 0) != 0 && std::string(argv[i]).rfind("--ll=", 0) != 0)
            return 2;
    if (argc < 4 || out.empty())
        return 2;
    std::ifstream in(argv[argc - 1]);
    std::stringstream text;
    text << in.rdbuf();
    std::string ir = text.str();
    if (ir.find(" =/ ") != std::string::npos) {
        std::fprintf(stderr, "prog.c: 1: (714) bad intermediate code\n");
        return 1;
    }
    if (ir.find("[f ]") != std::string::npos)
        std::fprintf(stderr, "prog.c: 1: (750) constant operand to || or && (warning)\n");
    std::vector<std::string> vars;
    std::string code, line;
    std::istringstream lines(ir);
    while (std::getline(lines, line)) {
        char name[64];
        int v, end = 0;   // set only when the whole pattern matched
        if (std::sscanf(line.c_str(), "[v _%63[a-z0-9] `uc 1 E ]%n", name, &end) == 1 && end)
            vars.push_back(name);
        else if (std::sscanf(line.c_str(), "[e = _%63[a-z0-9] -> %d `uc ]%n", name, &v, &end) == 2 && end)
            code += "\tmovlw\t" + std::to_string(v & 255) + "\n\tmovwf\t_" + name + "\n";
    }
    std::ofstream as(out);
    as << "\tprocessor\t16x100\n\tinclude \"16x100.cgen.inc\"\n";
    as << "\tpsect\tbssCOMMON,class=COMMON,space=1,noexec\n";
    for (const std::string &n : vars)
        as << "\tglobal\t_" << n << "\n_" << n << ":\n\tds\t1\n";
    as << "\tpsect\tmaintext,global,class=CODE,delta=2,split=1\n\tglobal\t_main\n_main:\n"
       << code << "\tglobal\tstart\n\tljmp\tstart\n\tend\n";
    return as ? 0 : 1;
}
