// comms/port.h -- the door's only way to the caller's line; forwards every
// operation to the active driver (FOSSIL or the door's own UART driver).
#pragma once

#include <cstddef>
#include <cstdint>

enum class PortDriver : uint8_t { fossil = 0, internalUart = 1 };

struct PortLayer {
    PortDriver activeDriver = PortDriver::internalUart;
    uint16_t currentPort = 1;
    bool portOpenOk = false;
    uint16_t rxRingSize = 2048;
    uint16_t txRingSize = 256;
};
extern PortLayer portLayer;

// Start values of the port layer and both drivers: the UART driver's port
// records (uartInit), then the layer's own, then the FOSSIL interface's. Once at
// program start, and again after the lines are wired anew (tests).
void portLayerInit();
void portSelectFossil();
void portSelectInternal();
void portOpen(uint16_t port);  // COM number, 1-based; result in portLayer.portOpenOk
void portSetBaud(uint16_t baud);
// As portSetBaud, for a speed that may be above 65535: the UART driver is given it
// whole (115200 programs divisor 1); FOSSIL gets the code of the saturated 16-bit speed.
void portSetSpeed(uint32_t baud);
void portSendChar(uint8_t ch);  // returns once the byte is accepted; never tests carrier
// The bytes in order, as that many portSendChar calls would send them; the
// FOSSIL driver takes them in runs. Returns once all are accepted.
void portSendBlock(const uint8_t* bytes, std::size_t count);
bool portCharWaiting();             // true exactly when a received byte can be taken
void portReceiveChar(uint8_t& ch);  // never waits; stores 0 when nothing is waiting
bool portCarrier();                 // carrier detect of the current port, now
void portFlushOutput();             // returns when every byte sent has left the buffer
void portPurgeOutput();  // drops bytes sent but not yet gone; nothing when no port is open
void portClose();
