my @b;
push @b, $_ * 2 for 1..1000000;
my $s = 0;
for my $v (@b) { $s += $v if $v % 3 == 0; }
print scalar(@b), " $s\n";
