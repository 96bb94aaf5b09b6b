/*
 * Finds installed folders from the running program's folder plus relative paths fixed when it was
 * built, so it needs the application object.
 */
#include "install_paths.h"

#include <QCoreApplication>
#include <QDir>

namespace {

QString beside_program(const char* relative) {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                           QLatin1String(relative));
}

} // namespace

QString installed_data_folder() {
    return beside_program(ORVA_DATA_FROM_BIN);
}

QString installed_doc_folder() {
    return beside_program(ORVA_DOC_FROM_BIN);
}
