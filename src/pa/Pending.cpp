// Stand-ins for the mode steps whose parts are not in this build yet. Each
// goes when the real definition lands; until then the run ends with the
// one-line failure form and status 1.
#include "Application.h"

#include "pa/PAException.h"

namespace pa {

int runStandaloneMode(const PAConfig &, const PAOptions &)
{
    PA_THROW("Standalone outlining is not available in this build");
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
