set levels {ERROR WARN WARN INFO INFO INFO INFO INFO INFO DEBUG}
set methods {GET POST PUT}
set sections {api static user admin}
set parts {}
for {set i 1} {$i <= 93000} {incr i} {
    if {$i % 17 == 0} {set status 404} elseif {$i % 23 == 0} {set status 500} else {set status 200}
    lappend parts [format "2026-12-14 %d %s host%d %s /%s/%d %d %d\n" $i [lindex $levels [expr {$i % 10}]] \
        [expr {$i % 7}] [lindex $methods [expr {$i % 3}]] [lindex $sections [expr {($i / 3) % 4}]] \
        [expr {$i * 37 % 10000}] $status [expr {$i * 7919 % 100000}]]
}
set log [join $parts ""]
set lines 0; set errors 0; set missing 0; set hosts 0; set admin 0; set ok 0
set re {2026-12-14 [0-9]+ (INFO|WARN|ERROR|DEBUG) host([0-9]) (?:GET|POST|PUT) /([a-z]+)/([0-9]+) ([0-9]{3}) ([0-9]+)\n}
foreach {all level host section id status size} [regexp -all -inline $re $log] {
    incr lines
    if {$level eq "ERROR"} {incr errors}
    incr hosts $host
    if {$section eq "admin"} {incr admin $id}
    if {$status eq "200"} {incr ok $size} elseif {$status eq "404"} {incr missing}
}
puts "[string length $log] $lines $errors $missing $hosts $admin $ok"
