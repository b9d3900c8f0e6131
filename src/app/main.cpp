// Entry point of sorvane2. The install folder is recorded before anything
// else asks for a path, so the data beside the executable is found however
// the program was started.
#include "core/application.h"
#include "core/config.h"
#include "core/errorlog.h"
#include "core/paths.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace {

void record_install_folder_if_packaged() {
#ifdef SORVANE2_PACKAGED
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    sorvane::core::record_install_folder(QFileInfo(exe.symLinkTarget()).absolutePath());
#endif
}

}  // namespace

int main(int argc, char** argv) {
    record_install_folder_if_packaged();
    sorvane::core::install_excepthooks();
    sorvane::core::Application app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    try {
        sorvane::core::Config::load();
    } catch (const sorvane::Error& e) {
        std::fprintf(stderr, "sorvane2: %s\n", e.what());
        return 1;
    }
    return 0;
}
