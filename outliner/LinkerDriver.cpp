/*
 * Runs the linker twice around the outlining pass. The first link carries extra report options,
 * and the parsers here turn its two output streams into a symbol table, the output's name, the
 * dropped sections and the plugin's files. From these the list of inputs is built, and the pass
 * rewrites working copies of them. The second link is the user's own command with the rewritten
 * copies swapped in. runLinkerMode keeps this order, and two local guard objects delete what the
 * first link left behind, also when an exception unwinds through it.
 */
#include "outliner/LinkerDriver.h"

#include "outliner/Application.h"
#include "outliner/FileManager.h"
#include "outliner/OutliningPass.h"
#include "outliner/PAException.h"
#include "outliner/PARunner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>

namespace pa {

namespace {

// The lines of a captured text, line feeds removed.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> result;
    size_t start = 0;
    // A final line feed brings start to the end of the text and adds no empty line, while empty
    // lines in between are kept: "a\n\nb\n" gives "a", "" and "b".
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

// Needs no size check: compare stops at the end of a shorter s, which then simply counts as
// unequal.
bool startsWith(const std::string &s, const std::string &prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

bool endsWith(const std::string &s, const std::string &suffix)
{
    // The size test has to come first, because the unsigned subtraction would wrap for a short s
    // and compare would throw on a position past the end.
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

struct LinkRun {
    int status;
    std::string out;
    std::string err;
};

LinkRun runLinker(const std::vector<std::string> &command)
{
    PARunner runner;
    std::vector<char> out, err;
    const int status = runner.Run(command, out, err);
    return {status, PARunner::text(out), PARunner::text(err)};
}

}  // namespace

bool checkLinkerVersion(const std::vector<std::string> &linkerCommand)
{
    if (linkerCommand.empty())
        return false;
    // Only the program word is taken over, so the options and inputs of the user's link play no
    // part in the check.
    const LinkRun r = runLinker({linkerCommand.front(), "--version"});
    return r.status == 0 && r.out.find("GNU ld") != std::string::npos;
}

// Derives the first link from the user's command by dropping the map options and appending the
// report options that the parsers below depend on.
std::vector<std::string> buildAnalysisLinkCommand(const std::vector<std::string> &linkerCommand)
{
    std::vector<std::string> command;
    bool plugin = false;
    bool gc = false;
    for (size_t i = 0; i < linkerCommand.size(); ++i) {
        const std::string &a = linkerCommand[i];
        // With a map file, ld writes the cross-reference table into that file instead of standard
        // output, where parseCrossReferenceTable looks for it.
        if (startsWith(a, "-Map="))
            continue;
        if (a == "-Map") {
            ++i;  // its file name goes with it (a trailing "-Map" just goes)
            continue;
        }
        if (a == "-plugin")
            plugin = true;
        else if (a == "--gc-sections" || a == "-gc-sections")
            gc = true;
        command.push_back(a);
    }
    command.push_back("--cref");
    // The removal messages arrive on standard error and are picked up by parseLinkerMessages, so
    // that discarded sections are not outlined.
    if (gc)
        command.push_back("--print-gc-sections");
    command.push_back("--print-output-filename");
    // A plugin option belongs to a plugin named earlier on the command line, hence the test and
    // the place at the end.
    if (plugin) {
        command.push_back("-plugin-opt=-keep-output");
        command.push_back("-plugin-opt=-print-claimed-input");
    }
    // Comes last to win over an earlier demangling option. A demangled name like "f(int, char)"
    // holds a blank, and the table parser would cut it there.
    command.push_back("--no-demangle");
    return command;
}

// A symbol's first line holds its name and a file, and its further files follow on indented lines.
// "main  a.o" and then "      b.o" give main the list a.o, b.o in that order. The result tells
// whether the heading was seen, so a table without symbols still counts as found.
bool parseCrossReferenceTable(const std::string &out, XrefTable &xref)
{
    bool inTable = false;
    std::string current;
    for (const std::string &line : lines(out)) {
        if (line.empty() || endsWith(line, " (symbol from plugin)"))
            continue;
        std::string name, file;
        const size_t blank = line.find(' ');
        if (blank == std::string::npos) {
            file = line;
        } else {
            // On an indented line the first blank is at position 0, so the name comes out empty
            // and the file starts at the first non-blank.
            name = line.substr(0, blank);
            const size_t from = line.find_first_not_of(' ', blank);
            // Nothing but blanks after the name: a line without a file.
            if (from == std::string::npos)
                continue;
            file = line.substr(from);
        }
        // The linker may print other text first; everything up to and including the "Symbol File"
        // heading is passed over.
        if (!inTable) {
            inTable = name == "Symbol" && file == "File";
            continue;
        }
        if (!name.empty()) {
            // Assigns instead of appending, so a name that comes up again starts a fresh list.
            xref[name] = {file};
            current = name;
        } else if (!current.empty()) {
            xref[current].push_back(file);
        }
    }
    return inTable;
}

// Takes the first line whose text before the first colon is exactly the label. The rest is kept as
// it is, further colons included, and name stays untouched when the result is false.
bool parseOutputFilename(const std::string &out, std::string &name)
{
    for (const std::string &line : lines(out)) {
        const size_t colon = line.find(':');
        if (line.empty() || colon == std::string::npos)
            continue;
        if (line.compare(0, colon, "Linker output filename") == 0) {
            name = line.substr(colon + 1);
            return true;
        }
    }
    return false;
}

// Sorts standard error line by line. Finds are added to removed and plugin, whereas otherMessages
// is emptied first and receives each non-empty line that fits no known form.
void parseLinkerMessages(const std::string &err, RemovedSections &removed, PluginFiles &plugin,
                         std::string &otherMessages)
{
    static const std::string kClaimed = "lto-plugin:claimed: ";
    static const std::string kAdded = "lto-plugin:added: ";
    otherMessages.clear();
    for (const std::string &line : lines(err)) {
        if (line.empty())
            continue;
        // Cut at the quotes, "ld: Removing unused section '.text.f' in file 'a.o'" gives four
        // pieces, with the section in pieces[1] and the file in pieces[3].
        std::vector<std::string> pieces;
        size_t start = 0;
        for (size_t q = line.find('\''); q != std::string::npos; q = line.find('\'', start)) {
            pieces.push_back(line.substr(start, q - start));
            start = q + 1;
        }
        // A line that ends in a quote has nothing left here, which keeps the removal message at
        // four pieces.
        if (start < line.size())
            pieces.push_back(line.substr(start));
        if (pieces.size() == 4 && pieces[0].find(" Removing unused section ") != std::string::npos &&
            pieces[2].find(" in file ") != std::string::npos)
            removed[pieces[3]].push_back(pieces[1]);
        else if (startsWith(line, kClaimed))
            plugin.claimed.push_back(line.substr(kClaimed.size()));
        else if (startsWith(line, kAdded))
            plugin.added.push_back(line.substr(kAdded.size()));
        else
            otherMessages += line + "\n";
    }
}

// Starts from the user's command, so the report options are absent and the map options are back.
// Without rewritten copies the command is returned unchanged. Searches and insertions begin behind
// the first word, which is the linker itself.
std::vector<std::string> buildFinalLinkCommand(const std::vector<std::string> &linkerCommand,
                                               const PluginFiles &plugin,
                                               const std::vector<std::string> &rewritten,
                                               const FileManager &files)
{
    std::vector<std::string> command = linkerCommand;
    if (rewritten.empty() || command.empty())
        return command;
    if (!plugin.claimed.empty()) {
        command.push_back("-plugin-opt=-nop");
        for (const std::string &claimed : plugin.claimed) {
            // One entry goes per claimed input; an input that is not literally on the command line
            // is passed over.
            const auto it = std::find(command.begin() + 1, command.end(), claimed);
            if (it != command.end())
                command.erase(it);
        }
        for (const std::string &added : plugin.added) {
            // An empty answer means there is no working copy, and the added object itself is
            // linked.
            const std::string copy = files.GetTempFile(added);
            command.insert(command.begin() + 1, copy.empty() ? added : copy);
        }
    }
    for (const std::string &copy : rewritten) {
        const std::string input = files.GetInputFile(copy);
        if (input.empty()) {
            command.insert(command.begin() + 1, copy);
            continue;
        }
        // Swapping in place keeps the link order. An added object already inserted as its copy is
        // no longer found under its old name, so nothing happens for it here.
        std::replace(command.begin() + 1, command.end(), input, copy);
    }
    return command;
}

namespace {

// The analysis link wrote an unoptimised output; left behind after a failure
// (ours or the final link's) it would look up to date to a build tool
// although the link failed.
struct StaleOutput {
    std::string name;
    bool keep = false;
    ~StaleOutput()
    {
        if (!keep && !name.empty())
            std::remove(name.c_str());
    }
};

// Whether `path` lies in the host's temporary directory (TMPDIR, else /tmp)
// or below it.
bool inTemporaryDirectory(const std::filesystem::path &path)
{
    std::error_code ec;
    // Both paths are made canonical, so that a temporary directory reached through a symbolic link
    // still matches.
    const std::filesystem::path root = std::filesystem::weakly_canonical(std::filesystem::temp_directory_path(ec), ec);
    if (ec || root.empty())
        return false;
    const std::filesystem::path dir = std::filesystem::weakly_canonical(path, ec).parent_path();
    // Compares whole path components: /tmp/x lies below /tmp, but /tmpx does not. The path is
    // inside when all components of root were matched.
    return !ec && std::mismatch(root.begin(), root.end(), dir.begin(), dir.end()).first == root.end();
}

// The plugin's added objects go whatever the outcome; but only those the
// link made (written since it began, in a temporary directory): a file the
// plugin merely names may be the user's own. With -k nothing goes.
struct AddedFiles {
    std::vector<std::string> names;
    // The choice is made right after the analysis link, while the write times still tell who made
    // the files; the deletion waits for the destructor.
    AddedFiles(const std::vector<std::string> &added, std::filesystem::file_time_type linkStart, bool keep)
    {
        if (keep)
            return;
        for (const std::string &n : added) {
            std::error_code ec;
            const auto written = std::filesystem::last_write_time(n, ec);
            if (!ec && written >= linkStart && inTemporaryDirectory(n))
                names.push_back(n);
        }
    }
    ~AddedFiles()
    {
        for (const std::string &n : names)
            std::remove(n.c_str());
    }
};

}  // namespace

// Returns the status of the link that decided the outcome, and throws when the first link
// succeeded without printing the reports needed.
int runLinkerMode(const PAConfig &config, const PAOptions &options)
{
    // File times are kept more coarsely than the clock runs: a file the link
    // writes may carry a time a little before this moment.
    const auto linkStart = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(2);
    const LinkRun analysis = runLinker(config.analysisLinkCommand);
    if (analysis.status != 0) {
        std::cerr << analysis.err << std::endl;
        return analysis.status;
    }
    StaleOutput stale;
    std::string outputFile;
    // Read before the table is checked, so that the guard already knows the output when a missing
    // table throws.
    const bool haveOutput = parseOutputFilename(analysis.out, outputFile);
    if (haveOutput)
        stale.name = outputFile;
    XrefTable xref;
    if (!parseCrossReferenceTable(analysis.out, xref))
        throw PAException("Cross-reference table could not be generated by the linker!", __FILE__, __LINE__, "run");
    if (!haveOutput)
        throw PAException("Output filename was not printed by the linker!", __FILE__, __LINE__, "run");
    RemovedSections removed;
    PluginFiles plugin;
    std::string otherMessages;
    parseLinkerMessages(analysis.err, removed, plugin, otherMessages);
    const AddedFiles added(plugin.added, linkStart, options.keep);

    // The final command may leave out the claimed inputs, so what the linker said in this run is
    // shown now.
    if (!plugin.claimed.empty() && !otherMessages.empty())
        std::cerr << otherMessages;

    InputList inputs = buildInputsFromCrossReference(xref, removed);
    std::vector<std::string> ignored = options.ignoredFiles;
    ignored.push_back(outputFile);
    removeIgnoredInputs(inputs, ignored);

    FileManager files(inputs, outputFile, "");
    files.keep = options.keep;
    std::vector<std::string> rewritten;
    runOutliningPass(files, rewritten);

    const std::vector<std::string> finalCommand = buildFinalLinkCommand(config.linkerCommand, plugin, rewritten, files);
    const LinkRun final = runLinker(finalCommand);
    // A failed final link may not have replaced the analysis link's output.
    stale.keep = final.status == 0;
    // The empty test keeps begin() + 1 valid.
    if (!config.linkerCommand.empty() &&
        std::find(config.linkerCommand.begin() + 1, config.linkerCommand.end(), "-v") != config.linkerCommand.end()) {
        for (const std::string &a : finalCommand)
            std::cout << a << ' ';
        std::cout << std::endl;
    }
    if (!final.out.empty())
        std::cout << final.out << std::endl;
    if (!final.err.empty())
        std::cerr << final.err << std::endl;
    return final.status;
}

}  // namespace pa
