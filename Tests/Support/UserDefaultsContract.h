#pragma once

#include "Platform/PropertyListObject.h"
#include "Platform/UserDefaults.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halcyra::test {

// One backend's defaults database under the cases every backend must answer alike.
struct UserDefaultsBackend {
    // Stores `value` under `key` as another program would, not through the port.
    std::function<void(const std::string& key, const platform::PropertyListObject& value)>
        storeFromOutside;
    // A port over the database as it is now.
    std::function<std::unique_ptr<platform::UserDefaults>()> open;
};

// What another program may have stored, read as Booleans and texts.
inline void expectUserDefaultsReadings(const UserDefaultsBackend& backend) {
    using Object = platform::PropertyListObject;
    struct Case {
        const char* name;
        Object stored;
        bool asBool;
        std::optional<std::string> asString;
    };
    const std::vector<Case> cases = {
        {"true", true, true, "1"},
        {"false", false, false, "0"},
        {"integer 0", 0, false, "0"},
        {"integer 7", 7, true, "7"},
        {"integer -2", -2, true, "-2"},
        {"real 0.5", 0.5, true, "0.5"},
        {"text YES", "YES", true, "YES"},
        {"text true", "true", true, "true"},
        {"text t", "t", true, "t"},
        {"text with blanks, sign and zeros", "  +007", true, "  +007"},
        {"text no", "no", false, "no"},
        {"text 0", "0", false, "0"},
        {"empty text", "", false, ""},
        {"array", Object::Array{true}, false, std::nullopt},
        {"dictionary", Object::Dictionary{}, false, std::nullopt},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        backend.storeFromOutside("k", testCase.stored);
        const auto defaults = backend.open();
        EXPECT_TRUE(defaults->hasObjectForKey("k"));
        EXPECT_EQ(defaults->boolForKey("k"), testCase.asBool);
        EXPECT_EQ(defaults->stringForKey("k"), testCase.asString);
    }
}

// What the agent writes reads back, through the same port and a new one: a stored false is
// told from an absent key, and a removed key is absent.
inline void expectUserDefaultsRoundTrip(const UserDefaultsBackend& backend) {
    {
        const auto defaults = backend.open();
        EXPECT_FALSE(defaults->hasObjectForKey("off"));
        EXPECT_FALSE(defaults->boolForKey("off"));
        defaults->setBool(false, "off");
        defaults->setBool(true, "on");
        defaults->setString("Ünïcode & <text>", "text");
        defaults->setBool(true, "gone");
        defaults->removeObjectForKey("gone");
        EXPECT_TRUE(defaults->hasObjectForKey("off"));
        EXPECT_FALSE(defaults->hasObjectForKey("gone"));
    }
    const auto reread = backend.open();
    EXPECT_TRUE(reread->hasObjectForKey("off"));
    EXPECT_FALSE(reread->boolForKey("off"));
    EXPECT_TRUE(reread->boolForKey("on"));
    EXPECT_EQ(reread->stringForKey("text"), "Ünïcode & <text>");
    EXPECT_FALSE(reread->hasObjectForKey("gone"));
    EXPECT_FALSE(reread->hasObjectForKey("never"));
    EXPECT_EQ(reread->stringForKey("never"), std::nullopt);
}

} // namespace halcyra::test
