/*
 * Connects a pseudo-terminal to the bus driver. Bytes read from the terminal are cut into commands
 * by the framer and handed on in order, and each output chunk from the driver is sent to the
 * terminal.
 */
#include "pty_transport.h"

#include "bus_driver.h"

pty_transport::pty_transport(bus_driver& driver, bool marker_required, QObject* parent)
    : QObject(parent)
    , driver_(driver)
    , framer_(marker_required) {
    connect(&driver_, &bus_driver::output, &terminal_, &pty_terminal::send);
    connect(&terminal_, &pty_terminal::received, this, &pty_transport::read);
}

void pty_transport::read(const QByteArray& bytes) {
    for (const QByteArray& command : framer_.feed(bytes))
        driver_.command(command);
}
