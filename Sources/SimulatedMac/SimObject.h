#pragma once

#include "Platform/ObjCValue.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace halcyra::sim {

class SimClass;

// An instance in the simulated runtime: it knows its class and keeps a bag of values that
// plain properties read from.
class SimObject final : public platform::ObjCObject {
public:
    explicit SimObject(std::shared_ptr<SimClass> cls, std::uint64_t tag = 0);

    const std::shared_ptr<SimClass>& objectClass() const { return class_; }
    // An integer the class's owner uses to find its own record for this object.
    std::uint64_t tag() const { return tag_; }

    void setValue(const std::string& key, platform::ObjCValue value);
    // Nil when never set.
    platform::ObjCValue value(const std::string& key) const;

private:
    std::shared_ptr<SimClass> class_;
    std::uint64_t tag_;
    mutable std::mutex mutex_;
    std::map<std::string, platform::ObjCValue> values_;
};

} // namespace halcyra::sim
