#pragma once
// A file that appears at its destination only once it is complete.
//
// It is written under a temporary name in the destination's folder (a hidden name, so that the
// program's own existence test never reports it), and Commit moves it over the destination in
// one rename, replacing a file of that name as opening it for writing would have. Until then
// the destination is untouched; a file that is never committed is removed again, so a failed
// write leaves the folder as it was.

#include <cstdio>
#include <filesystem>

#include "png/detail/png_handles.h"

namespace modPNG::detail {

class StagedFile {
  public:
    // Creates the empty temporary file; stream() is null when it cannot be made.
    explicit StagedFile(std::filesystem::path destination);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    [[nodiscard]] std::FILE* stream() const { return stream_.get(); }

    // Closes the stream (writing out what it buffers) and moves the file into place. False when
    // either fails; the temporary file is then removed.
    [[nodiscard]] bool Commit();

  private:
    void Discard();

    std::filesystem::path destination_;
    std::filesystem::path temporary_;
    UniqueFile stream_;
};

}  // namespace modPNG::detail
