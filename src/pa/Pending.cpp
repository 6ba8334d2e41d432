// Stand-ins for the mode steps whose parts are not in this build yet. Each
// goes when the real definition lands; until then the outlining pass stops
// once its program model is built.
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

// The search, the plan and the rewriting are not in this build yet: nothing
// is outlined, so no copy is rewritten (they stay as they were made, and are
// kept with "-k").
int completeOutliningPass(ProgramModel &, CodeOutliner &, FileManager &, std::vector<std::string> &rewritten)
{
    rewritten.clear();
    return 0;
}

}  // namespace pa
