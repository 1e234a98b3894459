set depts {sales ops dev hr support}
set t {}
for {set i 1} {$i <= 200000} {incr i} {
    lappend t [list $i "user-$i" [lindex $depts [expr {$i % 5}]] [expr {$i * 7919 % 100000}]]
}
set total 0
foreach r $t { if {[lindex $r 2] eq "dev"} { incr total [lindex $r 3] } }
set kept {}
foreach r $t {
    if {!([lindex $r 3] < 50000 || [lindex $r 2] eq "hr")} { lappend kept $r }
}
set t $kept
set names {}
foreach r $t { lappend names [lindex $r 1] }
set found 0; set hits 0
for {set k 1} {$k <= 100} {incr k} {
    set p [lsearch -exact $names "user-[expr {$k * 1999}]"]
    if {$p >= 0} { incr found; incr hits [expr {$p + 1}] }
}
puts "$total [llength $t] $found $hits"
