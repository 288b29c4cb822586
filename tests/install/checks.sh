# The checks of the install tests: a failed check is reported and counted, and the count decides
# the exit code at the end. Sourced by the tests beside it.
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}
expect_eq() {  # what, got, wanted
    [ "$2" == "$3" ] || fail "$1: got [$2], wanted [$3]"
}
# Ends the test: passed with the message given, or failed with the number of failed checks.
finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures checks failed" >&2
        exit 1
    fi
    echo "$1"
}
