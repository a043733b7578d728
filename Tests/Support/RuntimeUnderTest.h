#pragma once

// The object runtime a test runs on, with what it needs to build classes of its own there. Two
// runtimes implement it: the simulated one with the C++ stand-in framework, and the real
// Objective-C runtime with the Objective-C stand-in (when the build has it). Both stand-ins
// read the one process-wide headset world, so the same test drives either.

#include "Platform/DynamicLoader.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ObjCRuntime.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace halcyra::testsupport {

// A class of a test's own on the runtime under test, for the odd shapes a framework may have.
class TestClass {
public:
    using Getter = std::function<platform::ObjCValue()>;

    virtual ~TestClass() = default;

    // Selectors with no argument return an object; with one, take a BOOL and return an object;
    // with two, take an object and a block taking one object, and return nothing. An empty
    // method is one the class claims but has no implementation for (on the real runtime, which
    // refuses a method without one, the class only answers respondsToSelector: YES).
    virtual void addInstanceMethod(const std::string& selector,
                                   platform::ObjCImplementation method) = 0;
    virtual void addClassMethod(const std::string& selector,
                                platform::ObjCImplementation method) = 0;
    // A property: a getter method of the same name, also read by key. Without a getter function
    // it reads the value set with setValue.
    virtual void addProperty(const std::string& key, Getter getter = {}) = 0;
    // Readable by key only, without a getter method.
    virtual void addReadableKey(const std::string& key, Getter getter = {}) = 0;
    // respondsToSelector: says YES without a method (as a forwarding object does), or NO
    // although the method is there (as an object overriding it does).
    virtual void addRespondedSelector(const std::string& selector, bool classSide = false) = 0;
    virtual void addRefusedSelector(const std::string& selector, bool classSide = false) = 0;

    // False when the runtime already has a class of that name.
    virtual bool registerClass() = 0;
    virtual platform::ObjCObjectRef classObject() = 0;
    // A new instance, kept alive by the class as long as it exists. Only once the class is
    // registered: the real runtime has no instances of a class before that (none is made then).
    virtual platform::ObjCObjectRef makeInstance() = 0;
    virtual void setValue(const platform::ObjCObjectRef& instance, const std::string& key,
                          platform::ObjCValue value) = 0;
};

class RuntimeUnderTest {
public:
    virtual ~RuntimeUnderTest() = default;

    virtual platform::ObjCRuntime& runtime() = 0;
    // Opens this runtime's own stand-in framework by the framework's literal system path.
    virtual platform::DynamicLoader& dynamicLoader() = 0;
    // This runtime's loader, mapping system paths under `root` instead (one without the
    // framework, say).
    virtual std::unique_ptr<platform::DynamicLoader>
    dynamicLoaderUnder(const std::filesystem::path& root) = 0;
    // The center in which this runtime's framework posts its notifications, and how many
    // observers of a name it holds.
    virtual platform::NotificationCenter& defaultCenter() = 0;
    virtual std::size_t defaultCenterObserverCount(const std::string& name) = 0;
    virtual std::unique_ptr<TestClass> makeClass(const std::string& name) = 0;
    // Key-value reads of a key the object could not answer: a fault of the caller (the real
    // runtime raises for it).
    virtual std::size_t undefinedKeyReads() = 0;
    // The real runtime keeps a registered class for the life of the process, while each test
    // case starts a fresh simulated one. A case that needs the framework's classes absent (or
    // registers its own under their names) can run on the real runtime only in a process of its
    // own, as ctest runs it: in a process where they exist already, or where other cases run
    // after it (which would then meet its classes instead of the stand-in's), it is skipped.
    virtual bool keepsClassesForTheProcess() const { return false; }
    bool hasFrameworkClasses() { return runtime().lookUpClass("SidecarDisplayManager") != nullptr; }
    bool needsAProcessOfItsOwn() {
        return hasFrameworkClasses() ||
               (keepsClassesForTheProcess() &&
                ::testing::UnitTest::GetInstance()->test_to_run_count() > 1);
    }
};

// Skips a case that registers the framework's classes itself where the runtime under test would
// keep them for other cases of the process (see needsAProcessOfItsOwn).
#define HALCYRA_SKIP_IF_FRAMEWORK_CLASSES_EXIST(under)                                             \
    do {                                                                                           \
        if ((under).needsAProcessOfItsOwn()) {                                                     \
            GTEST_SKIP() << "this runtime keeps the framework's classes for the process; the "     \
                            "case runs in a process of its own";                                   \
        }                                                                                          \
    } while (false)

} // namespace halcyra::testsupport
