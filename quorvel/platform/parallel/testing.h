#pragma once
// For tests only, not installed: a system that starts no more threads, or only a few.

namespace quorvel::platform::parallel::testing {

// While it lives, at most `allowed` more helper threads start (negative: no limit), as if the
// system refused the rest; the idle helpers are stopped first and again at the end, so that
// calls start from none.
class ScopedThreadStarts {
  public:
    explicit ScopedThreadStarts(int allowed);
    ~ScopedThreadStarts();
    ScopedThreadStarts(const ScopedThreadStarts&) = delete;
    ScopedThreadStarts& operator=(const ScopedThreadStarts&) = delete;

  private:
    int previous_;
};

// How many helper threads the process has now.
[[nodiscard]] int HelperThreads();

}  // namespace quorvel::platform::parallel::testing
