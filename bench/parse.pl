my $t = join("", map { "k$_=" . ($_ * 3) . ";" } 1..100000);
my ($total, $count) = (0, 0);
while ($t =~ /k[0-9]+=([0-9]+);/g) { $total += $1; $count++; }
print "$count $total\n";
