// Stands in for the archiver where a test needs it to fail: it reports an error, as the
// real one does, and ends with status 1 (the real one's "warnings"), whatever it is asked.
// With "output.txt" beside it, it prints that file instead and ends with status 2, as the
// real one does on a fatal error.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

int main(int, char** argv) {
  std::ifstream given(std::filesystem::path(argv[0]).parent_path() / "output.txt", std::ios::binary);
  if (given) {
    std::cout << given.rdbuf();
    return 2;
  }
  std::fputs("ERROR: made up for the test\n", stderr);
  return 1;
}
