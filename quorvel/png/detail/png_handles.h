#pragma once
// Scoped ownership of what a transfer holds for one call: a C stream, and libpng's write or read
// structures. Each is released on every path out of the transfer, by whichever scope exits.

#include <png.h>

#include <cstdio>
#include <memory>

#include <quorvel/png/detail/png_guard.h>
#include <quorvel/png/detail/png_memory.h>

namespace quorvel::modPNG::detail {

struct FileCloser {
    void operator()(std::FILE* stream) const { (void)std::fclose(stream); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// A write structure and its info structure, made with the version of the libpng in use, our
// silent handlers (keeping the error in context()) and our allocator. Either may be null when
// libpng could not make it.
class WriteStructures {
  public:
    WriteStructures()
        : png_(png_create_write_struct_2(PNG_LIBPNG_VER_STRING, &context_, quorvel_png_error,
                                         quorvel_png_warning, nullptr, quorvel_png_malloc,
                                         quorvel_png_free)),
          info_(png_ != nullptr ? png_create_info_struct(png_) : nullptr) {}
    ~WriteStructures() { reset(); }
    WriteStructures(const WriteStructures&) = delete;
    WriteStructures& operator=(const WriteStructures&) = delete;

    [[nodiscard]] bool ok() const { return png_ != nullptr && info_ != nullptr; }
    [[nodiscard]] png_structp png() const { return png_; }
    [[nodiscard]] png_infop info() const { return info_; }
    [[nodiscard]] const quorvel_png_context& context() const { return context_; }
    // Destroys both structures together; later calls do nothing.
    void reset() {
        if (png_ != nullptr) {
            png_destroy_write_struct(&png_, &info_);
        }
    }

  private:
    quorvel_png_context context_{};  // before the structures, which hold its address
    png_structp png_;
    png_infop info_;
};

// A read structure with its info and end-info structures, made as the write side's are. Both
// info structures are made before either is looked at.
class ReadStructures {
  public:
    ReadStructures()
        : png_(png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &context_, quorvel_png_error,
                                        quorvel_png_warning, nullptr, quorvel_png_malloc,
                                        quorvel_png_free)),
          info_(png_ != nullptr ? png_create_info_struct(png_) : nullptr),
          endInfo_(png_ != nullptr ? png_create_info_struct(png_) : nullptr) {}
    ~ReadStructures() { reset(); }
    ReadStructures(const ReadStructures&) = delete;
    ReadStructures& operator=(const ReadStructures&) = delete;

    [[nodiscard]] bool ok() const {
        return png_ != nullptr && info_ != nullptr && endInfo_ != nullptr;
    }
    [[nodiscard]] png_structp png() const { return png_; }
    [[nodiscard]] png_infop info() const { return info_; }
    [[nodiscard]] const quorvel_png_context& context() const { return context_; }
    // Destroys the three structures, and the decoded rows with them; later calls do nothing.
    void reset() {
        if (png_ != nullptr) {
            png_destroy_read_struct(&png_, &info_, &endInfo_);
        }
    }

  private:
    quorvel_png_context context_{};  // before the structures, which hold its address
    png_structp png_;
    png_infop info_;
    png_infop endInfo_;
};

}  // namespace quorvel::modPNG::detail
