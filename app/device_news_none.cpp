// The compo players tell nothing of the device after the start (their
// output does not watch it: output/tiny/device_watch_none.cpp).
#include "app/device_news.h"

void deviceNewsTell(const char*, DeviceNewsTold*) {}
void deviceNewsTellDropouts(const char*) {}
