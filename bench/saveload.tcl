set path "/tmp/zorva-bench-saveload-[pid].tcl.txt"
set b {}
for {set i 1} {$i <= 600000} {incr i} {
    lappend b [list $i "item-$i" [expr {$i * 0.25}] "the quick brown fox jumps over the lazy dog $i"]
}
set out [open $path w]
puts $out $b
close $out
set in [open $path r]
set text [read $in]
close $in
file delete $path
set c [list {*}$text]
set s 0; set q 0
foreach r $c {
    incr s [expr {[lindex $r 0] + [string length [lindex $r 1]] + [string length [lindex $r 3]]}]
    if {[lindex $r 2] > 1000.0} {incr q}
}
puts "[llength $c] $s $q"
