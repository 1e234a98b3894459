# Perl's own `eval` of a 50 MB Data::Dumper text takes minutes; the file is
# written one record a line and read back with a pattern per line instead.
my $path = "/tmp/zorva-bench-saveload-$$.pl.txt";
my @b = map { [$_, "item-$_", $_ * 0.25, "the quick brown fox jumps over the lazy dog $_"] } 1 .. 600000;
open(my $out, ">", $path) or die;
for my $r (@b) { print $out "[$r->[0] \"$r->[1]\" $r->[2] \"$r->[3]\"]\n"; }
close($out);
open(my $in, "<", $path) or die;
my @c;
while (my $line = <$in>) {
    push @c, [$1, $2, $3, $4] if $line =~ /^\[(-?[0-9]+) "([^"]*)" ([-0-9.eE]+) "([^"]*)"\]$/;
}
close($in);
unlink $path;
my ($s, $q) = (0, 0);
for my $r (@c) {
    $s += $r->[0] + length($r->[1]) + length($r->[3]);
    $q++ if $r->[2] > 1000.0;
}
print scalar(@c), " $s $q\n";
