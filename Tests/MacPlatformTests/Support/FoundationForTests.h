#pragma once

namespace halcyra::testsupport {

// Call before the test first uses Foundation (the runtime-under-test factory does). GNUstep's
// user files (defaults and the like) go to a temporary folder of this process, removed at exit,
// and the classes the backend uses are initialised once with the leak checker paused: their
// one-time singletons are made in ways it cannot follow. Idempotent.
void prepareFoundationForTests();

} // namespace halcyra::testsupport
