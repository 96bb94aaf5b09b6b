#pragma once

#include <QString>

// Where a program finds what was installed with it. The folders are kept relative to the
// program's own folder (bin/ beside share/), so an installation works wherever it was put: under
// /usr from the .deb, under /usr/local or /opt from cmake --install, or unpacked anywhere.
// Needs the application object (the program's folder comes from it).

// <bin>/../share/orva: the bundled description files in devices/.
QString installed_data_folder();
// <bin>/../share/doc/orva: the user guide.
QString installed_doc_folder();
