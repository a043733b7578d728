#include "HalcyraCore/L10n.h"
#include "MacPlatform/MacMainBundle.h"
#include "MacPlatform/MacPreferredLanguages.h"
#include "MacPlatform/MacPropertyListSerialization.h"
#include "MacPlatformTests/Support/FoundationForTests.h"
#include "Support/PropertyListSerializationContract.h"
#include "Support/TemporaryFolder.h"

#import <Foundation/Foundation.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define HALCYRA_HAS_LSAN 1
#endif
#endif

namespace halcyra::platform {
namespace {

namespace fs = std::filesystem;

class FoundationPorts : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::prepareFoundationForTests();
        // The first use of these classes makes singletons the leak checker cannot follow.
        static std::once_flag once;
        std::call_once(once, [] {
#ifdef HALCYRA_HAS_LSAN
            __lsan_disable();
#endif
            @autoreleasepool {
                [NSBundle mainBundle];
                [NSLocale preferredLanguages];
                [NSPropertyListSerialization class];
            }
#ifdef HALCYRA_HAS_LSAN
            __lsan_enable();
#endif
        });
    }

    static void write(const fs::path& path, const std::string& contents) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
    }
};

TEST_F(FoundationPorts, PropertyListsKeepTheContractOfEveryBackend) {
#ifdef GNUSTEP
    // GNUstep writes such characters into XML as \U escapes and reads them back broken.
    const bool xmlKeepsEveryCharacter = false;
#else
    const bool xmlKeepsEveryCharacter = true;
#endif
    test::expectPropertyListSerializationContract(MacPropertyListSerialization(),
                                                  xmlKeepsEveryCharacter);
}

// Foundation's list, whatever its source: the system's settings on a Mac, the environment at
// first use in GNUstep.
TEST_F(FoundationPorts, PreferredLanguagesAreFoundationsInItsOrder) {
    std::vector<std::string> foundations;
    @autoreleasepool {
        for (NSString* language in [NSLocale preferredLanguages]) {
            foundations.emplace_back([language UTF8String]);
        }
    }
    const auto languages = MacPreferredLanguages().preferredLanguages();
    EXPECT_FALSE(languages.empty());
    EXPECT_EQ(languages, foundations);
}

TEST_F(FoundationPorts, BundlesOpenedAtAFolderAnswerFromTheirLayout) {
    test::TemporaryFolder root("FoundationBundles");
    const std::string info = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>com.example.tool</string>
<key>CFBundleShortVersionString</key><string>1.2</string><key>Build</key><integer>3</integer>
</dict></plist>)";
    const MacMainBundle main;

    // A flat bundle, as the resource bundle of the core is laid out.
    const fs::path flat = root.path() / "Flat.bundle";
    write(flat / "Info.plist", info);
    write(flat / "de.lproj/Localizable.strings", "\"a\" = \"b\";");
    const auto opened = main.bundleWithPath(flat.string());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->bundlePath(), flat.string());
    EXPECT_EQ(opened->bundleIdentifier(), "com.example.tool");
    EXPECT_EQ(opened->objectForInfoDictionaryKey("CFBundleShortVersionString"), "1.2");
    // Not a text: nothing.
    EXPECT_EQ(opened->objectForInfoDictionaryKey("Build"), std::nullopt);
    EXPECT_EQ(opened->objectForInfoDictionaryKey("Missing"), std::nullopt);
    EXPECT_EQ(opened->pathForResource("de", "lproj", ""), (flat / "de.lproj").string());
    EXPECT_EQ(opened->pathForResource("Localizable", "strings", "de.lproj"),
              (flat / "de.lproj/Localizable.strings").string());
    EXPECT_EQ(opened->pathForResource("fr", "lproj", ""), std::nullopt);
    EXPECT_EQ(opened->executablePath(), std::nullopt);
    EXPECT_EQ(main.bundleWithPath((root.path() / "missing").string()), nullptr);

#ifndef GNUSTEP
    // GNUstep knows only its own layout (X.app/Resources); Apple's is checked on a Mac.
    const fs::path app = root.path() / "Tool.app";
    write(app / "Contents/Info.plist", info);
    write(app / "Contents/Resources/Halcyra_HalcyraCore.bundle/de.lproj/Localizable.strings", "");
    const auto application = main.bundleWithPath(app.string());
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(application->resourcePath(), (app / "Contents/Resources").string());
    EXPECT_EQ(application->bundleIdentifier(), "com.example.tool");
    EXPECT_EQ(application->pathForResource("Halcyra_HalcyraCore", "bundle", ""),
              (app / "Contents/Resources/Halcyra_HalcyraCore.bundle").string());
    EXPECT_EQ(opened->resourcePath(), flat.string());
#endif
}

TEST_F(FoundationPorts, TheMainBundleHoldsThisProgramAndItsCode) {
    const MacMainBundle main;
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    ASSERT_FALSE(error);
    ASSERT_TRUE(main.executablePath().has_value());
    EXPECT_TRUE(fs::equivalent(*main.executablePath(), self));
    static const int marker = 0;
    const auto own = main.bundleContainingAddress(&marker);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->bundlePath(), main.bundlePath());
}

// The core's search over Foundation's bundles finds the tables shipped beside this program.
TEST_F(FoundationPorts, TextsAreFoundThroughFoundationsBundles) {
    const MacMainBundle main;
    const MacPreferredLanguages languages{};
    const MacPropertyListSerialization propertyLists{};
    L10n::configure(languages, main, propertyLists);
    L10n::clearCacheForTesting();
    L10n::setOverrideLanguage("de");
    const std::string german = L10n::t("menu.quit");
    L10n::setOverrideLanguage("xx");
    const std::string english = L10n::t("menu.quit");
    L10n::setOverrideLanguage(std::nullopt);
    L10n::clearConfigurationForTesting();
    L10n::clearCacheForTesting();
    EXPECT_EQ(german, "Halcyra beenden");
    EXPECT_EQ(english, "Quit Halcyra");
}

} // namespace
} // namespace halcyra::platform
