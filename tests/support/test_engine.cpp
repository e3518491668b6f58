/*
 * Builds one Engine on the first call and returns it on later ones.
 */
#include "tests/support/test_engine.h"

#include <memory>

Engine* testEngine() {
    static const std::unique_ptr<Engine> engine = [] {
        auto made = std::make_unique<Engine>();
        engineInit(made.get());
        return made;
    }();
    return engine.get();
}
