// game/menu.cpp -- the command menu in its two modes. The highlight mode writes
// each hot-key character once and afterwards only repaints the marks round it,
// stepping over the character with a cursor move.
#include "game/menu.h"

#include "console/console.h"
#include "door/input.h"
#include "door/output.h"
#include "setup/door_state.h"
#include "setup/text.h"

namespace {

constexpr uint8_t KEY_ENTER = 13;
constexpr uint8_t KEY_UP = 30;
constexpr uint8_t KEY_DOWN = 31;
constexpr uint8_t KEY_CURSOR_UP = 5;  // a caller's cursor keys as getKey gives them
constexpr uint8_t KEY_CURSOR_DOWN = 24;

CommandMenu makeGameMenu() {
    struct Item {
        const char* hotKey;
        const char* text;
    };
    // The order here is the order on screen. The league menu puts its item just before the last
    // entry, so the quit item has to stay last.
    static constexpr Item items[] = {
        {"A", "Science & Nature"},   {"B", "History"},
        {"C", "Entertainment"},      {"D", "Geography"},
        {"E", "Books & Liturature"}, {"F", "Sports"},
        {"G", "Pot Luck"},           {"I", "Instructions"},
        {"L", "List Players"},       {"Q", "Quit Back to BBS"},
    };
    CommandMenu m;
    m.title = "T R I V I A  Z A N F E S T";
    m.prompt = "Command :";
    m.titleColour = 12;
    m.secondColour = 12;
    m.hotKeyColour = 14;
    m.itemColour = 15;
    m.highlightColour = 10;
    m.bracketColour = 9;
    // Counted from the table, 10 here. The loop below fills fixed arrays without a check, so the
    // table must not grow past MENU_MAX_ITEMS.
    m.itemCount = sizeof items / sizeof items[0];
    for (int q = 0; q < m.itemCount; ++q) {
        m.hotKeys[q] = items[q].hotKey;
        m.items[q] = items[q].text;
    }
    return m;
}

uint8_t upperKey(uint8_t key) { return (key >= 'a' && key <= 'z') ? key - 'a' + 'A' : key; }

// The item whose hot key the key is; the later of two equal hot keys wins. -1 when none.
int hotKeyItem(const CommandMenu& menu, uint8_t key) {
    // Only the typed key is folded to capitals, so a hot key stored in lower case would match
    // nothing in either mode.
    char typed = static_cast<char>(upperKey(key));
    int found = -1;
    for (int q = 0; q < menu.itemCount; ++q)
        if (menu.hotKeys[q].view() == std::string_view(&typed, 1)) found = q;
    return found;
}

// Draws every item in its unselected form, then marks item 0 over it, so the menu needs at least
// one item.
uint8_t runHighlightMenu(const CommandMenu& menu, const MenuLayout& at) {
    setTextColour(menu.titleColour);
    moveCursor(1, at.titleRow);
    putText(centreOnColumn(menu.title));
    for (int q = 0; q < menu.itemCount; ++q) {
        moveCursor(at.itemColumn, static_cast<int16_t>(at.firstItemRow + q));
        setTextColour(menu.bracketColour);
        putText("[");
        setTextColour(menu.hotKeyColour);
        putText(menu.hotKeys[q]);
        setTextColour(menu.bracketColour);
        putText("] ");
        setTextColour(menu.itemColour);
        putText(menu.items[q]);
    }
    setTextColour(menu.titleColour);
    moveCursor(1, at.promptRow);
    putText(centreOnColumn(menu.prompt));

    // previous is the row that now shows "<" and ">"; current is where they go next.
    int current = 0, previous = 0;
    moveCursor(at.itemColumn, at.firstItemRow);
    setTextColour(menu.highlightColour);
    putText("<");
    setTextColour(menu.hotKeyColour);
    putText(menu.hotKeys[0]);
    setTextColour(menu.highlightColour);
    putText(">");
    for (;;) {
        uint8_t key = getKey();
        // The cursor stands on the current item's row after every repaint.
        bool up = key == '8' || key == KEY_UP || key == KEY_CURSOR_UP;
        bool down = key == '2' || key == KEY_DOWN || key == KEY_CURSOR_DOWN;
        // The highlight stops at both ends and does not wrap.
        if (up && current > 0) --current;
        if (down && current < menu.itemCount - 1) ++current;
        // Looked up after the moves, so a hot key overrides them. Turning the key into Enter lets
        // the repaint below show the chosen item before the return.
        if (int q = hotKeyItem(menu, key); q >= 0) {
            current = q;
            key = KEY_ENTER;
        }
        // The old row is restored before the new one is marked. When the key moved nothing both
        // are the same row, and the reverse order would erase the highlight.
        moveCursor(at.itemColumn, static_cast<int16_t>(at.firstItemRow + previous));
        setTextColour(menu.bracketColour);
        putText("[");
        cursorRight();
        putText("]");
        moveCursor(at.itemColumn, static_cast<int16_t>(at.firstItemRow + current));
        setTextColour(menu.highlightColour);
        putText("<");
        cursorRight();
        putText(">");
        previous = current;
        if (key == KEY_ENTER) {
            setTextColour(door.normalForeColour);
            return static_cast<uint8_t>(menu.hotKeys[current][0]);
        }
    }
}

// Places the text with blank lines and spaces only, so it relies on starting from a cleared
// screen.
uint8_t runPlainMenu(const CommandMenu& menu, const MenuLayout& at) {
    while (consoleWhereY() < at.titleRow) putLine("");
    putLine(centreOnColumn(menu.title));
    putLine("");
    for (int q = 0; q < menu.itemCount; ++q) {
        while (consoleWhereX() < at.itemColumn) putText(" ");
        putLine("[" + menu.hotKeys[q] + "]" + " " + menu.items[q]);
    }
    putLine("");
    putText(centreOnColumn(menu.prompt));
    for (;;) {
        // Folded before the test because this same value is returned; other keys are ignored
        // without a redraw.
        uint8_t key = upperKey(getKey());
        if (hotKeyItem(menu, key) >= 0) return key;
    }
}

}  // namespace

