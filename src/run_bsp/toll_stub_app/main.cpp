// Stands in for a function this device does not have: reports its start-up, then leaves.
#include <cstdio>

#include "app/app.h"

int main() {
  printf("app compile time: %s %s.\n", __DATE__, __TIME__);
  app::App::AppRunFinish();
  printf("this device is not support etc , so exit.\n");
  return 0;
}
