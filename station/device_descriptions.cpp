#include "device_descriptions.h"

#include "parse_dev_cfg.h"
#include "sdi12_core.h"

void load_device_description(sdi12_core& core, int index) {
    if (index < 0 || index >= device_count)
        return;
    idev loaded = core.devices.with([index](const sdi12_core::device_model& d) {
        return parse_dev_cfg::description_fields(d.list.at(index));
    });
    parse_dev_cfg().load_description(loaded);
    core.devices.with([&](sdi12_core::device_model& d) {
        idev& device = d.list[index];
        // The caller is the only thread that changes cfg_file; should that ever change, a stale
        // load must not overwrite the record of another file.
        if (device.cfg_file == loaded.cfg_file)
            parse_dev_cfg::take_description_fields(device, loaded);
    });
}

void load_all_device_descriptions(sdi12_core& core) {
    const int count =
        core.devices.with([](const sdi12_core::device_model& d) { return d.list.size(); });
    for (int i = 0; i < count; ++i) {
        const bool named = core.devices.with(
            [i](const sdi12_core::device_model& d) { return !d.list.at(i).cfg_file.isEmpty(); });
        if (named)
            load_device_description(core, i);
    }
}
