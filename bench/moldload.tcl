set b {}
for {set i 1} {$i <= 100000} {incr i} { lappend b [list $i "s-$i" [expr {$i * 1.5}]] }
set t [string cat "" $b]
set c [list {*}$t]
set s 0
foreach r $c { incr s [expr {[lindex $r 0] + [string length [lindex $r 1]]}] }
puts "[llength $c] $s"
