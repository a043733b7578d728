/*
 * Builds small bundle trees in a temporary folder and checks how a bundle is found from an
 * executable, a path or a code address, and what it then reports. The fixture writes the files and
 * generates property lists with libplist, so both the XML and the binary form are real. The last
 * tests use the running test program itself, including a child process that asks for the main
 * bundle while it exits.
 */
#include "Platform/Posix/PosixBundle.h"
#include "Support/TemporaryFolder.h"

#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <gtest/gtest.h>
#include <plist/plist.h>

namespace halcyra::platform {
namespace {

namespace fs = std::filesystem;

class PosixBundleTest : public ::testing::Test {
protected:
    // Creates the missing parent folders first, so a test can name a deep path directly. The
    // default content gives an empty file, enough where only existence matters.
    fs::path make(const fs::path& relative, const std::string& contents = "") {
        const fs::path path = root_.path() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }

    fs::path folder(const fs::path& relative) {
        fs::create_directories(root_.path() / relative);
        return root_.path() / relative;
    }

    // A property list with one string, one bool and one integer entry.
    static std::string infoPlist(const std::string& identifier, bool binary,
                                 const std::string& executable = "") {
        // The dictionary takes ownership of the items put into it, so freeing it at the end frees
        // them all.
        plist_t dict = plist_new_dict();
        plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string(identifier.c_str()));
        plist_dict_set_item(dict, "LSUIElement", plist_new_bool(1));
        plist_dict_set_item(dict, "Build", plist_new_uint(42));
        // An array is a kind the bundle does not expose; a test below expects the key to be left
        // out.
        plist_dict_set_item(dict, "Nested", plist_new_array());
        if (!executable.empty()) {
            plist_dict_set_item(dict, "CFBundleExecutable", plist_new_string(executable.c_str()));
        }
        char* data = nullptr;
        uint32_t length = 0;
        if (binary) {
            plist_to_bin(dict, &data, &length);
        } else {
            plist_to_xml(dict, &data, &length);
        }
        // Copied by length, because a binary property list contains zero bytes. The copy must be
        // made before the buffer is freed.
        std::string bytes(data, length);
        free(data);
        plist_free(dict);
        return bytes;
    }

