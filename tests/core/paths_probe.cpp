// Prints the folder constants, one per line, for tests that need a fresh
// process with its own environment.
#include "core/paths.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--record") == 0 && argc > 2)
        sorvane::core::record_install_folder(QString::fromLocal8Bit(argv[2]));
    using namespace sorvane::core;
    for (const QString& line : {app_root(), app_dir(), config_path(), history_db_path(), voice_history_db_path(),
                                batch_db_path(), batch_output_dir(), default_dashboard_url()})
        std::printf("%s\n", line.toUtf8().constData());
    std::printf("%d\n", is_frozen() ? 1 : 0);
    return 0;
}
