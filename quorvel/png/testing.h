#pragma once
// For tests only, not installed: act at the last moment of a save, after its temporary file is
// complete and before it is moved to its name, as another program racing the save would.

#include <filesystem>
#include <functional>

namespace quorvel::modPNG::testing {

using BeforeCommitHook = std::function<void(const std::filesystem::path& destination)>;

// Installs `hook` for its lifetime (and puts the previous one back afterwards). Install it
// before the saves it is meant for start, on the thread that runs them.
class ScopedBeforeCommitHook {
  public:
    explicit ScopedBeforeCommitHook(BeforeCommitHook hook);
    ~ScopedBeforeCommitHook();
    ScopedBeforeCommitHook(const ScopedBeforeCommitHook&) = delete;
    ScopedBeforeCommitHook& operator=(const ScopedBeforeCommitHook&) = delete;

  private:
    BeforeCommitHook previous_;
};

}  // namespace quorvel::modPNG::testing
