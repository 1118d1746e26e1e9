// The command line as the program's own text: UTF-8 on every system.
#pragma once

#include <string>
#include <vector>

namespace plorix {

// The arguments, the program's name first. POSIX gives them as `argv`
// holds them (names there are bytes, UTF-8 by convention); Windows reads
// its wide command line (GetCommandLineW), so that an argument the ANSI
// code page cannot spell arrives whole.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// `text` written so that this system's usual command line passes it on as
// one argument: in single quotes for a POSIX shell (a quote inside as '\''),
// in double quotes on Windows. For the commands plorix suggests to a person.
std::string QuotedArgument(const std::string& text);

// CommandLineArguments in the shape of main's parameters, alive as long as
// this object is.
class ProgramArguments {
 public:
  ProgramArguments(int argc, char** argv) : texts_(CommandLineArguments(argc, argv)) {
    for (std::string& text : texts_) pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
  }
  ProgramArguments(const ProgramArguments&) = delete;
  ProgramArguments& operator=(const ProgramArguments&) = delete;

  int Count() const noexcept { return static_cast<int>(texts_.size()); }
  char** Values() noexcept { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

}  // namespace plorix
