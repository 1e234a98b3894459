use Data::Dumper;
$Data::Dumper::Indent = 0;
my @b = map { [$_, "s-$_", $_ * 1.5] } 1..100000;
my $t = Dumper(\@b);
my $VAR1;
my $c = eval $t;
my $s = 0;
for my $r (@$c) { $s += $r->[0] + length($r->[1]); }
print scalar(@$c), " $s\n";
