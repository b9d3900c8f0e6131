#pragma once

#include <QString>

// The installation folder (shipped data) and the per-user data folder, fixed
// the first time any of them is asked for and never changed afterwards.
namespace sorvane::core {

// Called by the entry point before anything reads a path: the folder of the
// running executable in the packaged build. Ignored once the paths are fixed.
void record_install_folder(const QString& folder);
bool is_frozen();

QString app_root();               // APP_ROOT
QString app_dir();                // APP_DIR
QString config_path();            // CONFIG_PATH
QString history_db_path();        // HISTORY_DB_PATH
QString voice_history_db_path();  // VOICE_HISTORY_DB_PATH
QString batch_db_path();          // BATCH_DB_PATH
QString batch_output_dir();       // BATCH_OUTPUT_DIR
QString default_dashboard_url();  // DEFAULT_DASHBOARD_URL

// A file or folder under APP_DIR / APP_ROOT.
QString app_dir_file(const QString& name);
QString app_root_file(const QString& relative);

// The built-in dashboard address, used when SORVANE2_DASHBOARD_URL is absent.
inline constexpr const char* kBuiltInDashboardUrl = "https://dashboard.sorvane.app";

}  // namespace sorvane::core
