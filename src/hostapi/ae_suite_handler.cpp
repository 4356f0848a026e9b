/*
 * Keeps one pointer slot for each suite: an accessor passes its suite's name, version and slot to
 * Load, which fills the slot on first success, and the destructor reads the slots to see which
 * suites to release.
 */
#include "hostapi/ae_suite_handler.h"

AEGP_SuiteHandler::AEGP_SuiteHandler(const SPBasicSuite *pica_basicP)
    : i_pica_basicP(pica_basicP), ansi_suite_(nullptr), world_suite_(nullptr) {}

AEGP_SuiteHandler::~AEGP_SuiteHandler() {
    if (!i_pica_basicP) return;
    if (ansi_suite_) i_pica_basicP->ReleaseSuite(kPFANSISuite, kPFANSISuiteVersion1);
    if (world_suite_) i_pica_basicP->ReleaseSuite(kPFWorldSuite, kPFWorldSuiteVersion2);
}

const void *AEGP_SuiteHandler::Load(const char *name, int32_t version,
                                    const void **slot) const {
    if (*slot) return *slot;
    const void *suite = nullptr;
    // The order of the tests matters: without a basic suite nothing is called, and a null suite
    // counts as failure even if no error came back.
    if (!i_pica_basicP || i_pica_basicP->AcquireSuite(name, version, &suite) != kSPNoError ||
        !suite) {
        // An acquire that failed leaves nothing to release.
        MissingSuiteError();
        return nullptr;
    }
    *slot = suite;
    return suite;
}

PF_ANSICallbacksSuite1 *AEGP_SuiteHandler::ANSICallbacksSuite1() const {
    return (PF_ANSICallbacksSuite1 *)Load(kPFANSISuite, kPFANSISuiteVersion1, &ansi_suite_);
}

PF_WorldSuite2 *AEGP_SuiteHandler::WorldSuite2() const {
    return (PF_WorldSuite2 *)Load(kPFWorldSuite, kPFWorldSuiteVersion2, &world_suite_);
}
