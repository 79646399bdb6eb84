// The whole load under its memory limit, whatever the file holds beside its image: text chunks
// by the thousand, each inflating to megabytes, are read through and forgotten, and libpng's own
// allocations count against the limit. And a load never opens what is not a regular file.

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include <zlib.h>

#include <quorvel/dib/cDIBSection.h>
#include <quorvel/png/diagnostics.h>
#include <quorvel/png/modPNG.h>
#include "tests/support/open_events.h"
#include "tests/support/transfer_test_support.h"

namespace quorvel {

namespace {

using modPNG::FailureReason;
using pngtest::Bytes;
using pngtest::ChunkBytes;
using pngtest::Twips;

// 8 MiB of text deflated to a few kilobytes: the most libpng would inflate a chunk to.
const Bytes& PackedText() {
    static const Bytes packed = [] {
        const Bytes text(std::size_t{8} << 20, 'A');
        Bytes out(compressBound(text.size()));
        uLongf size = out.size();
        EXPECT_EQ(compress2(out.data(), &size, text.data(), text.size(), 9), Z_OK);
        out.resize(size);
        return out;
    }();
    return packed;
}

Bytes TextChunk(const std::string& type) {
    Bytes data{'C', 'o', 'm', 'm', 'e', 'n', 't', 0};
    if (type == "zTXt") {
        data.push_back(0);  // deflate
    } else {
        data.insert(data.end(), {1, 0, 0, 0});  // compressed, deflate, no language or keyword
    }
    data.insert(data.end(), PackedText().begin(), PackedText().end());
    return ChunkBytes(type, data);
}

// `valid` with `count` compressed text chunks of `type`, half before the image data and half
// after it.
Bytes TextBomb(const Bytes& valid, const std::string& type, int count) {
    const Bytes chunk = TextChunk(type);
    const std::size_t idat = pngtest::ChunkOffset(valid, "IDAT");
    const std::size_t iend = pngtest::ChunkOffset(valid, "IEND");
    Bytes file(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(idat));
    for (int i = 0; i < count / 2; ++i) {
        file.insert(file.end(), chunk.begin(), chunk.end());
    }
    file.insert(file.end(), valid.begin() + static_cast<std::ptrdiff_t>(idat),
                valid.begin() + static_cast<std::ptrdiff_t>(iend));
    for (int i = count / 2; i < count; ++i) {
        file.insert(file.end(), chunk.begin(), chunk.end());
    }
    file.insert(file.end(), valid.begin() + static_cast<std::ptrdiff_t>(iend), valid.end());
    return file;
}

std::vector<std::byte> AsBytes(const Bytes& bytes) {
    const auto* first = reinterpret_cast<const std::byte*>(bytes.data());
    return std::vector<std::byte>(first, first + bytes.size());
}

class LoadBudgetTest : public pngtest::PaintedPictureTest {
  protected:
    ~LoadBudgetTest() override { modPNG::SetLoadMemoryLimit(0); }
};

struct Bomb {
    const char* type;
    int chunks;
};

class TextBombTest : public LoadBudgetTest, public ::testing::WithParamInterface<Bomb> {};

// A 7.7 MB file of 990 such chunks once took gigabytes and minutes; each chunk is now read only
// for its CRC, so libpng holds no more than for the image alone.
TEST_P(TextBombTest, LoadsTheImageWithLibpngFarBelowTheLimit) {
    constexpr std::uint64_t kLimit = std::uint64_t{16} << 20;
    const Bytes bomb = TextBomb(pngtest::ValidFile(folder), GetParam().type, GetParam().chunks);
    ASSERT_GT(bomb.size(), std::size_t(GetParam().chunks) * 8000);
    pngtest::WriteBytes(folder / "example.png", bomb);
    modPNG::SetLoadMemoryLimit(kLimit);

    modPNG::ResetLibpngPeak();
    ASSERT_TRUE(modPNG::LoadPicturePNG(folder / "example.png", picture))
        << modPNG::LastFailure().text;
    EXPECT_EQ(pngtest::Pixels(picture), pngtest::Pattern(12, 10));
    EXPECT_LT(modPNG::GetLibpngMemory().peakBytes, 1 << 20) << "text was kept";

    cDIBSection section;
    modPNG::ResetLibpngPeak();
    ASSERT_TRUE(modPNG::LoadDIB(AsBytes(bomb), section)) << modPNG::LastFailure().text;
    EXPECT_EQ(section.Width(), 12);
    EXPECT_LT(modPNG::GetLibpngMemory().peakBytes, 1 << 20) << "text was kept";
}

INSTANTIATE_TEST_SUITE_P(Chunks, TextBombTest,
                         ::testing::Values(Bomb{"zTXt", 100}, Bomb{"zTXt", 990}, Bomb{"iTXt", 990}),
                         [](const auto& info) {
                             return std::string(info.param.type) +
                                    std::to_string(info.param.chunks);
                         });

// The header check counts libpng's decoded rows; libpng's working buffers and inflate state
// come on top of them. With the limit at exactly the header check's figure, the load passes
// that check and is then stopped by the budget inside the allocator, before the picture is
// touched.
TEST_F(LoadBudgetTest, WhatLibpngAllocatesCountsAgainstTheLimit) {
    ASSERT_TRUE(pngtest::WriteBlackGrey1(folder / "example.png", 1000, 1000));
    // 1000 x 1000: 3,008,000 bytes of libpng rows and table, 3 MB of section, 4 MB of image.
    modPNG::SetLoadMemoryLimit(10'008'000);
    EXPECT_FALSE(modPNG::LoadPicturePNG(folder / "example.png", picture));
    EXPECT_EQ(modPNG::LastFailure().reason, FailureReason::TooLarge) << modPNG::LastFailure().text;
    ExpectPictureUnchanged("over the budget");
    EXPECT_EQ(modPNG::GetLibpngMemory().liveBlocks, 0);

    // The section load decodes straight into the section: libpng gets only what is left
    // beside it and its row table.
    cDIBSection section;
    modPNG::SetLoadMemoryLimit(3'008'000 + 1000);
    EXPECT_FALSE(modPNG::LoadDIB(folder / "example.png", section));
    EXPECT_EQ(modPNG::LastFailure().reason, FailureReason::TooLarge) << modPNG::LastFailure().text;
    EXPECT_EQ(section.Width(), 0);

    modPNG::SetLoadMemoryLimit(10'008'000 + (1 << 20));
    EXPECT_TRUE(modPNG::LoadPicturePNG(folder / "example.png", picture))
        << modPNG::LastFailure().text;
    modPNG::SetLoadMemoryLimit(3'008'000 + (1 << 20));
    EXPECT_TRUE(modPNG::LoadDIB(folder / "example.png", section)) << modPNG::LastFailure().text;
}

// ---------------------------------------------------------------------------------------------
// Things that are not files are never opened

// Counts the opens of one path from now on, as the kernel reports them.
class OpenWatch {
  public:
    explicit OpenWatch(const std::filesystem::path& path)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          watch_(fd_ >= 0 ? ::inotify_add_watch(fd_, path.c_str(), IN_OPEN) : -1) {}
    ~OpenWatch() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    [[nodiscard]] bool ok() const { return watch_ >= 0; }
    [[nodiscard]] int Opens() const { return quorvel_test_support::TakeOpenEvents(fd_); }

