// The compo players' channel records: none. Nothing in them asks what a
// channel sounds like, so nothing is kept (see the library's
// output/channel_records.cpp).
#include "output/channel_records.h"

ChannelRecord channelRecordNow(const Engine*, int) { return {}; }
void channelRecordsKeep(Engine*) {}
bool channelRecordsAllocate(Engine*) { return true; }
void channelRecordsFree(Engine*) {}
void channelRecordsStore(Engine*, int32_t) {}
ChannelRecord getChannelRecord(const Engine*, int) { return {}; }
ChannelRecord getRenderedChannelRecord(const Engine*, int) { return {}; }
