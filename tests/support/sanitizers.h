#pragma once
// Which sanitizer a test is built under, for the suites that scale their work down under one or
// skip what it cannot run (fork-heavy children, address-space limits). g++ says so through
// __SANITIZE_*__, clang through __has_feature.
//   QUORVEL_TEST_UNDER_ASAN       AddressSanitizer
//   QUORVEL_TEST_UNDER_TSAN       ThreadSanitizer
//   QUORVEL_TEST_UNDER_SANITIZER  AddressSanitizer or ThreadSanitizer

#if defined(__SANITIZE_ADDRESS__)
#define QUORVEL_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVEL_TEST_UNDER_ASAN 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define QUORVEL_TEST_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUORVEL_TEST_UNDER_TSAN 1
#endif
#endif

#if defined(QUORVEL_TEST_UNDER_ASAN) || defined(QUORVEL_TEST_UNDER_TSAN)
#define QUORVEL_TEST_UNDER_SANITIZER 1
#endif
