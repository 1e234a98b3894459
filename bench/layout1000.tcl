# Peer of layout1000.zr in Tcl/Tk 8.6: the same 1,000 widgets of ten kinds,
# 30 to a row, each 30x14, placed in one toplevel, then mapped and painted
# once (update). Needs an X display (bench/run.py starts Xvfb when none).
package require Tk
wm withdraw .
set t [toplevel .w]
set kinds {label button entry checkbutton frame label ttk::progressbar scale checkbutton entry}
set x 20
set y 20
for {set i 1} {$i <= 1000} {incr i} {
    set k [lindex $kinds [expr {($i - 1) % 10}]]
    set w $t.f$i
    switch -- $k {
        label { label $w -text txt }
        button { button $w -text btn }
        entry { entry $w; $w insert 0 fld }
        checkbutton { checkbutton $w -text tg }
        frame { frame $w -background #c82828 }
        ttk::progressbar { ttk::progressbar $w -value 50 }
        scale { scale $w -orient horizontal -showvalue 0 }
    }
    place $w -x $x -y $y -width 30 -height 14
    incr x 32
    if {$i % 30 == 0} { set x 20; incr y 16 }
}
wm geometry $t [expr {20 + 30 * 32}]x[expr {$y + 36}]
update
puts "[llength [winfo children $t]] faces true"
exit
