; triv.ctl -- the door's control file: how the BBS starts the door and how the
; sysop's screen looks. The door reads it from its own directory at every start.
;
; One setting per line: a keyword, a space, its value. Keywords and word values
; may be written in any case. A line whose first or second character is ";" is
; a comment; blank lines are skipped. Only spaces separate words. A keyword the
; door does not know is ignored, and a number it cannot read counts as 0, so
; check a changed line with:  trivia-check DIR
;
; --- The board ---------------------------------------------------------------
;
; BBSNAME: the board's name as the door keeps it; callers never see it (they
; are greeted with line 1 of trivia.cfg). CHAIN.TXT brings the board's own
; name; DOOR32.SYS brings the host software's name (its line 4) in its place.
BBSNAME Your Board Name
;
; SYSOPFIRST, SYSOPLAST: the sysop's first and last name: the player of a
; sysop logon (BBSTYPE SYSOP), and of a local logon answered with Enter alone.
SYSOPFIRST Sysop
SYSOPLAST Name
;
; --- The drop file -----------------------------------------------------------
;
; BBSTYPE: which drop file the BBS writes for the door, read from the directory
; given with /P on the door's command line (the /L, /M, /S and /D switches win
; over this line). One of:
;   DOORSYS   DOOR.SYS
;   DOOR32    DOOR32.SYS (the caller's line is the socket or handle it names)
;   QUICK     DORINFOn.DEF, n the node number (RBBS is the same)
;   PCB12     PCBOARD.SYS, PCBoard 12 layout      PCB14   the 14 layout
;   WWIV      CHAIN.TXT          PHOENIX   INFO.BBS     WILDCAT  CALLINFO.BBS
;   SPITFIRE  SFDOORS.DAT        2AM       JUMPER.DAT
;   LOCAL     no drop file: a local logon asks for a name at the keyboard
;   SYSOP     no drop file: the sysop (SYSOPFIRST SYSOPLAST) plays at once
; A value not in this list stops the door with "Invalid parameter".
BBSTYPE DOORSYS
;
; COLOR1: for DORINFOn.DEF only. Put it in when the BBS writes 1 in line 10
; for a caller with ANSI colour (many current packages do); without it, 1
; means plain text with extended characters.
;COLOR1
;
; --- Time --------------------------------------------------------------------
;
; MAXTIME: the most minutes a caller may stay in the door. The time left that
; the drop file gives (120 at a local logon) is cut to this. 999, the door's
; default, leaves the BBS's own limit in charge; lower it to keep visits short.
; Digits only: a typo such as 3O (letter O) reads as 0, and then every visit
; ends at once with "Time limit exceeded".
MAXTIME 999
;
; STATUS: ON shows the status line (caller, door and node, minutes left) at
; the bottom of the sysop's screen and ends the visit when the caller's time
; is up; OFF shows no status line and never ends a visit for lack of time.
STATUS ON
;
; --- The sysop's screen ------------------------------------------------------
;
; STATFORE, STATBACK: the status line's text and background colour, PC colour
; numbers: 0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown,
; 7 light grey (8-15 the bright forms of 0-7 for STATFORE; 0-7 for STATBACK).
STATFORE 0
STATBACK 7
;
; COLOR shows colours on the sysop's screen; MONO leaves it in one colour.
COLOR
;
; QUIET: bells in the door's text do not beep on the sysop's side (the caller
; still hears them). Remove the ";" to turn it on.
;QUIET
;
; 43LINE: the sysop's screen uses its 43/50-line text mode instead of 25 lines.
;43LINE
;
; --- The serial port ---------------------------------------------------------
;
; INTERNAL: drive the serial port with the door's own UART driver instead of
; the FOSSIL driver. Needed when no FOSSIL driver is there (DOOR_FOSSIL=off).
;INTERNAL
;
; --- Reports -----------------------------------------------------------------
;
; LOGFILE: where the door's warnings and errors go when its standard error is
; the caller's own line (a host that runs the door on a pseudo-terminal or a
; socket for standard I/O and error alike); they never reach the caller. A
; path relative to this directory, or absolute. Without the line: trivia.log
; here. With standard error anywhere else the line changes nothing.
;LOGFILE trivia.log
