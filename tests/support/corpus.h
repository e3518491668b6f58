// The corpus of real modules (SONGBOX_SHARED_DIR/corpus), for the tests that
// play real music and skip without it:
//
//   if (!haveCorpus()) GTEST_SKIP() << noCorpusReason();
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

inline std::filesystem::path corpusDir() { return std::filesystem::path(SONGBOX_SHARED_DIR) / "corpus"; }

inline bool haveCorpus() { return std::filesystem::is_directory(corpusDir()); }

inline std::string noCorpusReason() { return "no corpus at " + corpusDir().string(); }

// Every .xm file of the corpus, sorted by name; none without the corpus.
inline std::vector<std::filesystem::path> corpusModules() {
    std::vector<std::filesystem::path> modules;
    if (!haveCorpus()) return modules;
    for (const auto& entry : std::filesystem::directory_iterator(corpusDir()))
        if (entry.path().extension() == ".xm") modules.push_back(entry.path());
    std::sort(modules.begin(), modules.end());
    return modules;
}
