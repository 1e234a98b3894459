use strict;
use warnings;
my $scale = $ENV{BENCH_SCALE} || 1;
my $n = 300000 * $scale;
my $v = 5000 * $scale;
my @letters = split //, "abcdefghijklmnopqrstuvwxyz";
my @vocab;
for my $k (1 .. $v) {
    my $w = "";
    my $m = $k * 7 + 1000;
    while ($m > 0) { $w .= $letters[$m % 26]; $m = int($m / 26); }
    push @vocab, $w;
}
my @parts;
my $x = 42;
for my $i (1 .. $n) {
    $x = ($x * 1103515245 + 12345) % 2147483648;
    my $a = $x % $v;
    $x = ($x * 1103515245 + 12345) % 2147483648;
    push @parts, $vocab[int($a * ($x % $v) / $v)];
}
my $text = join " ", @parts;
my (%counts, @order);
for my $w (split / /, $text) {
    push @order, $w unless exists $counts{$w};
    $counts{$w}++;
}
my ($best, $top, $probe) = (0, "", 0);
for my $w (@vocab) {
    next unless exists $counts{$w};
    $probe += $counts{$w};
    if ($counts{$w} > $best) { $best = $counts{$w}; $top = $w; }
}
print scalar(@order), " $best $top $probe\n";
