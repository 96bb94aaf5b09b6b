#include "parse_dev_cfg.h"

#include "column_letters.h"
#include "folders.h"
#include "sdi12_core.h"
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
        step.cell = cell.isEmpty() ? -1 : decimal_or_zero(cell);
        device.logs.append(step);
    } else if (name == QLatin1String("logging")) {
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
    return [&device](const QString& name, const QXmlStreamAttributes& attributes) {
        apply_element(device, name, attributes);
    };
}

// The fields a description file fills, taken into a private record so the file is read with no
// lock held.
idev description_fields(const idev& device) {
    idev copy;
    copy.addr = device.addr;
    copy.cfg_file = device.cfg_file;
    copy.description = device.description;
    copy.cells = device.cells;
    copy.waittime = device.waittime;
    copy.retrytime = device.retrytime;
    return copy;
}

void take_description_fields(idev& device, idev& loaded) {
    device.description = loaded.description;
    device.cells = loaded.cells;
    device.waittime = loaded.waittime;
    device.retrytime = loaded.retrytime;
    // Swapped, not assigned: the lists keep their addresses (see the header).
    device.options.swap(loaded.options);
    device.logs.swap(loaded.logs);
}

} // namespace

bool parse_dev_cfg::apply_description(const QByteArray& xml, idev& device) {
    return read_start_elements(xml, handler_for(device));
}

void parse_dev_cfg::load_description(idev& device) const {
    device.options.clear();
    device.logs.clear();
    read_start_elements(folder_path(device.cfg_file, devices_folder), handler_for(device));
}

void parse_dev_cfg::load_description(sdi12_core& core, int index) const {
    if (index < 0 || index >= device_count)
        return;
    idev loaded = core.devices.with([index](const sdi12_core::device_model& d) {
        return description_fields(d.list.at(index));
    });
    load_description(loaded);
    core.devices.with([&](sdi12_core::device_model& d) {
        idev& device = d.list[index];
        // The caller is the only thread that changes cfg_file; should that ever change, a stale
        // load must not overwrite the record of another file.
        if (device.cfg_file == loaded.cfg_file)
            take_description_fields(device, loaded);
    });
}

void parse_dev_cfg::load_all_descriptions(sdi12_core& core) const {
    const int count =
        core.devices.with([](const sdi12_core::device_model& d) { return d.list.size(); });
    for (int i = 0; i < count; ++i) {
        const bool named = core.devices.with(
            [i](const sdi12_core::device_model& d) { return !d.list.at(i).cfg_file.isEmpty(); });
        if (named)
            load_description(core, i);
    }
}
