// Stand-ins for the mode steps whose parts are not in this build yet. Each
// goes when the real definition lands; until then the run ends with the
// one-line failure form and status 1.
#include "Application.h"

#include "pa/FileManager.h"
#include "pa/InputSpec.h"
#include "pa/PAException.h"

namespace pa {

// Makes the working copies of the listed inputs; the outlining pass is not
// in this build yet, so the copies stay as they were made (and are kept with
// "-k").
int runStandaloneMode(const PAConfig &config, const PAOptions &options)
{
    InputList inputs = buildInputsFromFileList(config.linkerCommand);
    removeIgnoredInputs(inputs, options.ignoredFiles);
    FileManager files(inputs, "", "");
    files.keep = options.keep;
    return 0;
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
