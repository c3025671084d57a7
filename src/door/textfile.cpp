// door/textfile.cpp -- shows a text file to the caller and on the local screen,
// exactly as stored, through the local ANSI interpreter. Plain files pause every
// 23 lines; either side can pause with Ctrl-S and break off with Ctrl-K or
// Ctrl-C. The file ends at its physical end or its first Ctrl-Z. The bytes go
// out in runs that end at a line feed: what one at a time would show, with one
// key check per run instead of one per byte.
#include "door/textfile.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "comms/port.h"
#include "console/console.h"
#include "door/input.h"
#include "door/output.h"
#include "platform/services/dosfile.h"
#include "platform/board/program.h"
#include "setup/door_state.h"

namespace {

constexpr uint8_t CTRL_C = 3;
constexpr uint8_t CTRL_K = 11;
constexpr uint8_t CTRL_S = 19;
constexpr uint8_t CTRL_Z = 26;
constexpr uint8_t LINE_FEED = 10;
constexpr int16_t PAGE_LINES = 23;
constexpr int TOP_LEVEL = 4;
constexpr std::size_t READ_BLOCK = 4096;

constexpr const char* PROMPT = "Continue,Stop,Non-stop ? ";
constexpr const char* PROMPT_ERASE = "\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b";  // 26

// Display levels whose variant (".ASC", ".ANS") runs through without pausing.
constexpr bool levelPauses[TOP_LEVEL + 1] = {true, true, false, false, true};

// The open file read in blocks; a read failure is a run-time error. The file
// is closed on every way out, a halt from inside a key wait included.
struct TextReader {
    DosFile file;
    char block[READ_BLOCK];
    std::size_t length = 0;
    std::size_t next = 0;
    bool ended = false;
    ~TextReader() { close(); }
    void close() {
        if (file.handle >= 0) dosClose(file);
        file.handle = -1;
    }
};

// True at the physical end or at a Ctrl-Z.
bool readerAtEnd(TextReader& r) {
    if (r.ended) return true;
    if (r.next == r.length) {
        r.next = 0;
        r.length = 0;
        uint16_t error = dosRead(r.file, r.block, READ_BLOCK, r.length);
        if (error != DOS_OK) runtimeError(error);
    }
    r.ended = r.length == 0 || static_cast<uint8_t>(r.block[r.next]) == CTRL_Z;
    return r.ended;
}

// The next run of the file into run (not empty; readerAtEnd was false): up to
// and with the first line feed, short of a Ctrl-Z, within the block read and
// at most a counted string long.
void readerNextRun(TextReader& r, Str& run) {
    const char* from = r.block + r.next;
    std::size_t size = std::min(r.length - r.next, Str::capacity);
    if (const void* feed = std::memchr(from, LINE_FEED, size))
        size = static_cast<std::size_t>(static_cast<const char*>(feed) - from) + 1;
    if (const void* end = std::memchr(from, CTRL_Z, size))
        size = static_cast<std::size_t>(static_cast<const char*>(end) - from);
    run.assign(std::string_view(from, size));
    r.next += size;
}

struct SavedFlags {
    bool morePrompt;
    bool localAnsi;
};

void restoreFlags(const SavedFlags& saved) {
    door.morePrompt = saved.morePrompt;
    door.localAnsi = saved.localAnsi;
}

// The variant to show and whether it pauses: the name itself when it has an
// extension, else the richest variant that exists from graphicsMode down to 0.
Str chooseFile(const Str& fileName, bool& pauses) {
    pauses = true;
    for (std::size_t i = 0; i < fileName.size(); ++i)
        if (fileName[i] == '.') return fileName;
    int level = door.graphicsMode > TOP_LEVEL ? TOP_LEVEL : door.graphicsMode;
    for (; level >= 0; --level) {
        Str candidate = fileName + fileExtensions[level];
        if (fileExists(candidate)) {
            pauses = levelPauses[level];
            return candidate;
        }
    }
    return "ERROR";
}

// The page prompt; true when the answer stops the display, noPause set by "N".
bool pagePrompt(bool& noPause) {
    putText(PROMPT);
    uint8_t answer = getKey();
    putText(PROMPT_ERASE);
    consoleClearEol();  // the caller's copy stays under the following text
    if (answer == 'N' || answer == 'n') noPause = true;
    return answer == 'S' || answer == 's';
}

}  // namespace

bool fileExists(const Str& fileName) { return dosFileExists(fileName.view()); }

void showTextFile(const Str& fileName) {
    const SavedFlags saved{door.morePrompt, door.localAnsi};
    door.morePrompt = false;
    door.localAnsi = true;

    bool pauses = true;
    Str chosen = chooseFile(fileName, pauses);
    bool noPause = !pauses;

    TextReader reader;
    if (dosOpen(reader.file, chosen.view(), DosMode::read) != DOS_OK) {
        putLine("File " + fileName + " missing - please inform sysop");
        restoreFlags(saved);
        return;
    }

    bool stop = false;
    int16_t lineNumber = 1;
    uint8_t previous = 0;
    uint8_t interruptKey = ' ';
    Str run;
    for (;;) {
        if (stop || readerAtEnd(reader)) {
            reader.close();
            restoreFlags(saved);
            setTextColour(door.normalForeColour);
            return;
        }
        if (previous == LINE_FEED) ++lineNumber;
        if (lineNumber == PAGE_LINES + 1 && !noPause) {
            lineNumber = 1;
            stop = pagePrompt(noPause);
        }
        readerNextRun(reader, run);
        previous = run.byte(run.size() - 1);
        if (keyWaiting()) {
            interruptKey = getKey();
            if (interruptKey == CTRL_S) interruptKey = getKey();
        }
        if (interruptKey == CTRL_K || interruptKey == CTRL_C) {
            reader.close();
            portPurgeOutput();
            putLine("");
            restoreFlags(saved);
            return;
        }
        if (!stop) putText(run);
    }
}
