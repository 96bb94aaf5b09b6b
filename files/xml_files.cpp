#include "xml_files.h"

#include "file_text.h"
#include "folders.h"
#include "text_limits.h"

#include <QFile>
#include <QSaveFile>
#include <QXmlStreamReader>

namespace {

bool read_stream(QXmlStreamReader& reader, const start_element_handler& handler, QString* why) {
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement)
            handler(reader.qualifiedName().toString(), reader.attributes());
    }
    if (!reader.hasError())
        return true;
    if (why) {
        QString error = reader.errorString();
        if (error.endsWith(QLatin1Char('.')))
            error.chop(1);
        if (!error.isEmpty())
            error[0] = error.at(0).toLower();
        *why = QStringLiteral("line %1, column %2: %3")
                   .arg(reader.lineNumber())
                   .arg(reader.columnNumber())
                   .arg(quoted_text(error));
    }
    return false;
}

} // namespace

bool read_start_elements(const QString& path, const start_element_handler& handler, QString* why) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (why) {
            QString reason = file.errorString();
            if (!reason.isEmpty())
                reason[0] = reason.at(0).toLower();
            *why = QStringLiteral("cannot be opened: ") + reason;
        }
        return false;
    }
    return read_start_elements(file.readAll(), handler, why);
}

bool read_start_elements(const QByteArray& data, const start_element_handler& handler,
                         QString* why) {
    // Decoded here rather than by the reader, which would give up on the first byte that is not
    // UTF-8 and drop the whole block around it, elements before the byte included.
    QXmlStreamReader reader(decode_file_text(data));
    return read_stream(reader, handler, why);
}

QDomDocument new_document(const QString& doctype, const QString& root_name) {
    QDomImplementation implementation;
    QDomDocument document(implementation.createDocumentType(doctype, QString(), QString()));
    document.appendChild(document.createElement(root_name));
    return document;
}

void declare_utf8(QDomDocument& document) {
    document.insertBefore(
        document.createProcessingInstruction(QStringLiteral("xml"),
                                             QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")),
        document.firstChild());
}

int write_document(const QString& path, const QDomDocument& document, const line_report& report) {
    return write_text_file(path, document.toByteArray(1), report);
}

int write_text_file(const QString& path, const QByteArray& text, QString* reason) {
    QString why = outside_tree_problem(path);
    if (why.isEmpty()) {
        // No writing in place when the temporary file can't be made (a full disk, a read-only
        // folder): a write cut short there would leave neither the old file nor the new one.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            why = file.errorString();
        else if (file.write(text) != text.size() || !file.commit())
            why = file.errorString();
    }
    if (why.isEmpty())
        return 0;
    if (reason)
        *reason = why;
    return -1;
}

int write_text_file(const QString& path, const QByteArray& text, const line_report& report) {
    QString why;
    const int result = write_text_file(path, text, &why);
    if (result != 0 && report)
        report(QStringLiteral("File error: %1: %2; the old file is kept").arg(path, why));
    return result;
}
