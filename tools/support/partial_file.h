// A file written under a temporary name beside the one it is for
// ("NAME.partial-PID", in the same directory), which takes that name only
// once it is complete: whoever opens NAME finds the old file or the whole new
// one, never a part, and a failure leaves NAME as it was.
//
//   PartialFile out;
//   int descriptor = partialFileOpen(&out, "song.exe", FileUse::program);
//   ... write, close ...
//   if (!partialFileCommit(&out)) partialFileDiscard(&out);
//
// After partialFilesRemovedOnStop(), a stop signal removes the temporary
// files still open before the process dies of it.
#pragma once

#include <string>

#include "platform/files.h"

struct PartialFile {
    std::string path;     // the name it is for
    std::string writing;  // the temporary name; empty once committed or discarded
    int slot = -1;        // where a stop signal finds the temporary name; -1: nowhere
};

// Creates the temporary file (failing if it exists). A descriptor, or -1 with
// errno set and nothing left behind.
int partialFileOpen(PartialFile* file, const char* path, FileUse use = FileUse::data);
// Gives the written file its name, replacing any file of that name. False
// with errno set; the temporary file is then still there.
bool partialFileCommit(PartialFile* file);
// Removes the temporary file, unless it has been committed.
void partialFileDiscard(PartialFile* file);

// Installs handlers of the stop signals that remove the temporary files.
void partialFilesRemovedOnStop();
