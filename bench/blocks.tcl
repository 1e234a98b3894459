set b {}
for {set i 1} {$i <= 1000000} {incr i} { lappend b [expr {$i * 2}] }
set s 0
foreach v $b { if {$v % 3 == 0} { incr s $v } }
puts "[llength $b] $s"
