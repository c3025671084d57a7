// Fuzz target: the telnet (and utf8) decoding of a line, fed in chunks to the
// in-memory endpoint while the device side takes bytes off it. The first byte
// picks the options, the chunk size and the mode:
//  - raw: the bytes arrive as they are. Every answer the door sends is a whole
//    IAC verb option triple, there are never more answers than option commands
//    could cause, and only the options the door wants are ever enabled.
//  - round trip: the bytes are the caller's data, sent as a client would
//    (255 doubled, utf8-encoded when utf8 is on, commands in between); the door
//    reads back exactly that data, with CR NUL and CR LF read as CR.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lines/line.h"
#include "platform/lines/line_memory.h"
#include "platform/lines/line_telnet.h"
#include "platform/lines/line_utf8.h"
#include "rig/rig.h"

namespace {

bool wantedLocal(int option) {
    return option == TELNET_OPT_ECHO || option == TELNET_OPT_SGA || option == TELNET_OPT_BINARY;
}
bool wantedRemote(int option) { return option == TELNET_OPT_SGA || option == TELNET_OPT_BINARY; }

// Splits the door's output into IAC verb option triples; false when any byte
// is not part of one.
bool countAnswers(const std::string& out, std::size_t& answers) {
    answers = 0;
    for (std::size_t i = 0; i < out.size(); i += 3) {
        if (i + 3 > out.size() || static_cast<uint8_t>(out[i]) != TELNET_IAC) return false;
        uint8_t verb = static_cast<uint8_t>(out[i + 1]);
        if (verb < TELNET_WILL || verb > TELNET_DONT) return false;
        ++answers;
    }
    return true;
}

// What a client puts on the wire for the caller's data, with a few commands
// the door must strip: a NOP, a subnegotiation and an option request.
std::string clientWire(std::string_view data, bool utf8, std::size_t every) {
    std::string wire;
    std::size_t n = 0;
    for (unsigned char c : data) {
        std::string encoded;
        if (utf8) utf8Encode(c, encoded);
        else encoded.push_back(static_cast<char>(c));
        for (unsigned char e : encoded) telnetEncode(e, wire);
        if (++n % every == 0) {
            static const char commands[] =
                "\xff\xf1"
                "\xff\xfa\x18\x00xterm\xff\xff\xff\xf0"
                "\xff\xfd\x01";
            wire.append(commands, sizeof commands - 1);
        }
    }
    return wire;
}

// The data the door should read: the CR rule applied to the client's bytes.
std::vector<uint8_t> expectedData(std::string_view data) {
    std::vector<uint8_t> out;
    bool afterCr = false;
    for (unsigned char c : data) {
        if (afterCr && (c == 0 || c == '\n')) {
            afterCr = false;
            continue;
        }
        afterCr = c == '\r';
        out.push_back(c);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    rigInit();
    lineInit();
    bool utf8 = data[0] & 1;
    bool roundTrip = data[0] & 2;
    std::size_t chunk = 1 + (data[0] >> 2);
    std::string_view payload(reinterpret_cast<const char*>(data + 1), size - 1);
    lineMemoryAttach(1, true, utf8);
    lineMemoryTake(1);  // the door's own offers

    std::string wire = roundTrip ? clientWire(payload, utf8, chunk) : std::string(payload);
    std::vector<uint8_t> received;
    for (std::size_t at = 0; at < wire.size(); at += chunk) {
        lineMemoryInject(1, std::string_view(wire).substr(at, chunk));
        // The device side reads about half of what waits, so the queue both
        // grows and drains.
        for (std::size_t n = (lineInputSize(*lineOf(1)) + 1) / 2; n > 0; --n)
            received.push_back(lineTakeInput(1));
    }
    while (lineInputReady(1)) received.push_back(lineTakeInput(1));

    std::size_t answers = 0;
    if (!countAnswers(lineMemoryTake(1), answers)) std::abort();
    if (answers * 3 > wire.size()) std::abort();
    const LineTelnet& t = lineOf(1)->telnet;
    for (int option = 0; option < 256; ++option)
        if ((t.local[option] && !wantedLocal(option)) ||
            (t.remote[option] && !wantedRemote(option)))
            std::abort();
    if (roundTrip && received != expectedData(payload)) std::abort();
    if (!utf8 && received.size() > wire.size()) std::abort();
    return 0;
}