  private:
    int fd_;
    int watch_;
};

// A FIFO's open would wait for a writer, a device's runs the driver's own code (/dev/ptmx makes
// a new terminal, though its opens are not reported to a watch: /dev/null stands in for it).
TEST_F(LoadBudgetTest, AFifoOrADeviceIsRefusedWithoutBeingOpened) {
    const auto fifo = folder / "example.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink(fifo, folder / "link.png");
    for (const std::filesystem::path& target :
         {fifo, folder / "link.png", std::filesystem::path("/dev/null")}) {
        const OpenWatch watch(std::filesystem::canonical(target));
        ASSERT_TRUE(watch.ok()) << target;
        cDIBSection section;
        EXPECT_FALSE(modPNG::LoadPicturePNG(target, picture)) << target;
        EXPECT_EQ(modPNG::LastFailure().reason, FailureReason::NotAFile) << target;
        EXPECT_FALSE(modPNG::LoadDIB(target, section)) << target;
        EXPECT_EQ(modPNG::LastFailure().reason, FailureReason::NotAFile) << target;
        EXPECT_EQ(watch.Opens(), 0) << target << " was opened";
        ExpectPictureUnchanged(target.string());

        // The watch does see an open when there is one.
        const int fd = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
        ASSERT_GE(fd, 0);
        ::close(fd);
        EXPECT_EQ(watch.Opens(), 1) << target;
    }
}

}  // namespace

}  // namespace quorvel
