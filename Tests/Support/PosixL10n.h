#pragma once

#include "HalcyraCore/L10n.h"
#include "Platform/Posix/PosixMainBundle.h"
#include "Platform/Posix/PosixPreferredLanguages.h"
#include "Platform/Posix/PosixPropertyListSerialization.h"
#include "Platform/Posix/ProcessEnvironment.h"

#include <gtest/gtest.h>

namespace halcyra::test {

// L10n set up as the agent's entry sets it up on this machine: the languages of the process
// environment, the bundle around the running executable (the test program, with the string
// tables beside it) and the property-list library. The ports are never destroyed, as the
// entry's live until the process ends.
inline void configureL10nWithPosixPorts() {
    struct Ports {
        platform::ProcessEnvironment environment;
        platform::PosixPreferredLanguages languages{environment};
        platform::PosixMainBundle mainBundle;
        platform::PosixPropertyListSerialization propertyLists;
    };
    static const auto* ports = new Ports;
    L10n::configure(ports->languages, ports->mainBundle, ports->propertyLists);
}

// For a whole test program: every test starts with L10n set up as above. A test that hands L10n
// other ports puts these back when it ends.
class PosixL10nEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { configureL10nWithPosixPorts(); }
};

} // namespace halcyra::test
