// Stand-ins for the mode steps whose parts are not in this build yet. Each
// goes when the real definition lands; until then linker mode ends with the
// one-line failure form and status 1, and the outlining pass stops once its
// program model is built.
#include "Application.h"

#include "pa/FileManager.h"
#include "pa/InputSpec.h"
#include "pa/OutliningPass.h"
#include "pa/PAException.h"

namespace pa {

// Makes the working copies of the listed inputs and builds the program
// model of them.
int runStandaloneMode(const PAConfig &config, const PAOptions &options)
{
    InputList inputs = buildInputsFromFileList(config.linkerCommand);
    removeIgnoredInputs(inputs, options.ignoredFiles);
    FileManager files(inputs, "", "");
    files.keep = options.keep;
    std::vector<std::string> rewritten;
    return runOutliningPass(files, rewritten);
}

bool checkLinkerVersion(const std::vector<std::string> &)
{
    PA_THROW("Linker mode is not available in this build");
}

std::vector<std::string> buildAnalysisLinkCommand(const std::vector<std::string> &)
{
    PA_THROW("Linker mode is not available in this build");
}

int runLinkerMode(const PAConfig &, const PAOptions &)
{
    PA_THROW("Linker mode is not available in this build");
}

}  // namespace pa
