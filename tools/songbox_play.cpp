// songbox-play: plays XM module files on the audio device (tools/play/play_main.cpp).
#include "tools/play/play_main.h"

int main(int argc, char** argv) { return songboxPlayMain(argc, argv); }
