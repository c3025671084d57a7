// comms/fossil.h -- the door's FOSSIL interface: each operation is one or two
// INT 14h calls of the resident FOSSIL driver, AH the function and DX fossilPort.
#pragma once

#include <cstdint>

constexpr uint8_t FOSSIL_INT = 0x14;
constexpr uint16_t FOSSIL_INIT_SIGNATURE = 0x1954;

struct FossilInterface {
    uint16_t fossilPort = 0;  // COM number - 1; set only by portOpen
    bool portRecorded = false;  // an earlier portOpen gave fossilPort a value
};
extern FossilInterface fossilInterface;

void fossilInterfaceInit();  // no port recorded yet
// Speed code of function 00h for a bit rate: 300..19200 from the table, every other 03h (19200).
uint8_t fossilSpeedCode(uint16_t baud);

void fossilSetBaud(uint16_t baud);
void fossilSendChar(uint8_t ch);        // the driver waits while its buffer is full
bool fossilCharWaiting();               // status AH bit 0
bool fossilCarrier();                   // status AL bit 7
bool fossilReceiveChar(uint8_t& ch);    // status, then receive only if a byte waits; ch 0 otherwise
bool fossilInit();                      // true only when the driver answers AX = 1954h
void fossilDeinit();
void fossilFlushOutput();
void fossilPurgeOutput();