const CommandMenu gameMenu = makeGameMenu();

// With 10 items the height is 14: title on row 5, items on 7 to 16, prompt on 18, with a blank row
// on either side of the items.
MenuLayout menuLayout(const CommandMenu& menu) {
    int count = menu.itemCount;
    int height = count + 4;
    MenuLayout at;
    at.titleRow = static_cast<int16_t>(menuCentreRow - height / 2);
    at.promptRow = static_cast<int16_t>(menuCentreRow + height / 2);
    at.firstItemRow = static_cast<int16_t>(menuCentreRow - count / 2);
    at.lastItemRow = static_cast<int16_t>(menuCentreRow + count / 2);
    // An even count has no middle row, so half on each side would span one row too many: 10 items
    // would end on 17 instead of 16.
    if (count % 2 == 0) {
        --at.lastItemRow;
        --at.promptRow;
    }
    int width = 0;
    for (int q = 0; q < count; ++q)
        width += static_cast<int>(menu.hotKeys[q].size() + menu.items[q].size()) + 3;
    // Centres the average item width, not the widest. The 10 game items total 157, average 15, and
    // start in column 33. The count test avoids dividing by zero.
    at.itemColumn = static_cast<int16_t>(menuCentreColumn - (count > 0 ? width / count : 0) / 2);
    return at;
}

Str centreOnColumn(std::string_view text) {
    // The cast keeps the subtraction signed: 82 characters give -1, where an unsigned result would
    // be huge.
    return spaces(menuCentreColumn - static_cast<int>(text.size() / 2)) + text;
}

void cursorRight() {
    if (!door.localMode) sendToCaller("\x1b[C");
    consoleGotoXY(consoleWhereX() + 1, consoleWhereY());
}

uint8_t runCommandMenu(const CommandMenu& menu) {
    // The menu passed in is const, so the count is limited in a copy, before the layout and
    // drawing that both index the arrays by it.
    CommandMenu copy = menu;
    if (copy.itemCount > MENU_MAX_ITEMS) copy.itemCount = MENU_MAX_ITEMS;
    MenuLayout at = menuLayout(copy);
    clearDisplay();
    return door.ansiOn ? runHighlightMenu(copy, at) : runPlainMenu(copy, at);
}
