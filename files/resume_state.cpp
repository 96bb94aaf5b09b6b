/*
 * Reads and writes the logging state file in the config folder. read_resume_state starts from a
 * default resume_state and fills it from the attributes of any "state" element. write_resume_state
 * builds a fresh LogState document holding one state element and hands it to write_document.
 */
#include "resume_state.h"

#include "folders.h"
#include "xml_files.h"

QString resume_state_path() {
    return folder_path(QStringLiteral("logstate.xml"), config_folder);
}

resume_state read_resume_state() {
    resume_state state;
    read_start_elements(resume_state_path(),
                        [&state](const QString& name, const QXmlStreamAttributes& a) {
                            // Other start tags, the root "main" included, are skipped. With
                            // several state elements the last one wins, since each one overwrites
                            // all three fields.
                            if (name != QLatin1String("state"))
                                return;
                            state.logging = attribute(a, "logging") == QLatin1String("1");
                            state.file = attribute(a, "file");
                            state.changed = attribute(a, "changed").toLongLong();
                        });
    return state;
}

int write_resume_state(const resume_state& state, const line_report& report) {
    QDomDocument document = new_document(QStringLiteral("LogState"), QStringLiteral("main"));
    QDomElement element = document.createElement(QStringLiteral("state"));
    // The flag is written as 1 or 0, which matches the exact "1" the reader tests for.
    element.setAttribute(QStringLiteral("logging"), state.logging ? 1 : 0);
    element.setAttribute(QStringLiteral("file"), state.file);
    element.setAttribute(QStringLiteral("changed"), state.changed);
    document.documentElement().appendChild(element);
    return write_document(resume_state_path(), document, report);
}
