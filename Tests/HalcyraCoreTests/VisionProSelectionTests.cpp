/*
 * Checks which device is picked from a list, with and without a keyword. Most expectations are
 * rows in a table holding the devices, the keyword and the index of the device that should win,
 * and one shared function runs the rows. The lists are arranged so that the right answer is often
 * not the first device, which exposes a rule applied in the wrong order. The last test calls the
 * selection directly to show that a blank keyword equals none.
 */
#include "HalcyraCore/SidecarDeviceSnapshot.h"

#include <cstddef>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace halcyra {
namespace {

// Given to a device whose flag is false, this model alone makes it a candidate. An upper-case
// spelling must count as well, as one of the cases below shows.
constexpr const char* realityModel = "RealityDevice14,1";

// With the defaults a device has neither flag nor model, so its name is all that can get it
// chosen.
SidecarDeviceSnapshot device(std::string name, bool isRealityDevice = false,
                             std::string model = "") {
    SidecarDeviceSnapshot snapshot;
    snapshot.name = std::move(name);
    // Reads the name back from the snapshot because the parameter has already been moved from. Ids
    // differ as long as the names in a list do.
    snapshot.id = "id-" + snapshot.name;
    snapshot.model = std::move(model);
    snapshot.isRealityDevice = isRealityDevice;
    return snapshot;
}

struct SelectionCase {
    const char* what;
    std::vector<SidecarDeviceSnapshot> devices;
    std::optional<std::string> keyword;
    // nullopt means that no device may be chosen.
    std::optional<std::size_t> expected; // index into devices
};

void expectSelection(const std::vector<SelectionCase>& cases) {
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<SidecarDeviceSnapshot> chosen =
            SidecarDeviceSnapshot::selectVisionPro(c.devices, c.keyword);
        if (!c.expected) {
            // The message is evaluated only when the assertion fails, and then a device was
            // chosen, so reading its name is valid.
            EXPECT_EQ(chosen, std::nullopt) << "chose " << chosen->name;
        } else {
            // Guards the dereference below. On failure it leaves this function, so the remaining
            // rows of the same table are not run.
            ASSERT_TRUE(chosen.has_value());
            EXPECT_EQ(*chosen, c.devices[*c.expected]) << "chose " << chosen->name;
        }
    }
}

// The flag outranks the model even against list order: with a model-only Lab at 0 and a flagged
// Desk at 1, the answer is 1. Names are consulted when neither sign is present, and then a device
// called Apple Vision Pro wins even with an iPad model. The full-width model text would turn into
// a matching one under compatibility composition, so expecting no choice pins down that this step
// is not applied to models.
TEST(VisionProSelection, WithoutKeywordTheFlagWinsThenTheModelThenAnExplicitName) {
    expectSelection({
        {"empty list", {}, std::nullopt, std::nullopt},
        {"two flagged devices: the first in list order",
         {device("Studio iPhone"), device("Desk", true), device("Lab", true)},
         std::nullopt,
         1},
        {"a later flagged candidate beats an earlier model-only one",
         {device("Lab", false, realityModel), device("Desk", true)},
         std::nullopt,
         1},
        {"model-only candidate, model lower-cased",
         {device("Apple Vision Pro"), device("Lab", false, "REALITYDEVICE14,1")},
         std::nullopt,
         1},
        {"a candidate is taken whatever its name",
         {device("Apple Vision Pro"), device("Kitchen iPad", true)},
         std::nullopt,
         1},
        {"the model is only lower-cased, not compatibility-composed",
         {device("Lab", false,
                 "\uFF32\uFF45\uFF41\uFF4C\uFF49\uFF54\uFF59\uFF24\uFF45\uFF56\uFF49\uFF43\uFF45")},
         std::nullopt,
         std::nullopt},
        {"no candidates: the explicit name",
         {device("Studio iPhone"), device("Apple Vision Pro", false, "iPad13,1")},
         std::nullopt,
         1},
        {"no candidates and no explicit name",
         {device("Office Headset"), device("Studio Display")},
         std::nullopt,
         std::nullopt},
        {"offered display and status play no part",
         {[] {
              // The helper leaves these two fields alone, so they are set here in place. The first
              // device gets the values that look worse and must still win by list order.
              SidecarDeviceSnapshot first = device("Work Vision Pro", true);
              first.offersAdditionalDisplay = false;
              first.status = 0;
              return first;
          }(),
          [] {
              SidecarDeviceSnapshot second = device("Home Vision Pro", true);
              second.offersAdditionalDisplay = true;
              second.status = 7;
              return second;
          }()},
         std::nullopt,
         0},
    });
}

