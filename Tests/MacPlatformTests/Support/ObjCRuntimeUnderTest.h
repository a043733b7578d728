#pragma once

// Plain C++, so tests of the core can run on the real runtime without being Objective-C.

#include "Support/RuntimeUnderTest.h"

#include <memory>

namespace halcyra::testsupport {

// The real Objective-C runtime with the Objective-C stand-in framework under its own root.
// Classes made here are real classes, created at run time, whose methods call back into the
// test's functions.
std::unique_ptr<RuntimeUnderTest> makeObjCRuntimeUnderTest();

} // namespace halcyra::testsupport
