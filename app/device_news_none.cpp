// The compo players tell nothing of the device after the start (their
// output does not watch it: output/device_watch_none.cpp).
#include "app/device_news.h"

bool deviceNewsWaiting(const Engine*, const DeviceNewsTold*) { return false; }
void deviceNewsTell(const char*, const Engine*, DeviceNewsTold*) {}
void deviceNewsTellDropouts(const char*, const Engine*) {}
