// The temporary files that saves killed half-way leave behind: a save removes those whose save
// has certainly ended, and no other. A pid means something only inside its pid namespace and on
// its machine's current boot, so a temporary records both beside the pid; the tests with a real
// second namespace run a save under `unshare --pid`.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/png/modPNG.h>
#include <quorvel/png/testing.h>
#include "tests/support/transfer_test_support.h"

namespace quorvel {

namespace {

using pngtest::ScratchFolder;
using pngtest::Twips;

// The folder a save run by RunSaveInANewPidNamespace writes into, and whether that save is to
// die just before its file would take its name.
constexpr const char* kSaveIntoVariable = "QUORVEL_TEST_SAVE_INTO";
constexpr const char* kDieVariable = "QUORVEL_TEST_SAVE_DIES";

std::string FirstLine(const char* path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// This process's pid namespace and boot, as a temporary name records them.
std::string OwnPidNamespace() {
    char link[64] = {};
    const ssize_t length = ::readlink("/proc/self/ns/pid", link, sizeof link - 1);
    const std::string text(link, length > 0 ? static_cast<std::size_t>(length) : 0);
    const auto open = text.find('[');
    return open == std::string::npos ? "" : text.substr(open + 1, text.find(']') - open - 1);
}

std::string OwnBootId() {
    std::string id = FirstLine("/proc/sys/kernel/random/boot_id");
    id.erase(std::remove(id.begin(), id.end(), '-'), id.end());
    return id;
}

// A process id that belonged to a process which has ended.
pid_t EndedProcess() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

std::string Temporary(const std::string& destination, pid_t pid, const std::string& pidNamespace,
                      const std::string& boot) {
    return "." + destination + "." + std::to_string(pid) + "-7-" + pidNamespace + "-" + boot +
           ".part";
}

std::string OldTemporary(const std::string& destination, pid_t pid) {
    return "." + destination + "." + std::to_string(pid) + "-3.part";
}

// Sets the file's times to a day before this boot began.
void DateBeforeThisBoot(const std::filesystem::path& file) {
    timespec sinceBoot{};
    ASSERT_EQ(::clock_gettime(CLOCK_BOOTTIME, &sinceBoot), 0);
    const time_t before = ::time(nullptr) - sinceBoot.tv_sec - 24 * 60 * 60;
    const timespec times[2] = {{before, 0}, {before, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

class StaleTemporaries : public pngtest::PaintedPictureTest {
  protected:
    void SetUp() override {
        PaintedPictureTest::SetUp();
        if (ownNamespace.empty() || ownBoot.size() != 32) {
            GTEST_SKIP() << "no /proc/self/ns/pid or boot id to name temporaries by";
        }
    }

    const std::string ownNamespace = OwnPidNamespace();
    const std::string ownBoot = OwnBootId();
};

TEST_F(StaleTemporaries, OnlyThoseWhoseSaveCertainlyEndedAreRemoved) {
    const pid_t dead = EndedProcess();
    const std::string otherBoot(32, 'a');
    const std::string otherNamespace = ownNamespace == "4026531836" ? "4026532999" : "4026531836";
    const struct {
        std::string name;
        bool beforeThisBoot;
        bool removed;
        const char* why;
    } cases[] = {
        {Temporary("output.png", dead, ownNamespace, ownBoot), false, true,
         "its process is gone from this namespace and boot"},
        {Temporary("output.png", 1, ownNamespace, ownBoot), false, false,
         "its process is alive (process 1 always is)"},
        {Temporary("output.png", dead, otherNamespace, ownBoot), false, false,
         "a pid of another namespace may be alive there, unseen"},
        {Temporary("output.png", dead, ownNamespace, otherBoot), false, false,
         "recent, of another boot id: another machine may share the folder"},
        {Temporary("output.png", 1, otherNamespace, otherBoot), true, true,
         "changed before this boot began"},
        {OldTemporary("output.png", dead), false, false,
         "named before namespaces were recorded: its namespace is unknown"},
        {OldTemporary("output.png", 1), true, true,
         "named the old way, and changed before this boot began"},
        {Temporary("input.png", dead, ownNamespace, ownBoot), false, true,
         "another destination's, its process gone all the same"},
        {OldTemporary("input.png", 1), true, false,
         "named the old way for another destination: that form is ours only beside our name"},
        {".output.png.12x-1.part", true, false, "not a name of ours"},
        {".output.png." + std::to_string(dead) + "-1-" + ownNamespace + ".part", true, false,
         "three fields: not a name of ours"},
    };
    std::vector<std::string> kept{"output.png"};
    for (const auto& c : cases) {
        std::ofstream(folder / c.name) << "half";
        if (c.beforeThisBoot) {
            DateBeforeThisBoot(folder / c.name);
        }
        if (!c.removed) {
            kept.push_back(c.name);
        }
    }
    // A folder of such a name is never one of ours.
    const std::string folderNamed = Temporary("output.png", dead, ownNamespace, ownBoot + "0");
    std::filesystem::create_directory(folder / folderNamed);
    kept.push_back(folderNamed);

    ASSERT_TRUE(modPNG::SavePicturePNG(picture, folder / "output.png"));
    const std::vector<std::string> names = folder.Names();
    for (const auto& c : cases) {
        EXPECT_EQ(std::count(names.begin(), names.end(), c.name), c.removed ? 0 : 1)
            << c.name << ": " << (c.removed ? "stays" : "is removed") << " although " << c.why;
    }
    EXPECT_EQ(names, Sorted(kept));
}

// The folder is read at the process's first save into it, not at every save: a batch job's
// saves into a folder of many files would otherwise each read all of it. A temporary abandoned
// after that first save stays until a later process saves there.
TEST_F(StaleTemporaries, AFolderIsClearedAtTheFirstSaveIntoItAndNotReadAgain) {
    const std::string early = Temporary("a.png", EndedProcess(), ownNamespace, ownBoot);
    std::ofstream(folder / early) << "half";
    ASSERT_TRUE(modPNG::SavePicturePNG(picture, folder / "output.png"));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"output.png"});

    const std::string late = Temporary("b.png", EndedProcess(), ownNamespace, ownBoot);
    std::ofstream(folder / late) << "half";
    cDIBSection section;
    ASSERT_TRUE(section.Create(2, 2));
    ASSERT_TRUE(modPNG::SaveDIB(section, folder / "second.png"));
    ASSERT_TRUE(modPNG::SaveDIB(section, folder / "third.png", modPNG::ExistingFile::Replace,
                                modPNG::Durability::Unsynced));
    EXPECT_EQ(folder.Names(), Sorted({late, "output.png", "second.png", "third.png"}));

    // Another folder is another first visit.
    const std::filesystem::path other = folder / "other";
    std::filesystem::create_directory(other);
    std::ofstream(other / early) << "half";
    ASSERT_TRUE(modPNG::SaveDIB(section, other / "x.png"));
    EXPECT_FALSE(std::filesystem::exists(other / early));
}

// A save's own temporary carries this process's namespace and boot, and nothing else is left.
TEST_F(StaleTemporaries, ASaveNamesItsTemporaryByItsPidNamespaceAndBoot) {
    std::vector<std::string> seen;
    const modPNG::testing::ScopedBeforeCommitHook look(
        [&](const std::filesystem::path&) { seen = folder.Names(); });
    ASSERT_TRUE(modPNG::SavePicturePNG(picture, folder / "output.png"));
    ASSERT_EQ(seen.size(), 1u);
    const std::string prefix = ".output.png." + std::to_string(::getpid()) + "-";
    const std::string suffix = "-" + ownNamespace + "-" + ownBoot + ".part";
    EXPECT_EQ(seen[0].rfind(prefix, 0), 0u) << seen[0];
    EXPECT_TRUE(seen[0].size() > prefix.size() + suffix.size() &&
                seen[0].compare(seen[0].size() - suffix.size(), suffix.size(), suffix) == 0)
        << seen[0];
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"output.png"});
}

// Runs this test program's save helper in a new pid namespace, saving into `into`. False when
// no new namespace can be made here (neither as root nor through a user namespace).
bool RunSaveInANewPidNamespace(const std::filesystem::path& into, bool dies) {
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
        return false;
    }
    const std::filesystem::path ran = into / "ran";
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv(kSaveIntoVariable, into.c_str(), 1);
        if (dies) {
            ::setenv(kDieVariable, "1", 1);
        }
        const char* filter =
            "--gtest_filter=StaleTemporariesHelper.DISABLED_SaveInAnotherPidNamespace";
        if (::geteuid() == 0) {
            ::execlp("unshare", "unshare", "--pid", "--fork", self,
                     "--gtest_also_run_disabled_tests", filter, static_cast<char*>(nullptr));
        } else {
            ::execlp("unshare", "unshare", "--user", "--map-root-user", "--pid", "--fork", self,
                     "--gtest_also_run_disabled_tests", filter, static_cast<char*>(nullptr));
        }
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const bool wasRun = std::filesystem::exists(ran);
    std::filesystem::remove(ran);
    return wasRun;
}

// The scene of the issue: a save in a container must not take the temporary of a save that
// runs on the host, whose pid it cannot see.
TEST_F(StaleTemporaries, ASaveInAnotherPidNamespaceLeavesARunningSavesTemporaryAlone) {
    // This process is alive: its temporary is that of a save in progress.
    const std::string running = Temporary("output.png", ::getpid(), ownNamespace, ownBoot);
    std::ofstream(folder / running) << "half";
    if (!RunSaveInANewPidNamespace(folder.path(), false)) {
        GTEST_SKIP() << "no new pid namespace can be made here (unshare --pid)";
    }
    EXPECT_EQ(folder.Names(), Sorted({running, "output.png"}));
}

// And the other way round: the temporary of a save killed inside a namespace records that
// namespace, and a save outside leaves it alone, since its pid says nothing here.
TEST_F(StaleTemporaries, ATemporaryLeftInAnotherPidNamespaceIsLeftAloneHere) {
    if (!RunSaveInANewPidNamespace(folder.path(), true)) {
        GTEST_SKIP() << "no new pid namespace can be made here (unshare --pid)";
    }
    const std::vector<std::string> left = folder.Names();
    ASSERT_EQ(left.size(), 1u) << "the killed save's temporary";
    EXPECT_EQ(left[0].find("-" + ownNamespace + "-"), std::string::npos)
        << left[0] << " names this namespace";
    EXPECT_EQ(left[0].rfind(".output.png.1-", 0), 0u) << left[0] << ": pid 1 of its namespace";

    ASSERT_TRUE(modPNG::SavePicturePNG(picture, folder / "output.png"));
    EXPECT_EQ(folder.Names(), Sorted({left[0], "output.png"}));
}

// Run only by the tests above, inside a new pid namespace.
TEST(StaleTemporariesHelper, DISABLED_SaveInAnotherPidNamespace) {
    const char* into = std::getenv(kSaveIntoVariable);
    ASSERT_NE(into, nullptr);
    std::ofstream(std::filesystem::path(into) / "ran") << "";
    platform::surface::PictureSurface picture{Twips(9), Twips(7)};
    const bool dies = std::getenv(kDieVariable) != nullptr;
    const modPNG::testing::ScopedBeforeCommitHook die([dies](const std::filesystem::path&) {
        if (dies) {
            ::_exit(0);  // killed half-way: the temporary stays
        }
    });
    EXPECT_TRUE(modPNG::SavePicturePNG(picture, std::filesystem::path(into) / "output.png"));
}

}  // namespace

}  // namespace quorvel
