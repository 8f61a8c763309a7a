# SPDX-License-Identifier: ISC
# Helpers for the benchmarks: sourced, not run.

# Executed instructions of one run of a command, its standard input from
# $INPUT (callgrind counts them exactly, whatever else the machine does).
instructions() {
	valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" \
		<"${INPUT:-/dev/null}" 2>&1 >/dev/null | sed -n 's/.*Collected : *//p'
}

# Mean wall time in microseconds of each command given, measured side by
# side in one hyperfine run; one figure a line, in the order given.
walltimes() {
	json=$(mktemp)
	hyperfine -N --warmup 100 --runs "${RUNS:-2000}" --export-json "$json" "$@" >/dev/null 2>&1
	python3 -c 'import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    print("%.1f" % (r["mean"] * 1e6))' "$json"
	rm -f "$json"
}

ratio() {
	awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'
}

# One row of the table that bench/run prints.
row() {
	printf '%-44s %14s %14s %8s\n' "$@"
}
