#include "parse_vars_cfg.h"

#include "column_letters.h"
#include "xml_files.h"

namespace {

constexpr int first_user_column = 3; // A, B, C hold record number, date and time

// One "var" element as read, applied later in one locked step.
struct var_element {
    QString col, name, units, user1, formula, alarm[4];
};

start_element_handler element_collector(QVector<var_element>& elements) {
    return [&elements](const QString& name, const QXmlStreamAttributes& a) {
        if (name != QLatin1String("var"))
            return;
        elements.append({attribute(a, "col"),
                         attribute(a, "name"),
                         attribute(a, "units"),
                         attribute(a, "user1"),
                         attribute(a, "formula"),
                         {attribute(a, "alarm0"), attribute(a, "alarm1"), attribute(a, "alarm2"),
                          attribute(a, "alarm3")}});
    };
}

void apply_elements(const QVector<var_element>& elements, QVector<var_itm>& table) {
    for (const var_element& e : elements) {
        // A col that does not begin with a letter reads as index 0 and so falls under the rule
        // that protects A to C: it is ignored.
        const int index = column_index(e.col);
        if (index < first_user_column || index >= table.size())
            continue;
        var_itm& item = table[index];
        item.col = e.col;
        if (!e.name.isEmpty())
            item.name = e.name;
        item.units = e.units;
        item.user1 = e.user1;
        item.formula = e.formula;
        item.alarm0 = e.alarm[0];
        item.alarm1 = e.alarm[1];
        item.alarm2 = e.alarm[2];
        item.alarm3 = e.alarm[3];
    }
}

// The DOM writer escapes &, < and " in attribute values but leaves > as it is; the file's readers
// expect all four escaped. Values are always in double quotes and a quote inside one is already
// &quot;, so a > between quotes is inside a value.
QByteArray escape_gt_in_values(const QByteArray& text) {
    QByteArray out;
    out.reserve(text.size() + text.size() / 8);
    bool in_value = false;
    for (const char c : text) {
        if (c == '"')
            in_value = !in_value;
        if (c == '>' && in_value)
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

} // namespace

parse_vars_cfg::parse_vars_cfg(shared_table& table)
    : table_(table) {}

bool parse_vars_cfg::apply(const QByteArray& xml, QVector<var_itm>& table) {
    QVector<var_element> elements;
    const bool ok = read_start_elements(xml, element_collector(elements));
    apply_elements(elements, table);
    return ok;
}

int parse_vars_cfg::load() {
    QVector<var_element> elements;
    read_start_elements(path, element_collector(elements));
    table_.with([&](QVector<var_itm>& table) { apply_elements(elements, table); });
    return 0;
}

QByteArray parse_vars_cfg::document_text(const QVector<var_itm>& table) {
    QDomDocument document = new_document(QStringLiteral("Config"), QStringLiteral("config"));
    QDomElement root = document.documentElement();
    for (const var_itm& item : table) {
        QDomElement var = document.createElement(QStringLiteral("var"));
        var.setAttribute(QStringLiteral("col"), item.col);
        var.setAttribute(QStringLiteral("name"), item.name);
        var.setAttribute(QStringLiteral("units"), item.units);
        var.setAttribute(QStringLiteral("formula"), item.formula);
        var.setAttribute(QStringLiteral("user1"), item.user1);
        var.setAttribute(QStringLiteral("alarm0"), item.alarm0);
        var.setAttribute(QStringLiteral("alarm1"), item.alarm1);
        var.setAttribute(QStringLiteral("alarm2"), item.alarm2);
        var.setAttribute(QStringLiteral("alarm3"), item.alarm3);
        root.appendChild(var);
    }
    return escape_gt_in_values(document.toByteArray(1));
}

int parse_vars_cfg::save(const line_report& report) const {
    return save(table_.copy(), report);
}

int parse_vars_cfg::save(const QVector<var_itm>& table, const line_report& report) const {
    return write_text_file(path, document_text(table), report);
}
