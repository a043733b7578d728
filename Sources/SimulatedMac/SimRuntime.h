#pragma once

#include "Platform/ObjCRuntime.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace halcyra::sim {

class SimClass;

// The simulated Mac's object runtime: one process-wide registry of classes.
class SimRuntime final : public platform::ObjCRuntime {
public:
    SimRuntime() = default;
    // False (and nothing changes) when a class of that name is already registered.
    bool registerClass(const std::shared_ptr<SimClass>& cls);
    std::shared_ptr<SimClass> findClass(const std::string& name) const;

    platform::ObjCObjectRef lookUpClass(const std::string& name) override;
    bool respondsToSelector(const platform::ObjCObjectRef& receiver,
                            const std::string& selector) override;
    // The class of a class is its metaclass, whose instance methods are the class methods; the
    // class of a metaclass is nil (the root metaclass is not modelled).
    platform::ObjCObjectRef classOf(const platform::ObjCObjectRef& object) override;
    platform::ObjCImplementation instanceMethodImplementation(const platform::ObjCObjectRef& cls,
                                                              const std::string& selector) override;
    platform::ObjCImplementation classMethodImplementation(const platform::ObjCObjectRef& cls,
                                                           const std::string& selector) override;
    // An unknown key reads as nil and is counted, where the real runtime would raise.
    platform::ObjCValue valueForKey(const platform::ObjCObjectRef& object,
                                    const std::string& key) override;

    // For tests: reads of keys the object could not answer.
    std::size_t undefinedKeyReads() const { return undefinedKeyReads_.load(); }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<SimClass>> classes_;
    std::atomic<std::size_t> undefinedKeyReads_{0};
};

} // namespace halcyra::sim
