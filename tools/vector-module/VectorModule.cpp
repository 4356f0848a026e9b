// The vector module's one export: its table of functions (VectorTable.h).
#include "vector-module/VectorScene.h"
#include "vector-module/VectorTable.h"

namespace dwcli {

std::string DrawVector(const VectorRequest &request, std::string *bytes) {
    VectorScene scene;
    std::string why = BuildScene(request, &scene);
    if (!why.empty()) return why;
    // WritePdf's stream callback appends to this string, so old contents must go first; a refusal
    // above returns with the caller's bytes untouched.
    bytes->clear();
    return request.format == VectorFormat::kPdf ? WritePdf(scene, bytes)
                                                : WriteSvg(scene, bytes);
}

}  // namespace dwcli

extern "C" __attribute__((visibility("default"))) const dwcli::VectorTable *DotweaverVector() {
    // Static, because the loader keeps the returned pointer; it compares the signature before
    // calling through entries expanded from the same DOTWEAVER_VECTOR_CALLS list.
    static const dwcli::VectorTable table = {
        DOTWEAVER_VECTOR_SIGNATURE,
#define DOTWEAVER_VECTOR_ENTRY_FN(type, name, params, args) &dwcli::name,
        DOTWEAVER_VECTOR_CALLS(DOTWEAVER_VECTOR_ENTRY_FN)
#undef DOTWEAVER_VECTOR_ENTRY_FN
    };
    return &table;
}
