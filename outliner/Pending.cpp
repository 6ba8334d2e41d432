// Standalone mode: outline a list of objects and archives given directly.
#include "outliner/Application.h"

#include "outliner/FileManager.h"
#include "outliner/InputSpec.h"
#include "outliner/OutliningPass.h"
#include "outliner/PAException.h"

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

}  // namespace pa
