// Saves the settings over and over until it is killed, for tests of saves
// cut off at a random moment.
#include "core/config.h"

#include <cstdio>

int main() {
    sorvane::core::Config cfg = sorvane::core::Config::load();
    std::printf("saving\n");
    std::fflush(stdout);
    for (int i = 0;; ++i) {
        cfg.anki_deck = QStringLiteral("deck %1").arg(i);
        cfg.save();
    }
}
