// Holds a slot in the launch list: sleeps for ever and never reports its start-up.
#include <unistd.h>

int main() {
  for (;;) sleep(1);
}
