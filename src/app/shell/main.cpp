// The process entry on Linux: the command line is the program's arguments joined by blanks,
// as Windows hands it to WinMain (without the program name).
#include <string>

#include "app/shell/app_main.h"

int main(int argc, char** argv) {
  std::string cmd;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) cmd += ' ';
    cmd += argv[i];
  }
  return WinMain(nullptr, nullptr, cmd.data(), 1);
}
