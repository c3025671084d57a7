// game/menu.h -- the command menu: a titled block of up to 20 items centred on
// the screen, each with a one-character hot key. ANSI callers move a highlight
// and confirm with Enter or jump with a hot key; others type a hot key.
#pragma once

#include <cstdint>
#include <string_view>

#include "setup/counted_string.h"

constexpr int MENU_MAX_ITEMS = 20;
constexpr int16_t menuCentreRow = 12;
constexpr int16_t menuCentreColumn = 40;

struct CommandMenu {
    CountedString<80> title;
    CountedString<80> prompt;
    uint8_t titleColour = 0;   // title and prompt
    uint8_t secondColour = 0;  // held, not used
    uint8_t hotKeyColour = 0;
    uint8_t itemColour = 0;
    uint8_t highlightColour = 0;  // "<" and ">" round the highlighted hot key
    uint8_t bracketColour = 0;    // "[" and "]" round the others
    uint8_t itemCount = 0;        // 1 to 20
    CountedString<1> hotKeys[MENU_MAX_ITEMS];
    CountedString<80> items[MENU_MAX_ITEMS];
};

extern const CommandMenu gameMenu;

// Where a menu's lines go; both modes use it.
struct MenuLayout {
    int16_t titleRow, promptRow, firstItemRow, lastItemRow, itemColumn;
};
MenuLayout menuLayout(const CommandMenu& menu);

// The text with 40 - (length div 2) spaces in front (none below 1): its middle on column 40.
Str centreOnColumn(std::string_view text);
// One column right on both screens without writing: ESC "[C" to the caller
// (unless localMode), the local cursor one column on.
void cursorRight();

// Draws the menu, waits for a choice and returns the chosen item's hot key
// (highlight mode: as stored; plain mode: the typed key upper-cased).
uint8_t runCommandMenu(const CommandMenu& menu);
