#include "app/device_news.h"

#include <cstdio>

#include "engine/engine.h"
#include "output/play.h"

bool deviceNewsWaiting(const Engine* engine, const DeviceNewsTold* told) {
    OutputDeviceStatus status = playDeviceStatus(&engine->deviceWatch);
    return told->losses < status.losses || told->returns < status.returns;
}

void deviceNewsTell(const char* program, const Engine* engine, DeviceNewsTold* told) {
    OutputDeviceStatus status = playDeviceStatus(&engine->deviceWatch);
    // Each loss comes before its return; only the last loss's reason is known,
    // which is the one told unless several came within one look.
    while (told->losses < status.losses || told->returns < status.returns) {
        if (told->returns == told->losses) {
            std::fprintf(stderr, "%s: sound lost: %s; trying again\n", program, status.lostReason);
            ++told->losses;
        } else {
            std::fprintf(stderr, "%s: sound back\n", program);
            ++told->returns;
        }
    }
}

void deviceNewsTellDropouts(const char* program, const Engine* engine) {
    OutputDeviceStatus status = playDeviceStatus(&engine->deviceWatch);
    if (status.dropouts > 0)
        std::fprintf(stderr, "%s: %u dropouts (%u ms of silence)\n", program, status.dropouts, status.dropoutMs);
}
