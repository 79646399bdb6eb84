// The version a program is compiled against and the one the library reports agree with each
// other and with the project's own, and the string is the three numbers it claims to be.

#include <gtest/gtest.h>

#include <string>

#include <quorvel/version.h>

namespace {

TEST(Version, TheLibraryReportsTheVersionItWasBuiltAs) {
    const quorvel::VersionNumber version = quorvel::Version();
    EXPECT_EQ(version.major_version, QUORVEL_VERSION_MAJOR);
    EXPECT_EQ(version.minor_version, QUORVEL_VERSION_MINOR);
    EXPECT_EQ(version.patch_version, QUORVEL_VERSION_PATCH);
    ASSERT_NE(version.text, nullptr);
    EXPECT_STREQ(version.text, QUORVEL_VERSION_STRING);
    // What the build was configured as, so the header cannot drift from the project.
    EXPECT_STREQ(version.text, QUORVEL_PROJECT_VERSION);
}

TEST(Version, TheStringIsTheThreeNumbersJoinedByDots) {
    const std::string expected = std::to_string(QUORVEL_VERSION_MAJOR) + "." +
                                 std::to_string(QUORVEL_VERSION_MINOR) + "." +
                                 std::to_string(QUORVEL_VERSION_PATCH);
    EXPECT_EQ(std::string(QUORVEL_VERSION_STRING), expected);
}

}  // namespace
