// The inputs that once made section_calls_fuzzer report a finding, run again through the same
// program of calls and checks. Each runs in a child process, where a broken check (or, in a
// sanitizer build, a memory fault) ends the child with a report instead of a clean exit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quorvel {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::filesystem::path Folder() {
    return std::filesystem::path(QUORVEL_TEST_DATA_DIR) / "crashers" / "section_calls";
}

std::vector<std::string> Inputs() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class SectionCallsReplayTest : public ::testing::TestWithParam<std::string> {};

TEST_P(SectionCallsReplayTest, RunsCleanThroughEveryCheck) {
    std::ifstream file(Folder() / GetParam(), std::ios::binary);
    ASSERT_TRUE(file) << GetParam();
    const std::vector<std::uint8_t> program{std::istreambuf_iterator<char>(file), {}};
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            LLVMFuzzerTestOneInput(program.data(), program.size());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Crashers, SectionCallsReplayTest, ::testing::ValuesIn(Inputs()),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace

}  // namespace quorvel
