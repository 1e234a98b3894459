set parts {}
for {set i 1} {$i <= 100000} {incr i} { lappend parts "k$i=[expr {$i*3}];" }
set t [join $parts ""]
set total 0
set count 0
foreach {all v} [regexp -all -inline {k[0-9]+=([0-9]+);} $t] { incr total $v; incr count }
puts "$count $total"
