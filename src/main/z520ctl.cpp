// z520ctl: the command-line front end for engineers and scripts. Its commands live in src/cli,
// one file per group.
#include <string_view>
#include <vector>

#include "cli/CliProgram.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  return RunZ520ctl(args);
}
