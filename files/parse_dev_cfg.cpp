/*
 * Turns the start elements that read_start_elements hands over into changes to one idev record.
 * apply_element maps each element name to its fields, and handler_for binds a record to it by
 * reference. load_description empties the lists and reads the file, while apply_description reads
 * bytes. The pair description_fields and take_description_fields lets a caller read into a private
 * record and then merge the result.
 */
#include "parse_dev_cfg.h"

#include "column_letters.h"
#include "folders.h"
#include "xml_files.h"

namespace {

constexpr int logging_default_ms = 200;

// A decimal integer; empty or non-numeric text reads as 0.
int decimal_or_zero(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

void apply_element(idev& device, const QString& name, const QXmlStreamAttributes& a) {
    if (name == QLatin1String("main")) {
        device.description = attribute(a, "description");
        device.cells = decimal_or_zero(attribute(a, "cells"));
    } else if (name == QLatin1String("option")) {
        dev_opt option;
        option.description = attribute(a, "description");
        option.read = attribute(a, "read");
        option.write = attribute(a, "write");
        option.verify = attribute(a, "verify");
        option.type = attribute(a, "type");
        option.default_value = attribute(a, "default");
        device.options.append(option);
    } else if (name == QLatin1String("select")) {
        // A select before any option has nothing to extend. It is dropped rather than given an
        // option of its own: a nameless option would show an empty row in the Edit Sensor
        // Configuration table and be "read" from the device with an empty command.
        if (device.options.isEmpty())
            return;
        dev_opt& option = device.options.last();
        option.opts.append(attribute(a, "opt"));
        option.vals.append(attribute(a, "val"));
    } else if (name == QLatin1String("log")) {
        dev_log step;
        step.cmd = attribute(a, "cmd");
        step.title = attribute(a, "title");
        const QString cell = attribute(a, "cell");
        // Keeps an absent cell (-1) apart from one that does not read ("x" gives 0).
        step.cell = cell.isEmpty() ? -1 : decimal_or_zero(cell);
        device.logs.append(step);
    } else if (name == QLatin1String("logging")) {
        // Every logging element resets both times first: a later element with only waittime="500"
        // leaves retrytime at 200, even if an earlier one set it.
        device.retrytime = logging_default_ms;
        device.waittime = logging_default_ms;
        const QString retry = attribute(a, "retrytime");
        if (!retry.isEmpty())
            device.retrytime = decimal_or_zero(retry);
        const QString wait = attribute(a, "waittime");
        if (!wait.isEmpty())
            device.waittime = decimal_or_zero(wait);
    }
}

start_element_handler handler_for(idev& device) {
    // The lambda holds a reference to the record, so the record must outlive every use of the
    // handler.
    return [&device](const QString& name, const QXmlStreamAttributes& attributes) {
        apply_element(device, name, attributes);
    };
}

} // namespace

idev parse_dev_cfg::description_fields(const idev& device) {
    // The copy starts with empty option and logging lists, as a load would leave them; cfg_file
    // comes along so the reader can find the file.
    idev copy;
    copy.addr = device.addr;
    copy.cfg_file = device.cfg_file;
    copy.description = device.description;
    copy.cells = device.cells;
    copy.waittime = device.waittime;
    copy.retrytime = device.retrytime;
    return copy;
}

void parse_dev_cfg::take_description_fields(idev& device, idev& loaded) {
    device.description = loaded.description;
    device.cells = loaded.cells;
    device.waittime = loaded.waittime;
    device.retrytime = loaded.retrytime;
    // After the swap, loaded holds the record's old lists.
    device.options.swap(loaded.options);
    device.logs.swap(loaded.logs);
}

bool parse_dev_cfg::apply_description(const QByteArray& xml, idev& device) {
    return read_start_elements(xml, handler_for(device));
}

void parse_dev_cfg::load_description(idev& device) const {
    // Options and steps are appended as the file is read, so they must start empty; the other
    // fields keep their old values unless the file sets them.
    device.options.clear();
    device.logs.clear();
    read_start_elements(folder_path(device.cfg_file, devices_folder), handler_for(device));
}
