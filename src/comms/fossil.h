// comms/fossil.h -- the door's FOSSIL interface: each operation is one or two
// INT 14h calls of the resident FOSSIL driver, AH the function and DX fossilPort.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t FOSSIL_INT = 0x14;
constexpr uint16_t FOSSIL_INIT_SIGNATURE = 0x1954;

// The driver's functions the door calls, by their number in AH.
constexpr uint8_t FOSSIL_CALL_SET_SPEED = 0x00;
constexpr uint8_t FOSSIL_CALL_SEND = 0x01;     // transmit with wait
constexpr uint8_t FOSSIL_CALL_RECEIVE = 0x02;  // receive with wait
constexpr uint8_t FOSSIL_CALL_STATUS = 0x03;
constexpr uint8_t FOSSIL_CALL_INIT = 0x04;
constexpr uint8_t FOSSIL_CALL_DEINIT = 0x05;
constexpr uint8_t FOSSIL_CALL_FLUSH = 0x08;  // returns when the output has gone
constexpr uint8_t FOSSIL_CALL_PURGE_OUTPUT = 0x09;
constexpr uint8_t FOSSIL_CALL_WRITE_BLOCK = 0x19;  // CX bytes at ES:DI, no wait; AX how many taken
// Status bits the door reads: AH bit 0 a byte waits, AL bit 7 carrier.
constexpr uint8_t FOSSIL_STATUS_DATA_READY = 0x01, FOSSIL_STATUS_CARRIER = 0x80;

// Where the door keeps the runs it hands to write block: a transfer area of
// its own in conventional memory.
constexpr uint16_t FOSSIL_TRANSFER_SEGMENT = 0x1000;
constexpr uint16_t FOSSIL_TRANSFER_BYTES = 4096;

struct FossilInterface {
    uint16_t fossilPort = 0;    // COM number - 1; set only by portOpen
    bool portRecorded = false;  // an earlier portOpen gave fossilPort a value
    // The driver told at init (BL, its highest function) that it has write
    // block; without it, runs go a byte at a time.
    bool writeBlock = false;
};
extern FossilInterface fossilInterface;

void fossilInterfaceInit();  // no port recorded yet
// Speed code of function 00h for a bit rate: 300..19200 from the table, every other 03h (19200).
uint8_t fossilSpeedCode(uint16_t baud);

void fossilSetBaud(uint16_t baud);
void fossilSendChar(uint8_t ch);  // the driver waits while its buffer is full
// The bytes in order, as that many fossilSendChar calls would hand them over:
// in runs through write block where the driver has it, a byte with wait
// whenever the driver takes less than a whole run.
void fossilSendBlock(const uint8_t* bytes, std::size_t count);
bool fossilCharWaiting();             // status AH bit 0
bool fossilCarrier();                 // status AL bit 7
bool fossilReceiveChar(uint8_t& ch);  // status, then receive only if a byte waits; ch 0 otherwise
bool fossilInit();                    // true only when the driver answers AX = 1954h
void fossilDeinit();
void fossilFlushOutput();
void fossilPurgeOutput();
