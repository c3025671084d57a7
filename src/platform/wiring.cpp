// platform/wiring.cpp -- wiring the COM ports: each DOOR_COMn value is
// an endpoint and options after commas; the endpoint's open hook does the host
// work, and any failure stops the program before the door starts.
#include "platform/wiring.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/services/environment.h"
#include "platform/services/bios_serial.h"
#include "platform/services/fossil_service.h"
#include "platform/lines/line.h"
#include "platform/lines/line_endpoints.h"
#include "platform/lines/line_fd.h"
#include "platform/board/clock.h"
#include "platform/board/machine.h"
#include "platform/board/program.h"
#include "platform/devices/uart8250.h"

namespace {

constexpr int SERIAL_WIRING_EXIT = 2;
constexpr uint32_t SERIAL_CLOSE_FLUSH_MS = 2000;

struct SerialEndpoint {
    std::string_view prefix;  // value starts with it
    bool telnetByDefault;
    LineOpen open;
};

// Longest prefixes first where one begins another (tcp-listen: before tcp:).
constexpr SerialEndpoint serialEndpoints[] = {
    {"tcp-listen:", true, lineOpenTcpListen},
    {"tcp:", true, lineOpenTcp},
    {"fd:", false, lineOpenFd},
    {"stdio", false, lineOpenStdio},
    {"pty", false, lineOpenPty},
    {"/dev/", false, lineOpenSerial},
};

// The machine pump of the serial side: host bytes in, device models moved,
// output pushed out again in the same poll. The device models run at every
// poll where something they read has changed since their last pass (a pass
// with nothing changed would do nothing); the endpoints only when the machine
// says host work is due.
void wiringPump() {
    bool host = machineHostDue();
    if (host) linePumpAll();
    if (lineTakeModelsDue()) {
        uart8250Pump();
        fossilServicePump();
    }
    if (!host) return;
    for (int com = 1; com <= LINE_PORTS; ++com) {
        Line* line = lineOf(com);
        if (line->ops && !line->output.empty()) linePump(com);
    }
}

[[noreturn]] void wiringError(const std::string& setting, const std::string& value,
                              const std::string& reason) {
    // Held while the local console has the terminal; written when its exit handler gives it back.
    wiringGuardReports();
    programReport(setting + "=" + value + ": " + reason);
    std::exit(SERIAL_WIRING_EXIT);
}

[[noreturn]] void serialWiringError(int com, const std::string& value, const std::string& reason) {
    wiringError("DOOR_COM" + std::to_string(com), value, reason);
}

// A positive number of at most 7 digits.
bool wiringNumber(std::string_view digits, uint32_t& number) {
    number = 0;
    if (digits.empty() || digits.size() > 7) return false;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + static_cast<uint32_t>(c - '0');
    }
    return number != 0;
}

// Applies comma-separated line options in order (the last of telnet and raw
// wins); false, with the reason in error, at the first one outside the set.
// serialDevice: lock=BAUD is allowed too.
bool wiringLineOptions(std::string_view options, WiringLineOptions& line, std::string& error,
                       bool serialDevice = false) {
    while (!options.empty()) {
        std::string_view option = options.substr(0, options.find(','));
        options = option.size() < options.size() ? options.substr(option.size() + 1) : "";
        if (option == "telnet") line.telnet = true;
        else if (option == "raw") line.telnet = false;
        else if (option == "utf8") line.utf8 = true;
        else if (option == "auto") line.autoCodePage = true;
        else if (option == "baud") line.atBaud = true;
        else if (option.starts_with("cps=")) {
            if (!wiringNumber(option.substr(4), line.cps)) {
                error = "cps= takes a number of bytes a second";
                return false;
            }
        } else if (serialDevice && option.starts_with("lock=")) {
            if (!wiringNumber(option.substr(5), line.lockedBaud)) {
                error = "lock= takes a speed in bit/s";
                return false;
            }
        } else {
            error = "unknown option '" + std::string(option) +
                    "' (telnet, raw, utf8, auto, baud, cps=N" +
                    (serialDevice ? ", lock=BAUD" : "") + ")";
            return false;
        }
    }
    return true;
}

std::string wiringUpper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The inherited line's options, ending the program on a bad DOOR_DOOR32_LINE.
WiringLineOptions wiringInheritedOrExit() {
    WiringLineOptions line;
    std::string error;
    if (!wiringInheritedOptions(line, error))
        wiringError("DOOR_DOOR32_LINE", envGet("DOOR_DOOR32_LINE"), error);
    return line;
}

