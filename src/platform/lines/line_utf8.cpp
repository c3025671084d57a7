// platform/lines/line_utf8.cpp -- CP437 bytes to UTF-8 and back, for callers whose
// terminal has no CP437. Control codes stay control codes on the wire (CR, LF,
// ESC, bell and form feed must keep working), so only printable bytes map to glyphs.
#include "platform/lines/line_utf8.h"

#include "platform/codepage/cp437.h"

void utf8Encode(uint8_t cp437, std::string& out) {
    if (cp437 < 0x80) out.push_back(static_cast<char>(cp437));
    else cp437AppendUtf8(out, cp437);
}

void utf8Decode(LineUtf8& u, uint8_t byte, std::vector<uint8_t>& out) {
    if (u.pending > 0) {
        if ((byte & 0xC0) == 0x80) {
            u.code = u.code << 6 | (byte & 0x3F);
            if (--u.pending > 0) return;
            int mapped = cp437FromUnicode(u.code);
            out.push_back(mapped < 0 ? '?' : static_cast<uint8_t>(mapped));
            return;
        }
        // A sequence cut short: it reads as '?', and this byte starts afresh.
        u.pending = 0;
        out.push_back('?');
    }
    if (byte < 0x80) {
        out.push_back(byte);
    } else if ((byte & 0xE0) == 0xC0) {
        u.code = byte & 0x1F;
        u.pending = 1;
    } else if ((byte & 0xF0) == 0xE0) {
        u.code = byte & 0x0F;
        u.pending = 2;
    } else if ((byte & 0xF8) == 0xF0) {
        u.code = byte & 0x07;
        u.pending = 3;
    } else {
        out.push_back('?');
    }
}
