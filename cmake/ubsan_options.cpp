// Under -fsanitize=undefined only: undefined behaviour ends the process with its stack, so a test
// that runs into it fails instead of printing a line that nobody reads.
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }
