// A small suite handler: acquires a suite from the basic suite on first use and
// releases every suite it acquired when it is destroyed. When a suite cannot
// be acquired it calls MissingSuiteError(), which the plug-in defines.
#pragma once

#include "hostapi/ae_suites.h"

class AEGP_SuiteHandler {
public:
    explicit AEGP_SuiteHandler(const SPBasicSuite *pica_basicP);
    ~AEGP_SuiteHandler();
    AEGP_SuiteHandler(const AEGP_SuiteHandler &) = delete;
    AEGP_SuiteHandler &operator=(const AEGP_SuiteHandler &) = delete;

    PF_ANSICallbacksSuite1 *ANSICallbacksSuite1() const;
    PF_WorldSuite2 *WorldSuite2() const;

private:
    // Defined by the plug-in: reports a suite the host did not provide.
    void MissingSuiteError() const;
    const void *Load(const char *name, int32_t version, const void **slot) const;

    const SPBasicSuite *i_pica_basicP;
    mutable const void *ansi_suite_;
    mutable const void *world_suite_;
};
