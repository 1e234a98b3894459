my @levels = qw(ERROR WARN WARN INFO INFO INFO INFO INFO INFO DEBUG);
my @methods = qw(GET POST PUT);
my @sections = qw(api static user admin);
my @parts;
for my $i (1 .. 93000) {
    my $status = $i % 17 == 0 ? 404 : ($i % 23 == 0 ? 500 : 200);
    push @parts, sprintf("2026-12-14 %d %s host%d %s /%s/%d %d %d\n", $i, $levels[$i % 10],
        $i % 7, $methods[$i % 3], $sections[int($i / 3) % 4], $i * 37 % 10000, $status, $i * 7919 % 100000);
}
my $log = join("", @parts);
my ($lines, $errors, $missing, $hosts, $admin, $ok) = (0, 0, 0, 0, 0, 0);
while ($log =~ /2026-12-14 [0-9]+ (INFO|WARN|ERROR|DEBUG) host([0-9]) (?:GET|POST|PUT) \/([a-z]+)\/([0-9]+) ([0-9]{3}) ([0-9]+)\n/g) {
    $lines++;
    $errors++ if $1 eq "ERROR";
    $hosts += $2;
    $admin += $4 if $3 eq "admin";
    if ($5 eq "200") { $ok += $6 } elsif ($5 eq "404") { $missing++ }
}
print length($log), " $lines $errors $missing $hosts $admin $ok\n";
