#pragma once

// How the recorder reaches its sensors: the comm mode of config.xml ("CommMode"), in the order
// the Logging Configuration dialog offers them.
enum comm_mode : int {
    comm_sdi12 = 0,       // "SDI-12": a serial port on the SDI-12 line, a break before each command
    comm_rs485 = 1,       // "RS485": a converter on a serial port; a "%" marker instead of the
                          // break, and every reply line starts with the converter's prefix
    comm_modem = 2,       // "Modem": no bus; the dial-out fetches a remote logger's records
    comm_file_remote = 3, // "File Remote": no bus; the files of the import folder are the records
    comm_rs485_9600 = 4,  // "RS485 at 9600,n,8,1": as RS485, the port at 9600 baud 8N1
    comm_tcp = 5,         // "IP Address": a network converter at host:port, "%" with the command
};

// The core has a bus of its own: not in the modes where records come from elsewhere.
constexpr bool has_bus(int mode) {
    return mode != comm_modem && mode != comm_file_remote;
}
// The bus is reached through a serial port.
constexpr bool uses_serial_port(int mode) {
    return mode == comm_sdi12 || mode == comm_rs485 || mode == comm_rs485_9600;
}
// Every reply line starts with the converter's prefix before the sensor's address.
constexpr bool replies_carry_prefix(int mode) {
    return mode == comm_rs485 || mode == comm_rs485_9600;
}
