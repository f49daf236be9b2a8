# On a terminal a batch shows its progress on stderr; --quiet hides it.
copy_prints prints
script -qec "'$CLI' compress --jobs 2 prints/*.bmp" /dev/null >terminal </dev/null
grep -c "of 6 files, " terminal
script -qec "'$CLI' compress --force --quiet prints/*.bmp" /dev/null >quiet </dev/null
wc -c <quiet
