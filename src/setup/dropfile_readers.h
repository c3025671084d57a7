// setup/dropfile_readers.h -- what the drop-file readers share, and each reader.
// A reader's ...Read opens its file in dropPath (ending the door with the
// reader's message when it cannot); its ...Parse takes the file's bytes, any
// bytes at all, and fills the caller fields.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "setup/counted_string.h"
#include "setup/door_state.h"

using DropLines = std::vector<std::string>;

// Each BBS family's step: a logon, or its drop file read and parsed (read), and
// the parser alone (parse: for bytes at hand; nullptr for a logon). Family 6
// has none.
struct DropReader {
    BbsKind kind;
    void (*read)();
    void (*parse)(std::string_view data);
};
// The family's entry; nullptr for a kind without one.
const DropReader* dropReaderFor(BbsKind kind);

// The file's contents split into text lines (CR LF, LF or CR; cut at 255).
DropLines dropLines(std::string_view data);
// Line n, counted from 1; the empty text past the end of the file.
std::string_view dropLine(const DropLines& lines, int n);
// Reads dropPath + name whole (a regular file of at most 64 KiB). On failure: the message through
// reportSetupError, then the door ends with exit status 0.
std::string dropReadFile(std::string_view name, const Str& errorMessage);

// Before the first space every character goes to first; after it every
// character that is not a space goes to last (both emptied first).
void dropNameSplit(std::string_view line, CountedString<30>& first, CountedString<30>& last,
                   bool upper);
// first: the line up to its first space; last: everything after that space.
void dropFirstWordAndRest(std::string_view line);
// True when the text, without leading and trailing spaces, is one or more
// decimal digits and nothing else.
bool dropIsPlainNumber(std::string_view text);
// Sets baudRate from a speed text as numberValue reads it; a decimal speed above
// 65535 sets baudRate to 65535 and keeps the whole figure in callerSpeed.
void dropSetSpeed(std::string_view text);
// Leading and trailing spaces removed.
std::string_view dropTrimSpaces(std::string_view text);

void dorinfoRead();
void dorinfoParse(std::string_view data);
void pcboard12Read();
void pcboard12Parse(std::string_view data);
void pcboard14Read();
void pcboard14Parse(std::string_view data);
// The four-byte Microsoft Binary Format single at p, as a double.
double pcboardMbfSingle(const unsigned char* p);
void chainRead();
void chainParse(std::string_view data);
void infoBbsRead();
void infoBbsParse(std::string_view data);
void callinfoRead();
void callinfoParse(std::string_view data);
void doorSysRead();
void doorSysParse(std::string_view data);
void sfdoorsRead();
void sfdoorsParse(std::string_view data);
void jumperRead();
void jumperParse(std::string_view data);
void door32Read();
void door32Parse(std::string_view data);
