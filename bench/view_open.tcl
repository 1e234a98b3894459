# Peer of view_open.zr in Tcl/Tk 8.6: a toplevel of 500 widgets, 25 to a row,
# each 38x36 with a text, a background colour and a one-pixel black border;
# every second one a canvas painted with a red-to-blue vertical gradient (one
# line a row, as Tk has no gradients). The window is mapped and painted once
# (update), then destroyed, 20 times over. Needs an X display (bench/run.py
# starts Xvfb when none).
package require Tk
wm withdraw .
for {set n 1} {$n <= 20} {incr n} {
    set t [toplevel .w$n]
    wm geometry $t 1000x760
    for {set k 1} {$k <= 500} {incr k} {
        set x [expr {($k - 1) % 25 * 40}]
        set y [expr {($k - 1) / 25 * 38}]
        set w $t.f$k
        set bg [format "#%02x%02x%02x" [expr {$k % 256}] 100 200]
        if {$k % 2 == 0} {
            canvas $w -width 36 -height 34 -highlightthickness 1 -highlightbackground black -borderwidth 0 -background $bg
            for {set r 0} {$r < 36} {incr r} {
                set u [expr {$r * 255 / 35}]
                $w create line 0 $r 38 $r -fill [format "#%02x00%02x" [expr {255 - $u}] $u]
            }
            $w create text 19 18 -text "f$k"
        } else {
            label $w -text "f$k" -background $bg -borderwidth 1 -relief solid
        }
        place $w -x $x -y $y -width 38 -height 36
    }
    update
    set count [llength [winfo children $t]]
    set size "[winfo width $t]x[winfo height $t]"
    destroy $t
}
puts "$size $count"
exit