    test::TemporaryFolder root_{"PosixBundleTest"};
};

TEST_F(PosixBundleTest, MainBundleIsTheAppAroundTheExecutableElseItsFolder) {
    make("Halcyra.app/Contents/Info.plist", infoPlist("com.quorvel.Halcyra", false));
    make("Halcyra.app/Contents/MacOS/Halcyra");
    folder("Halcyra.app/Contents/Resources");
    make("bin/tool");
    make("Plain/Contents/MacOS/tool");
    make("Halcyra.app/Contents/Helpers/helper");

    struct Case {
        fs::path executable;
        fs::path bundle;
        fs::path resources;
    };
    // Each row gives an executable and the bundle and resource folder expected for it. Only the
    // layout X.app/Contents/MacOS/program leads to the app; otherwise the executable's own folder
    // serves as both.
    const Case cases[] = {
        {"Halcyra.app/Contents/MacOS/Halcyra", "Halcyra.app", "Halcyra.app/Contents/Resources"},
        {"Halcyra.app/Contents/MacOS/../MacOS/./Halcyra", "Halcyra.app",
         "Halcyra.app/Contents/Resources"},
        {"bin/tool", "bin", "bin"},
        // Contents/MacOS without an .app around it is just a folder.
        {"Plain/Contents/MacOS/tool", "Plain/Contents/MacOS", "Plain/Contents/MacOS"},
        // Inside an app, but not where its executable lives.
        {"Halcyra.app/Contents/Helpers/helper", "Halcyra.app/Contents/Helpers",
         "Halcyra.app/Contents/Helpers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable);
        const PosixBundle bundle = PosixBundle::forExecutable(root_.path() / c.executable);
        EXPECT_EQ(bundle.bundlePath(), root_.path() / c.bundle);
        EXPECT_EQ(bundle.resourcePath(), root_.path() / c.resources);
        ASSERT_TRUE(bundle.executablePath());
        // The reported path is normalised as text: "MacOS/../MacOS/./Halcyra" becomes
        // "MacOS/Halcyra".
        EXPECT_EQ(*bundle.executablePath(), (root_.path() / c.executable).lexically_normal());
    }
    EXPECT_EQ(PosixBundle::forExecutable(root_.path() / cases[0].executable).bundleIdentifier(),
              "com.quorvel.Halcyra");
    // There is no Info.plist in "bin", so there is no identifier either.
    EXPECT_EQ(PosixBundle::forExecutable(root_.path() / "bin/tool").bundleIdentifier(),
              std::nullopt);
}

TEST_F(PosixBundleTest, ReadsInfoPlistInXmlAndBinaryAndSurvivesAGarbledOne) {
    folder("Xml.app/Contents");
    make("Xml.app/Contents/Info.plist", infoPlist("com.example.xml", false, "Xml"));
    make("Xml.app/Contents/MacOS/Xml");
    // A flat bundle keeps Info.plist and its executable at the top level, without a Contents
    // folder. It is written in binary form to cover the second parser path.
    make("Flat.bundle/Info.plist", infoPlist("com.example.flat", true, "Flat"));
    make("Flat.bundle/Flat");
    // Cut off in the middle of a closing tag, so it cannot be parsed.
    make("Broken.bundle/Info.plist", "<?xml version=\"1.0\"?><plist><dict><key>a</ke");

    const auto xml = PosixBundle::withPath(root_.path() / "Xml.app");
    ASSERT_TRUE(xml);
    EXPECT_EQ(xml->bundleIdentifier(), "com.example.xml");
    EXPECT_EQ(xml->infoDictionary().at("LSUIElement"), PosixBundle::InfoValue(true));
    EXPECT_EQ(xml->infoDictionary().at("Build"), PosixBundle::InfoValue(std::int64_t{42}));
    // The unsupported array is skipped by itself; the entries around it are still read.
    EXPECT_EQ(xml->infoDictionary().count("Nested"), 0u);
    // The key exists but holds a bool, and it is not converted to text.
    EXPECT_EQ(xml->stringForInfoKey("LSUIElement"), std::nullopt);
    EXPECT_EQ(xml->executablePath(), root_.path() / "Xml.app/Contents/MacOS/Xml");
    // The Resources folder was never created here: the path follows from the layout, not from a
    // check that it exists.
    EXPECT_EQ(xml->resourcePath(), root_.path() / "Xml.app/Contents/Resources");

    const auto flat = PosixBundle::withPath(root_.path() / "Flat.bundle");
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->bundleIdentifier(), "com.example.flat");
    EXPECT_EQ(flat->executablePath(), root_.path() / "Flat.bundle/Flat");
    EXPECT_EQ(flat->resourcePath(), root_.path() / "Flat.bundle");

    make("Signed.bundle/Info.plist", "<?xml version=\"1.0\"?><plist><dict><key>Offset</key>"
                                     "<integer>-5</integer></dict></plist>");
    // Negative numbers keep their sign, although 42 above was stored through libplist's unsigned
    // call.
    EXPECT_EQ(PosixBundle::withPath(root_.path() / "Signed.bundle")->infoDictionary().at("Offset"),
              PosixBundle::InfoValue(std::int64_t{-5}));

    const auto broken = PosixBundle::withPath(root_.path() / "Broken.bundle");
    // An unreadable Info.plist does not stop the bundle from opening. It only leaves the
    // dictionary empty, and with it no executable name.
    ASSERT_TRUE(broken);
    EXPECT_TRUE(broken->infoDictionary().empty());
    EXPECT_EQ(broken->executablePath(), std::nullopt);
}

TEST_F(PosixBundleTest, OpensOnlyExistingFolders) {
    // A regular file with a bundle-like name, to show that the name alone is not enough.
    make("file.bundle");
    EXPECT_FALSE(PosixBundle::withPath(root_.path() / "missing.bundle"));
    EXPECT_FALSE(PosixBundle::withPath(root_.path() / "file.bundle"));
    EXPECT_FALSE(PosixBundle::withPath(""));
    // A folder without any Info.plist still opens as a bundle.
    const auto bundle = PosixBundle::withPath(folder("Some.bundle"));
    ASSERT_TRUE(bundle);
    // A named executable that is not there is no executable.
    make("Named.bundle/Info.plist", infoPlist("x", false, "Gone"));
    EXPECT_EQ(PosixBundle::withPath(root_.path() / "Named.bundle")->executablePath(), std::nullopt);
}

TEST_F(PosixBundleTest, SameBundleWhateverTheSpellingOfItsPath) {
    folder("A.bundle/sub");
    const auto plain = PosixBundle::withPath(root_.path() / "A.bundle");
    // The subfolder has to exist, so that the path with ".." also resolves on disk.
    const auto dotted = PosixBundle::withPath(root_.path() / "A.bundle/sub/..");
    const auto slashed = PosixBundle::withPath((root_.path() / "A.bundle").string() + "/");
    ASSERT_TRUE(plain && dotted && slashed);
    EXPECT_EQ(*plain, *dotted);
    EXPECT_EQ(*plain, *slashed);
    // As a filesystem path, "A.bundle/" has an extra empty last element and differs from
    // "A.bundle", so the stored path must have lost the slash.
    EXPECT_EQ(slashed->bundlePath(), root_.path() / "A.bundle");
    EXPECT_FALSE(*plain == *PosixBundle::withPath(root_.path() / "A.bundle/sub"));
}

TEST_F(PosixBundleTest, FindsResourcesByNameTypeAndSubfolder) {
    make("R.bundle/de.lproj/Localizable.strings", "x");
    make("R.bundle/Localizations/fr.lproj/Localizable.strings", "x");
    make("R.bundle/README");
    make("outside.strings", "x");
    // The file outside.strings lies beside the bundle and does exist, so the cases that reach for
    // it show a refusal and not just a missing file. An absolute subfolder matters because joining
    // it to a path with the / operator replaces the left side.
    const auto bundle = PosixBundle::withPath(root_.path() / "R.bundle");
    ASSERT_TRUE(bundle);

    struct Case {
        std::string name, type, subfolder;
        std::optional<fs::path> expected;
    };
    // The lookup goes to exactly the folder named. "fr.lproj" is not found from the top because it
    // lies under Localizations, and Localizable.strings is not found without its language folder.
    // An empty type adds no dot, as README shows; an empty name finds nothing, even with a type.
    const Case cases[] = {
        {"de", "lproj", "", root_.path() / "R.bundle/de.lproj"},
        {"Localizable", "strings", "de.lproj",
         root_.path() / "R.bundle/de.lproj/Localizable.strings"},
        {"Localizable", "strings", "Localizations/fr.lproj",
         root_.path() / "R.bundle/Localizations/fr.lproj/Localizable.strings"},
        {"README", "", "", root_.path() / "R.bundle/README"},
        {"fr", "lproj", "", std::nullopt},
        {"Localizable", "strings", "", std::nullopt},
        {"", "lproj", "", std::nullopt},
        {"../outside", "strings", "", std::nullopt},
        {"outside", "strings", "..", std::nullopt},
        {"outside", "strings", root_.path().string(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subfolder + "/" + c.name + "." + c.type);
        EXPECT_EQ(bundle->pathForResource(c.name, c.type, c.subfolder), c.expected);
    }
}

TEST_F(PosixBundleTest, MainBundleAndTheBundleOfLoadedCode) {
    const PosixBundle& main = PosixBundle::main();
    // On Linux this link names the running program, which gives an expected value that does not
    // come from the code under test.
    const fs::path executable = fs::read_symlink("/proc/self/exe");
    ASSERT_TRUE(main.executablePath());
    EXPECT_EQ(*main.executablePath(), executable);
    // Test programs do not sit in an app, so their folder is the bundle.
    EXPECT_EQ(main.bundlePath(), executable.parent_path());

    // Static, so that its address lies in the loaded program image; an ordinary local would be on
    // the stack, which belongs to no module.
    static const int localMarker = 0;
    const auto own = PosixBundle::containingAddress(&localMarker);
    ASSERT_TRUE(own);
    EXPECT_EQ(*own, main);

    // Not a C library function: clang's AddressSanitizer intercepts those inside the executable.
    const void* libraryFunction = dlsym(RTLD_DEFAULT, "plist_new_dict");
    // The symbol is looked up among the libraries already loaded; without it the next step would
    // only test the null case.
    ASSERT_NE(libraryFunction, nullptr);
    const auto library = PosixBundle::containingAddress(libraryFunction);
    ASSERT_TRUE(library);
    EXPECT_FALSE(*library == main);
    ASSERT_TRUE(library->executablePath());
    // A bare shared library has no bundle layout around it, so its folder is its bundle, just as
    // for a plain tool.
    EXPECT_EQ(library->bundlePath(), library->executablePath()->parent_path());

    EXPECT_FALSE(PosixBundle::containingAddress(nullptr));
}

// Worker threads may still look up texts while the process exits; the main bundle they
// search must outlive the destruction of static objects.
TEST(PosixBundleAtExit, MainBundleStaysUsableDuringStaticDestruction) {
    // This style starts the test program anew for the child instead of only forking. The main
    // bundle is then not already built by an earlier test, which the order of steps below depends
    // on.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Handlers registered before the bundle is first built run after static objects
            // built later are destroyed.
            std::atexit([] {
                // The handler reports through the exit code: 7 for the right folder and 1 for a
                // wrong one. A plain 0 would mean that it never got this far, and a crash would
                // not count as a normal exit. _Exit ends the process at once, without running
                // further handlers.
                const fs::path expected = fs::read_symlink("/proc/self/exe").parent_path();
                std::_Exit(PosixBundle::main().bundlePath() == expected ? 7 : 1);
            });
            (void)PosixBundle::main();
            std::exit(0);
        },
        ::testing::ExitedWithCode(7), "");
}

} // namespace
} // namespace halcyra::platform
