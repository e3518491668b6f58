// The compo players' channel records: none. Nothing in them asks what a
// channel sounds like, so nothing is kept (see the library's
// output/channel_records.cpp).
#include "output/channel_records.h"

ChannelRecord channelRecordNow(const Channel*) { return {}; }
void channelRecordsKeep(ChannelRecordStore*) {}
bool channelRecordsAllocate(ChannelRecordStore*, int32_t) { return true; }
void channelRecordsFree(ChannelRecordStore*) {}
void channelRecordsStore(ChannelRecordStore*, const Sequencer*, int32_t) {}
ChannelRecord getChannelRecord(const Engine*, int) { return {}; }
ChannelRecord getRenderedChannelRecord(const Engine*, int) { return {}; }
