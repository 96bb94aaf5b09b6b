#include "chart_files.h"

#include "folders.h"

QString config_path() {
    return folder_path(QStringLiteral("config.xml"), config_folder);
}

QString varlist_path() {
    return folder_path(QStringLiteral("varlist.xml"), config_folder);
}

QString log_folder_path() {
    return folder_path(QString(), log_folder);
}

QString settings_path(int chart_number) {
    return folder_path(QStringLiteral("plotcfg") + QString::number(chart_number), config_folder);
}
