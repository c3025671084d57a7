// door/output.h -- every character the door shows: to the caller first (through
// the port layer, unless localMode), then the same on the local screen.
#pragma once

#include <cstdint>
#include <string_view>

#include "setup/counted_string.h"

extern const uint16_t ansiForeCodes[16];
extern const uint16_t ansiBackCodes[8];

void sendToCaller(const Str& text);  // port only; callers test localMode first
void putText(const Str& text);       // no line end
void putLine(const Str& text);  // text and CR LF (cut at 255); counts the line, "<More>" every 23
void morePause();               // "<More>", a key, and the prompt rubbed out
// The key the "<More>" pause waits for. The key wait lives above the output (it
// prints through it), so startupInit hands it in: getKey. Before that the
// pause does not wait.
using MoreKeyWait = uint8_t (*)();
void setMoreKeyWait(MoreKeyWait wait);
void setTextColour(int16_t colour);  // nothing at all unless ansiOn
void setBackColour(int16_t colour);
void moveCursor(int16_t column, int16_t row);
void clearDisplay();  // form feed to the caller, local window cleared, lineCount 1
void setLocalTextColour(uint16_t colour);  // local console only (when localColour); remembered
void setLocalBackColour(uint16_t colour);
