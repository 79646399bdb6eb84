/*
 * Keeps one process-wide hook, empty until a scope object installs one; each scope object holds
 * the hook it replaced and puts it back, so scopes can nest.
 */
#include <utility>

#include <quorvel/png/detail/commit_hook.h>
#include <quorvel/png/testing.h>

namespace quorvel::modPNG {
namespace {

testing::BeforeCommitHook& CurrentHook() {
    static testing::BeforeCommitHook hook;
    return hook;
}

}  // namespace

namespace detail {

void RunBeforeCommitHook(const std::filesystem::path& destination) {
    if (const auto& hook = CurrentHook()) {
        hook(destination);
    }
}

}  // namespace detail

namespace testing {

ScopedBeforeCommitHook::ScopedBeforeCommitHook(BeforeCommitHook hook)
    : previous_(std::exchange(CurrentHook(), std::move(hook))) {}

// Nested scopes must end in reverse order, or a hook whose own scope is over would be reinstated.
ScopedBeforeCommitHook::~ScopedBeforeCommitHook() {
    CurrentHook() = std::move(previous_);
}

}  // namespace testing
}  // namespace quorvel::modPNG
