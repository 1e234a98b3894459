# Peer of desktop_keys.zr in Tcl/Tk 8.6: a text widget of LINES lines, keys
# typed by the driver (desktop.py).
package require Tk
set n [expr {[info exists env(LINES)] ? $env(LINES) : 10}]
wm title . desktop_keys
text .t -width 80 -height 25 -wrap word
pack .t
for {set i 1} {$i <= $n} {incr i} { .t insert end "line $i of a text typed into, with some words\n" }
focus .t
