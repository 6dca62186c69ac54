// Faults that the sanitizer build must report and fail on: if one of these
// runs through, a sanitizer or the setting that makes its reports fatal is off.
#include <climits>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  volatile int big = INT_MAX;
  const char* fault = argc > 1 ? argv[1] : "";
  if (std::strcmp(fault, "heap-overflow") == 0) {
    volatile int index = 4;  // volatile: the compiler must not see the fault coming
    volatile char* p = new char[4];
    p[index] = 1;
    delete[] p;
  } else if (std::strcmp(fault, "signed-overflow") == 0) {
    int x = big;
    x += 1;
    std::printf("%d\n", x);
  } else if (std::strcmp(fault, "leak") == 0) {
    volatile int* p = new int[10];
    p[0] = 1;
    p = nullptr;
  }
  return 0;
}
