#pragma once
// A Qt application of a test suite's own, made in SetUpTestSuite and destroyed in
// TearDownTestSuite. Qt keeps referring to the argument count and vector it was given for as
// long as the application lives, so they live in the same object.

#include <array>
#include <string>
#include <utility>

namespace quorvel {

namespace windowtest {

// `Application` is QApplication, or QGuiApplication for a suite without widgets.
template <typename Application>
class SuiteApplication {
  public:
    // `name` is the program name Qt sees (argv[0]).
    explicit SuiteApplication(std::string name)
        : name_(std::move(name)), argv_{name_.data(), nullptr}, application_(argc_, argv_.data()) {}
    SuiteApplication(const SuiteApplication&) = delete;
    SuiteApplication& operator=(const SuiteApplication&) = delete;

  private:
    std::string name_;
    int argc_ = 1;
    std::array<char*, 2> argv_;
    Application application_;
};

}  // namespace windowtest

}  // namespace quorvel
