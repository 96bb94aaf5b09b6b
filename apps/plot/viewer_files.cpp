/*
 * Builds the viewer's file paths from the shared folder helpers; plotcfg_filename(3) gives the
 * configuration folder followed by plotcfg3, with no extension.
 */
#include "viewer_files.h"

#include "folders.h"

QString cfg_filename() {
    return folder_path(QStringLiteral("config.xml"), config_folder);
}

QString varlist_filename() {
    return folder_path(QStringLiteral("varlist.xml"), config_folder);
}

QString LOCKFILE_BASE() {
    return base_folder() + QStringLiteral("plotlock");
}

QString CFG_PATH() {
    return folder_path(QString(), config_folder);
}

QString LOG_PATH() {
    return folder_path(QString(), log_folder);
}

QString plotcfg_filename(int plotindex) {
    return CFG_PATH() + QStringLiteral("plotcfg") + QString::number(plotindex);
}
