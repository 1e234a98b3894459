my @depts = qw(sales ops dev hr support);
my @t = map { [$_, "user-$_", $depts[$_ % 5], $_ * 7919 % 100000] } 1 .. 200000;
my $total = 0;
for my $r (@t) { $total += $r->[3] if $r->[2] eq "dev"; }
@t = grep { !($_->[3] < 50000 || $_->[2] eq "hr") } @t;
my @names;
push @names, $_->[1] for @t;
my ($found, $hits) = (0, 0);
for my $k (1 .. 100) {
    my $s = "user-" . ($k * 1999);
    for my $p (0 .. $#names) {
        if ($names[$p] eq $s) { $found++; $hits += $p + 1; last; }
    }
}
print "$total ", scalar(@t), " $found $hits\n";
