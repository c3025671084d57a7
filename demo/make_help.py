#!/usr/bin/env python3
"""Writes the demo's help file in its three forms, as code page 437 bytes with
CR LF line ends: QUOLLEX.HLP (plain text), QUOLLEX.ASC (the same inside
box-drawing characters) and QUOLLEX.ANS (ANSI colours, starting with a clear
screen). Every line stays under 80 columns. Run it from any directory; it
writes next to itself."""
from pathlib import Path

HERE = Path(__file__).parent
WIDTH = 74  # text columns inside the box of the .ASC and .ANS forms (78 in all)

TITLE = "TRIVIA ZANFEST  -  HOW TO PLAY"

# (kind, text): "head" a heading, "menu" a row of the menu (two key/text
# pairs), "text" a paragraph line, "" a blank line.
BODY = [
    ("text", "Trivia Zanfest asks you questions in seven categories. Answer one"),
    ("text", "right and its points are added to your score; the best players are"),
    ("text", "listed in the rankings."),
    ("", ""),
    ("head", "THE MENU"),
    ("menu", (("A", "Science & Nature"), ("E", "Books & Liturature"))),
    ("menu", (("B", "History"), ("F", "Sports"))),
    ("menu", (("C", "Entertainment"), ("G", "Pot Luck"))),
    ("menu", (("D", "Geography"), ("I", "These instructions"))),
    ("menu", (("L", "List the players"), ("Q", "Quit back to the BBS"))),
    ("", ""),
    ("text", "Press the letter of your choice. With ANSI colour you can also move"),
    ("text", "the highlight with the arrow keys (or 8 and 2) and press Enter. At"),
    ("text", "the sysop's own keyboard the arrow keys change the time left, so"),
    ("text", "use 8 and 2 there."),
    ("", ""),
    ("head", "ANSWERING"),
    ("text", "Under the question the answer is hidden: a small square for each"),
    ("text", "letter and # for each digit; spaces and punctuation are shown. Type"),
    ("text", "your guess and press Enter. Small or capital letters are the same,"),
    ("text", "but spelling and spaces count, so add no spaces of your own. Years"),
    ("text", "and other numbers are typed in digits."),
    ("", ""),
    ("text", "Each wrong guess costs points and one try. Letters of a wrong guess"),
    ("text", "that stand in the right place are uncovered, so a near miss helps"),
    ("text", "on the next try. When the tries run out the question scores nothing."),
    ("", ""),
    ("head", "VISITS"),
    ("text", "A category's questions come in turn; one nobody has answered waits"),
    ("text", "for the next player. You play a set number of questions per visit,"),
    ("text", "and you may visit once a day."),
    ("", ""),
    ("text", "Good luck!"),
]

# Code page 437 box-drawing bytes.
TL, TR, BL, BR, H, V = b"\xc9", b"\xbb", b"\xc8", b"\xbc", b"\xcd", b"\xba"
RULE = b"\xc4"
ESC = b"\x1b"


def menu_text(pairs):
    (k1, t1), (k2, t2) = pairs
    return "  %s  %-22s %s  %s" % (k1, t1, k2, t2)


def plain():
    lines = [" " * ((WIDTH - len(TITLE)) // 2) + TITLE, ""]
    for kind, text in BODY:
        if kind == "menu":
            lines.append(menu_text(text))
        elif kind == "head":
            lines.append(text)
            lines.append("-" * len(text))
        else:
            lines.append(text)
    return b"".join(line.encode("ascii") + b"\r\n" for line in lines)


def boxed(line_bytes, visible):
    return V + b" " + line_bytes + b" " * (WIDTH - visible) + b" " + V


def ascii_art():
    out = [TL + H * (WIDTH + 2) + TR, boxed(TITLE.center(WIDTH).encode("ascii"), WIDTH),
           V + b" " + RULE * WIDTH + b" " + V]
    for kind, text in BODY:
        if kind == "menu":
            text = menu_text(text)
        body = text.encode("ascii")
        out.append(boxed(body, len(body)))
        if kind == "head":
            out.append(boxed(RULE * len(body), len(body)))
    out.append(BL + H * (WIDTH + 2) + BR)
    return b"".join(line + b"\r\n" for line in out)


def sgr(*params):
    return ESC + b"[" + b";".join(str(p).encode() for p in params) + b"m"


def ansi():
    frame = sgr(0, 34)
    out = [ESC + b"[2J" + frame + TL + H * (WIDTH + 2) + TR,
           frame + V + b" " + sgr(1, 36) + TITLE.center(WIDTH).encode("ascii") + frame + b" " + V,
           frame + V + b" " + RULE * WIDTH + b" " + V]
    for kind, text in BODY:
        if kind == "menu":
            (k1, t1), (k2, t2) = text
            body = (b"  " + sgr(1, 33) + k1.encode() + sgr(0, 37) + b"  " + ("%-22s " % t1).encode()
                    + sgr(1, 33) + k2.encode() + sgr(0, 37) + b"  " + t2.encode())
            visible = len(menu_text(text))
        elif kind == "head":
            body, visible = sgr(1, 33) + text.encode("ascii"), len(text)
        else:
            body, visible = sgr(0, 37) + text.encode("ascii"), len(text)
        out.append(frame + V + b" " + body + b" " * (WIDTH - visible) + frame + b" " + V)
        if kind == "head":
            out.append(frame + V + b" " + sgr(0, 33) + RULE * len(text)
                       + b" " * (WIDTH - len(text)) + frame + b" " + V)
    out.append(frame + BL + H * (WIDTH + 2) + BR + sgr(0))
    return b"".join(line + b"\r\n" for line in out)


def main():
    for name, data in (("QUOLLEX.HLP", plain()), ("QUOLLEX.ASC", ascii_art()), ("QUOLLEX.ANS", ansi())):
        (HERE / name).write_bytes(data)


if __name__ == "__main__":
    main()
