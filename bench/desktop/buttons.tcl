# Peer of desktop_buttons.zr in Tcl/Tk 8.6: 1,000 buttons, 40 to a row.
package require Tk
wm title . desktop_buttons
set clicks 0
for {set i 1} {$i <= 1000} {incr i} {
    button .b$i -text $i -command {incr clicks} -padx 0 -pady 0 -borderwidth 1 -font {Helvetica 7}
    place .b$i -x [expr {($i - 1) % 40 * 24}] -y [expr {($i - 1) / 40 * 18}] -width 24 -height 18
}
wm geometry . 960x450