// The keyword first filters the candidates, and among those left the flag again beats the model.
// If none is left, the names of all devices are searched, explicit ones before plain ones. A
// flagged Office iPad is therefore chosen, while an unflagged one is passed over for Office
// Headset. If the names fail too, nothing is chosen: "garage" does not fall back to the flagged
// device. Names and keywords are both normalized, so full-width OFFICE matches "  Office" followed
// by a zero-width space.
TEST(VisionProSelection, KeywordNarrowsCandidatesThenFallsBackToNames) {
    expectSelection({
        {"empty list", {}, "office", std::nullopt},
        {"a flagged candidate with the keyword beats an earlier model-only one",
         {device("Office A", false, realityModel), device("Office B", true)},
         "office",
         1},
        {"a model-only candidate with the keyword beats a flagged one without",
         {device("Work Vision Pro", true), device("Office Vision Pro", false, realityModel)},
         "office",
         1},
        {"candidates ignore the exclusion list",
         {device("Work Vision Pro", true), device("Office iPad", true)},
         "office",
         1},
        {"the candidate's name is normalized before the keyword test",
         {device("Work", true), device("\uFF2F\uFF26\uFF26\uFF29\uFF23\uFF25\u00A0Lab", true)},
         "  Office\u200B ",
         1},
        {"no candidate carries the keyword: an explicit name elsewhere",
         {device("Work Vision Pro", true), device("Office Vision Pro")},
         "office",
         1},
        {"no candidates: a non-Vision device is skipped",
         {device("Office iPad"), device("Office Headset")},
         "office",
         1},
        {"an explicit name beats an earlier plain one",
         {device("Office Headset"), device("Office Vision Pro")},
         "office",
         1},
        {"the first of two plain names",
         {device("Office Headset"), device("Office Goggles")},
         "Office",
         0},
        {"a keyword nobody carries chooses nothing, even with a flagged device",
         {device("Work Vision Pro", true), device("Apple Vision Pro")},
         "garage",
         std::nullopt},
    });
}

TEST(VisionProSelection, BlankKeywordBehavesLikeNoKeyword) {
    // Each device here would win under a different rule: Lab by its model, Desk by its flag and
    // the last by its name.
    const std::vector<SidecarDeviceSnapshot> withCandidates = {
        device("Lab", false, realityModel), device("Desk", true), device("Apple Vision Pro")};
    const std::vector<SidecarDeviceSnapshot> withoutCandidates = {
        device("Office Headset"), device("Studio iPhone"), device("Apple Vision Pro")};
    // The third keyword mixes white space with zero-width characters. Searched for literally it
    // would occur in none of these names and nothing would be chosen. The trace gives the size in
    // bytes because the keywords are invisible when printed.
    for (const std::optional<std::string>& keyword :
         std::vector<std::optional<std::string>>{"", " ", "\t\u200B\uFEFF\u3000\u2029"}) {
        SCOPED_TRACE("keyword of " + std::to_string(keyword->size()) + " bytes");
        EXPECT_EQ(SidecarDeviceSnapshot::selectVisionPro(withCandidates, keyword),
                  SidecarDeviceSnapshot::selectVisionPro(withCandidates, std::nullopt));
        EXPECT_EQ(SidecarDeviceSnapshot::selectVisionPro(withoutCandidates, keyword),
                  withoutCandidates[2]);
    }
    // Pins the answer itself, since the comparison in the loop would also pass if both calls were
    // wrong in the same way.
    EXPECT_EQ(SidecarDeviceSnapshot::selectVisionPro(withCandidates, std::nullopt),
              withCandidates[1]);
}

} // namespace
} // namespace halcyra
