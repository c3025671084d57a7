// comms/port.cpp -- the port layer: every operation tests the active driver and
// calls exactly one routine of it.
#include "comms/port.h"

#include "comms/fossil.h"
#include "comms/uart.h"

// Routes each serial operation to the FOSSIL or the internal UART driver by testing
// portLayer.activeDriver on every call. Selecting a driver opens and closes nothing, so it belongs
// before portOpen, which records the port number the later UART calls use.
PortLayer portLayer;

void portLayerInit() {
    uartInit();
    // Also puts back the internal driver and the default ring sizes, so selections must follow
    // this call.
    portLayer = PortLayer{};
    fossilInterfaceInit();
}

void portSelectFossil() { portLayer.activeDriver = PortDriver::fossil; }
void portSelectInternal() { portLayer.activeDriver = PortDriver::internalUart; }

static bool portUsesFossil() { return portLayer.activeDriver == PortDriver::fossil; }

void portOpen(uint16_t port) {
    portLayer.currentPort = port;
    if (portUsesFossil()) {
        if (fossilInterface.portRecorded) fossilDeinit();
        // FOSSIL numbers ports from 0: COM1 becomes 0.
        fossilInterface.fossilPort = static_cast<uint16_t>(port - 1);
        fossilInterface.portRecorded = true;
        portLayer.portOpenOk = fossilInit();
    } else {
        // uartOpen refuses a port that is already open, so reopening needs this.
        uartCloseAll();
        portLayer.portOpenOk = uartOpen(port, portLayer.rxRingSize, portLayer.txRingSize);
    }
}

void portSetBaud(uint16_t baud) {
    if (portUsesFossil()) fossilSetBaud(baud);
    else uartSetLine(portLayer.currentPort, baud, 8, 'N', 1);
}

void portSetSpeed(uint32_t baud) {
    // 115200 saturates to 65535; a bare cast would wrap it to 49664.
    if (portUsesFossil()) fossilSetBaud(static_cast<uint16_t>(baud > 0xFFFF ? 0xFFFF : baud));
    else uartSetLine(portLayer.currentPort, baud, 8, 'N', 1);
}

void portSendChar(uint8_t ch) {
    if (portUsesFossil()) fossilSendChar(ch);
    else uartWriteChar(portLayer.currentPort, ch);
}

void portSendBlock(const uint8_t* bytes, std::size_t count) {
    if (portUsesFossil()) {
        fossilSendBlock(bytes, count);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) uartWriteChar(portLayer.currentPort, bytes[i]);
}

bool portCharWaiting() {
    if (portUsesFossil()) return fossilCharWaiting();
    uint16_t port = portLayer.currentPort;
    // uartRxFree returns 0 for a closed port as for a full ring, and rxSize outlives uartClose, so
    // without this test a closed port could seem to hold data.
    if (port < 1 || port > 4 || !uartDriver.ports[port - 1].isOpen) return false;
    return uartRxFree(port) < uartDriver.ports[port - 1].rxSize;
}

void portReceiveChar(uint8_t& ch) {
    if (portUsesFossil()) fossilReceiveChar(ch);
    else ch = uartReadChar(portLayer.currentPort);
}

bool portCarrier() {
    if (portUsesFossil()) return fossilCarrier();
    return uartCarrier(portLayer.currentPort);
}

void portFlushOutput() {
    if (portUsesFossil()) fossilFlushOutput();
    else uartDrain(portLayer.currentPort);
}

void portPurgeOutput() {
    if (portUsesFossil()) fossilPurgeOutput();
    else uartPurge(portLayer.currentPort, 'O');
}

// The UART path frees the rings with any unsent bytes; portOpenOk keeps its value.
void portClose() {
    if (portUsesFossil()) fossilDeinit();
    else uartCloseAll();
}
