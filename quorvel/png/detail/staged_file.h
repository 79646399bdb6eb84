#pragma once
// A file that appears at its destination only once it is complete and on the disk.
//
// It is written under a temporary name in the destination's folder (a hidden name, so that the
// program's own existence test never reports it). Commit flushes it, syncs it to the disk, moves
// it to the destination in one step and syncs the folder, so that after a crash the destination
// either holds the whole file or is as it was; unsynced, it leaves out both syncs. Until then the
// destination is untouched; a file that is never committed is removed again, so a failed write
// leaves the folder as it was.
// Temporary files of our naming left behind by a save that has certainly ended (its process gone
// from the same pid namespace of the same boot, or the file older than this boot) are removed
// when the process first makes a staged file in that folder; any other is left alone.

#include <cstdio>
#include <filesystem>

#include <quorvel/png/detail/png_handles.h>
#include <quorvel/png/modPNG.h>

namespace quorvel::modPNG::detail {

class StagedFile {
  public:
    // Creates the empty temporary file; stream() is null when it cannot be made, and the
    // calling thread's failure record says why. A folder that may be written but not read is
    // refused (FolderNotReadable) before anything is made in it, unless the file is not to be
    // synced.
    explicit StagedFile(std::filesystem::path destination,
                        Durability durability = Durability::Synced);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    [[nodiscard]] std::FILE* stream() const { return stream_.get(); }

    // Writes out, syncs (as the durability says) and moves the file into place. With
    // ExistingFile::Keep a file that has appeared at the destination meanwhile is never replaced:
    // the commit fails and that file keeps its bytes. False when any step fails, with the system's
    // reason recorded; the temporary file is then removed.
    [[nodiscard]] bool Commit(ExistingFile existing);

    // The temporary file's path while it exists, for tests of what lies in the folder.
    [[nodiscard]] const std::filesystem::path& temporary() const { return temporary_; }

  private:
    bool SyncFolder();
    void Discard();

    std::filesystem::path destination_;
    Durability durability_;
    // The destination's folder, open from the start so that a folder the save could not sync
    // at the end is refused before anything is written; -1 when it could not be opened or is not
    // to be synced.
    int folder_ = -1;
    std::filesystem::path temporary_;
    UniqueFile stream_;
};

}  // namespace quorvel::modPNG::detail
