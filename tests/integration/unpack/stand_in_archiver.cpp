// Stands in for the archiver where a test needs it to fail: it reports an error, as the
// real one does, and ends with status 1 (the real one's "warnings"), whatever it is asked.
#include <cstdio>

int main() {
  std::fputs("ERROR: made up for the test\n", stderr);
  return 1;
}