void wiringPort(int com, const std::string& value) {
    std::string_view setting = value;
    std::string_view endpoint = setting.substr(0, setting.find(','));
    const SerialEndpoint* chosen = nullptr;
    for (const SerialEndpoint& e : serialEndpoints) {
        bool bare = e.prefix.back() != ':' && e.prefix.back() != '/';
        if (bare ? (endpoint == e.prefix || endpoint.starts_with(std::string(e.prefix) + ":"))
                 : endpoint.starts_with(e.prefix)) {
            chosen = &e;
            break;
        }
    }
    if (!chosen)
        serialWiringError(com, value,
                          "unknown line (tcp-listen:, tcp:, fd:, stdio, pty, /dev/...)");
    WiringLineOptions line{chosen->telnetByDefault, false};
    std::string_view options =
        endpoint.size() < setting.size() ? setting.substr(endpoint.size() + 1) : "";
    std::string error;
    bool serialDevice = chosen->open == lineOpenSerial;
    if (!wiringLineOptions(options, line, error, serialDevice))
        serialWiringError(com, value, error);
    std::string_view argument = endpoint.substr(std::min(endpoint.size(), chosen->prefix.size()));
    if (!argument.empty() && argument.front() == ':' && chosen->prefix.back() != ':')
        argument.remove_prefix(1);
    if (chosen->prefix == "/dev/") argument = endpoint;
    bool opened = line.lockedBaud
                      ? lineOpenSerialLocked(com, std::string(argument), line.lockedBaud,
                                             line.telnet, line.utf8, error)
                      : chosen->open(com, std::string(argument), line.telnet, line.utf8, error);
    if (!opened) serialWiringError(com, value, error);
    lineSetPace(com, line.cps, line.atBaud);
    lineOf(com)->autoCodePage = line.autoCodePage;
}

}  // namespace

void wiringInstall(bool fossil) {
    uart8250Init();
    if (fossil) fossilServiceInit();
    else biosSerialInit();  // a PC without a FOSSIL driver: the BIOS's own serial service
    machineAddPump(wiringPump, &lineState.modelsDue);
    machineSetHangUpHandler(lineHangUpOnSignal);
}

void wiringInit() {
    lineInit();
    for (int com = 1; com <= LINE_PORTS; ++com) {
        std::string value = envGet("DOOR_COM" + std::to_string(com));
        if (!value.empty()) wiringPort(com, value);
    }
    wiringInheritedOrExit();  // a bad setting stops the program before the door starts, as above
    wiringGuardReports();
    std::string fossil = envGet("DOOR_FOSSIL");
    wiringInstall(fossil != "off" && fossil != "OFF");
}

bool wiringFd(int com, int fd, bool telnet) {
    if (!lineOf(com) || !lineFdIsOpen(fd)) return false;
    std::string error;
    return lineOpenFd(com, std::to_string(fd), telnet, false, error);
}

bool wiringIsWired(int com) { return lineWired(com); }

bool wiringInheritedOptions(WiringLineOptions& line, std::string& error) {
    // The settings from before DOOR_DOOR32_LINE make telnet the default.
    line = WiringLineOptions{};
    line.telnet = wiringUpper(envGet("DOOR_DOOR32_TELNET")) == "ON" ||
                  wiringUpper(envGet("DOOR_COM1")).find(",TELNET") != std::string::npos;
    return wiringLineOptions(envGet("DOOR_DOOR32_LINE"), line, error);
}

bool wiringInherited(int com, int fd) {
    WiringLineOptions line = wiringInheritedOrExit();
    if (!lineOf(com) || !lineFdIsOpen(fd)) return false;
    std::string error;
    if (!lineOpenFd(com, std::to_string(fd), line.telnet, line.utf8, error)) return false;
    lineSetPace(com, line.cps, line.atBaud);
    lineOf(com)->autoCodePage = line.autoCodePage;
    wiringGuardReports();
    return true;
}

bool wiringProbeCodePage(int com) {
    Line* line = lineOf(com);
    if (!line || !line->ops || !line->autoCodePage || line->utf8On) return false;
    lineWatchReports(com);
    // Carriage return, U+00E9 in UTF-8 (two characters in code page 437), the request.
    for (char c : std::string_view("\r\xc3\xa9\x1b[6n")) lineSend(com, static_cast<uint8_t>(c));
    uint64_t start = clockMs();
    while (line->report.column == 0 && line->connected && clockMs() - start < WIRING_PROBE_WAIT_MS)
        machineDelay(10);
    bool utf8 = line->report.column == 2;
    for (char c : std::string_view("\r\x1b[K")) lineSend(com, static_cast<uint8_t>(c));
    if (utf8) lineSetUtf8(com, true);
    return utf8;
}

void wiringGuardReports() {
    for (int com = 1; com <= LINE_PORTS; ++com) {
        const Line* line = lineOf(com);
        if (line && line->ops && lineFdSharesLine(*line, STDERR_FILENO)) programReportsToLog();
    }
}

void wiringGuardReportsEarly() {
    for (int com = 1; com <= LINE_PORTS; ++com) {
        std::string value = envGet("DOOR_COM" + std::to_string(com));
        std::string endpoint = value.substr(0, value.find(','));
        bool shared = false;
        if (endpoint == "stdio")
            shared = lineFdSameChannel(STDIN_FILENO, STDERR_FILENO) ||
                     lineFdSameChannel(STDOUT_FILENO, STDERR_FILENO);
        else if (endpoint.starts_with("fd:"))
            shared = lineFdSameChannel(std::atoi(endpoint.c_str() + 3), STDERR_FILENO);
        if (shared) programReportsToLog();
    }
}

bool wiringFdIsSocket(int fd) { return fd >= 0 && lineFdIsSocket(fd); }

void wiringShutdown() {
    for (int com = 1; com <= LINE_PORTS; ++com) {
        lineFlush(com, SERIAL_CLOSE_FLUSH_MS);
        lineClose(com);
    }
}
