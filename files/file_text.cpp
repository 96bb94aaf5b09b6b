#include "file_text.h"

#include <QRegularExpression>
#include <QTextCodec>

namespace {

QTextCodec* windows_1252() {
    static QTextCodec* const codec = QTextCodec::codecForName("windows-1252");
    return codec;
}

QString from_windows_1252(const QByteArray& bytes) {
    // Qt always carries this code page; Latin-1 is the same but for 0x80-0x9F.
    return windows_1252() ? windows_1252()->toUnicode(bytes) : QString::fromLatin1(bytes);
}

bool is_unicode(const QTextCodec* codec) {
    const int mib = codec->mibEnum();
    // 106 UTF-8, 1013-1015 UTF-16, 1017-1019 UTF-32.
    return mib == 106 || (mib >= 1013 && mib <= 1015) || (mib >= 1017 && mib <= 1019);
}

// The codec an XML declaration at the very start names, when it is one to honour (a known,
// non-Unicode encoding: a declared Unicode encoding says nothing the bytes don't, and a file
// declared UTF-8 that isn't is exactly the case the fallback is for).
QTextCodec* declared_codec(const QByteArray& bytes) {
    if (!bytes.startsWith("<?xml"))
        return nullptr;
    const int end = bytes.indexOf("?>");
    if (end < 0)
        return nullptr;
    static const QRegularExpression encoding(
        QStringLiteral("\\sencoding\\s*=\\s*[\"']([A-Za-z][A-Za-z0-9._-]*)[\"']"));
    const QRegularExpressionMatch match =
        encoding.match(QString::fromLatin1(bytes.constData(), end));
    if (!match.hasMatch())
        return nullptr;
    QTextCodec* codec = QTextCodec::codecForName(match.captured(1).toLatin1());
    if (!codec || is_unicode(codec))
        return nullptr;
    const int mib = codec->mibEnum();
    if (mib == 4 || mib == 3) // ISO-8859-1, US-ASCII: Windows writers mean their code page
        return windows_1252() ? windows_1252() : codec;
    return codec;
}

} // namespace

QString decode_file_text(const QByteArray& bytes) {
    QString text;
    if (QTextCodec* marked = QTextCodec::codecForUtfText(bytes, nullptr)) {
        text = marked->toUnicode(bytes);
    } else if (QTextCodec* declared = declared_codec(bytes)) {
        text = declared->toUnicode(bytes);
    } else {
        QTextCodec* utf8 = QTextCodec::codecForMib(106);
        QTextCodec::ConverterState state;
        text = utf8->toUnicode(bytes.constData(), bytes.size(), &state);
        if (state.invalidChars > 0 || state.remainingChars > 0)
            text = from_windows_1252(bytes);
    }
    if (text.startsWith(QChar(QChar::ByteOrderMark)))
        text.remove(0, 1);
    return text;
}
