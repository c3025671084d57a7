// setup/dropfile_pcboard.cpp -- PCBOARD.SYS, a binary file whose first 128-byte
// record describes the caller, in its PCBoard 12 and PCBoard 14 layouts.
#include <cmath>
#include <cstdint>
#include <string>

#include "console/console.h"
#include "platform/services/dosfile.h"
#include "platform/board/program.h"
#include "setup/control.h"
#include "setup/door_state.h"
#include "setup/dropfile_readers.h"
#include "setup/text.h"

namespace {

constexpr std::size_t pcboardRecordSize = 128;

// A file too short for its record cannot describe the caller: a read error.
const unsigned char* pcboardRecord(std::string_view data) {
    if (data.size() < pcboardRecordSize) {
        reportSetupError(
            Str("PCBOARD.SYS is too short: " + std::to_string(data.size()) + " of 128 bytes"));
        haltProgram(DOS_READ_PAST_END);
    }
    return reinterpret_cast<const unsigned char*>(data.data());
}

// Bytes [offset, offset + size) of the record as text.
std::string_view pcboardField(const unsigned char* record, std::size_t offset, std::size_t size) {
    return std::string_view(reinterpret_cast<const char*>(record) + offset, size);
}

// While longer than one character, a leading or trailing space or NUL goes.
std::string_view pcboardTrimName(std::string_view name) {
    while (name.size() > 1 && (name.front() == ' ' || name.front() == '\0')) name.remove_prefix(1);
    while (name.size() > 1 && (name.back() == ' ' || name.back() == '\0')) name.remove_suffix(1);
    return name;
}

// Speed from two characters; later tests override earlier ones.
struct PcboardSpeed {
    char first, second;  // second 0: any
    uint16_t baud;
};
constexpr PcboardSpeed pcboardSpeeds[] = {
    {'1', '2', 1200}, {'2', 0, 2400}, {'4', 0, 4800}, {'9', 0, 9600}, {'1', '9', 19200},
};

}  // namespace

double pcboardMbfSingle(const unsigned char* p) {
    int exponent = p[3];
    if (exponent == 0) return 0.0;
    uint32_t mantissa =
        (static_cast<uint32_t>(p[2] | 0x80) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
    double value = std::ldexp(static_cast<double>(mantissa), exponent - 129 - 23);
    return (p[2] & 0x80) ? -value : value;
}

void pcboard12Parse(std::string_view data) {
    const unsigned char* record = pcboardRecord(data);
    door.accessLevel = 0;
    door.localMode = false;

    char first = static_cast<char>(record[10]), second = static_cast<char>(record[11]);
    door.baudRate = 300;
    for (const PcboardSpeed& s : pcboardSpeeds)
        if (first == s.first && (s.second == 0 || second == s.second)) door.baudRate = s.baud;
    if (first == 'L') door.localMode = true;

    // The name: a space or NUL ends the first name; later spaces and NULs are dropped.
    door.userFirstName.clear();
    door.userLastName.clear();
    bool inLast = false;
    for (char c : pcboardField(record, 14, 25)) {
        bool gap = c == ' ' || c == '\0';
        if (!inLast) {
            if (gap) inLast = true;
            else door.userFirstName.append(c);
        } else if (!gap) {
            door.userLastName.append(c);
        }
    }

    door.graphicsMode = record[57] == '0' ? 1 : 3;

    // Seconds: A and C the two clock readings, B the time allowed.
    double a = std::trunc(pcboardMbfSingle(record + 72));
    double b = std::trunc(pcboardMbfSingle(record + 76));
    double c = std::trunc(pcboardMbfSingle(record + 80));
    double minutes = std::round((b - (c - a)) / 60.0);
    // Kept in 0-255; a caller already over time has no minutes left.
    if (!(minutes > 0)) minutes = 0;
    if (minutes > 255) minutes = 255;
    door.timeLeft = static_cast<int16_t>(minutes);
}

void pcboard12Read() {
    pcboard12Parse(dropReadFile("PCBOARD.SYS", "Can't read system file PCBOARD.SYS"));
}

void pcboard14Parse(std::string_view data) {
    const unsigned char* record = pcboardRecord(data);

    // "Y" ANSI, "N" or "7" plain; anything else is taken as plain too.
    door.graphicsMode = (record[11] == 'Y' ? 2 : 0) + 1;

    std::string_view speed = pcboardField(record, 13, 5);
    while (!speed.empty() && speed.back() == ' ') speed.remove_suffix(1);
    dropSetSpeed(speed);

    door.userFirstName = upperCase(pcboardTrimName(pcboardField(record, 25, 15)));
    std::string_view fullName = pcboardField(record, 84, 25);
    std::size_t space = fullName.find(' ');
    if (space != std::string_view::npos) fullName.remove_prefix(space + 1);
    door.userLastName = upperCase(pcboardTrimName(fullName));

    door.timeLeft = static_cast<int16_t>(record[109] | (record[110] << 8));

    // The port digit; some packages store the port as a binary number 1-8.
    uint8_t port = record[125];
    if (port >= 1 && port <= 8) door.comPort = port;
    else door.comPort = static_cast<uint8_t>(numberValue(pcboardField(record, 125, 1)));
    if (door.baudRate == 0) door.comPort = 0;

    door.accessLevel = 50;
    door.localMode = door.baudRate == 0 || door.comPort == 0;
}

void pcboard14Read() {
    pcboard14Parse(dropReadFile("PCBoard.Sys", "... Unable to open pcboard.sys file..."));
}
