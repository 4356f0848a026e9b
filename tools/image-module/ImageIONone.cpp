// Image files in a build without OpenImageIO: every call explains that this
// build reads and writes raw streams only (see ImageIO.h).

#include "dotweaver/system/Errors.h"
#include "image-module/ImageIO.h"

namespace dwcli {

namespace {
// Returns the error instead of throwing it, so a caller can throw it with kExitFailure or reuse
// only its text under another exit code.
CliError NoFiles(const std::string &path) {
    return CliError(kExitFailure, path +
                                      ": this build of dotweaver has no image file support "
                                      "(built without OpenImageIO); use raw streams (- and --size)");
}
}  // namespace

// Answers false where the module loader's version returns true or throws, so a caller has to test
// the result.
bool FileImagesAvailable() { return false; }
// Accepted and ignored: no picture is read here for limits to apply to.
void SetImageLimits(const ImageLimits &) {}
ImageHeader ReadImageHeader(const std::string &path) { throw NoFiles(path); }
Rgba ReadImage(const std::string &path, AlphaMode, FileExtrasPtr *) { throw NoFiles(path); }
void CheckImageOutputName(const std::string &path) {
    // A bad output name counts as a usage error, so the text is rewrapped with kExitUsage.
    throw CliError(kExitUsage, NoFiles(path).what());
}
// Throws even when neither compression nor quality was chosen, a case the OpenImageIO version lets
// pass.
void CheckWriteChoices(const std::string &path, const WriteChoices &) {
    throw CliError(kExitUsage, NoFiles(path).what());
}
void WriteImage(const std::string &path, const Rgba &, const WriteChoices &, const FileExtras *,
                std::string *) {
    throw NoFiles(path);
}
std::unique_ptr<TempFile> WriteImageStaged(const std::string &path, const Rgba &,
                                           const WriteChoices &, const FileExtras *,
                                           std::string *) {
    throw NoFiles(path);
}
void SetToneSpaces(const ToneSpaces &spaces) {
    // An empty tone passes silently; only a named one is refused.
    if (!spaces.tone.empty()) {
        throw CliError(kExitUsage, "--tone-space " + spaces.tone +
                                       ": this build of dotweaver has no image file support "
                                       "(built without OpenImageIO)");
    }
}

}  // namespace dwcli
