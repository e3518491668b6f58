// songbox-play's whole program, apart from main, so that a test build can
// choose its audio device first.
#pragma once

int songboxPlayMain(int argc, char** argv);
