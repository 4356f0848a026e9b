// Shared helpers of the tests that drive the built module through the
// simulated host.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "support/checking-host/SimHost.h"

namespace hosttest {

inline std::unique_ptr<simhost::Host> LoadModule() {
    return std::make_unique<simhost::Host>(DOTWEAVER_MODULE_PATH);
}

// A module that has answered global and parameter setup.
inline std::unique_ptr<simhost::Host> StartedModule() {
    auto host = LoadModule();
    host->Start();
    return host;
}

}  // namespace hosttest
