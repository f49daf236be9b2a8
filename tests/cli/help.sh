# The help of the program and of each command, and the version.
run --help
run compress --help
run decompress -h
run info --help
run compare --help
run --version
run info --version
