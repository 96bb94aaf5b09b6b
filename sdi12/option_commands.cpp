/*
 * Builds the command that reads or writes a device option at a given bus address, and takes the
 * value out of a read reply. The option's read and write texts hold the address as their first
 * character.
 */
#include "option_commands.h"

QString option_command(const dev_opt& option, int kind, const QString& address,
                       const QString& value) {
    if (kind == 1) {
        QString command = option.read;
        // A read text of a single character is returned as it stands, with no address put in.
        if (command.size() > 1)
            command.replace(0, 1, address);
        return command;
    }
    if (kind != 2)
        return QString();

    QString v = value;
    if (option.type == QLatin1String("FLOAT")) {
        v.remove(QLatin1Char('+'));
    } else if (option.type == QLatin1String("SELECT")) {
        // The user's SELECT name is looked up in vals and replaced by the entry at the same index
        // in opts. A name that is not listed, or whose index is past the end of opts, is written
        // as typed.
        const int i = option.vals.indexOf(v);
        if (i >= 0 && i < option.opts.size())
            v = option.opts.at(i);
    }
    QString command = option.write;
    if (!command.isEmpty())
        command.replace(0, 1, address);
    command.replace(QLatin1Char('#'), v);
    return command;
}

QString option_value(const QString& reply, const QString& type) {
    const int bang = reply.indexOf(QLatin1Char('!'));
    // For example, the reply "0XR!0+12.5\r\n" gives "+12.5", and "12.5" for FLOAT.
    QString value = bang >= 0 ? reply.mid(bang + 2) : reply.mid(1);
    value.remove(QLatin1Char('\r'));
    value.remove(QLatin1Char('\n'));
    if (type == QLatin1String("FLOAT"))
        value.remove(QLatin1Char('+'));
    return value;
}
