; triv.ctl -- the door's control file for the demo: local play without a BBS.
; A line whose first or second character is ';' is a comment.
;
; Who runs the board. An empty name at the local logon plays as the sysop.
BBSNAME The Bilby Burrow BBS
SYSOPFIRST Maren
SYSOPLAST Tollick
;
; LOCAL asks for the player's name at the keyboard; no drop file is read.
BBSTYPE LOCAL
;
; The status line at the bottom of the local screen, black on light grey.
STATUS ON
STATFORE 0
STATBACK 7
COLOR
;
; Minutes a player may stay at most.
MAXTIME 60
