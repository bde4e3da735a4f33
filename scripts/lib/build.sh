# Configure and build into build/ (or $TOVALIN_BUILD_DIR). Source this file.
# The sanitizer build goes into build-asan/ (or $TOVALIN_SANITIZE_BUILD_DIR).

compiler_launcher_args() {
  if command -v ccache >/dev/null 2>&1; then
    echo "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
  fi
}

# The test builds keep line tables only: backtraces and sanitizer reports
# still name file and line, and a test file compiles in two thirds the time.
RELWITHDEBINFO_FLAGS="-O2 -g1 -DNDEBUG"
# The sanitizer build optimises less, as AddressSanitizer advises: its reports
# stay as exact and it compiles in well under half the time of -O2 -g.
SANITIZE_BUILD_FLAGS="-O1 -g1 -DNDEBUG"

build_tovalin() {
  local root="$1"
  BUILD_DIR="${TOVALIN_BUILD_DIR:-$root/build}"
  # shellcheck disable=SC2046
  cmake -S "$root" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$RELWITHDEBINFO_FLAGS" $(compiler_launcher_args) >/dev/null
  cmake --build "$BUILD_DIR" -j2
}

# The tests of the sanitizer pass (unit, db, gui) built with AddressSanitizer
# and UBSan.
build_tovalin_sanitized() {
  local root="$1"
  SANITIZE_BUILD_DIR="${TOVALIN_SANITIZE_BUILD_DIR:-$root/build-asan}"
  # shellcheck disable=SC2046
  cmake -S "$root" -B "$SANITIZE_BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$SANITIZE_BUILD_FLAGS" \
    -DTOVALIN_SANITIZE=ON -DTOVALIN_BUILD_BENCH=OFF $(compiler_launcher_args) >/dev/null
  cmake --build "$SANITIZE_BUILD_DIR" -j2 --target unit_db_gui_tests
}

# Sanitizer settings for the processes started after this call: stop at the
# first error of either sanitizer, report leaks, and skip the known leaks of
# the system libraries listed in tests/sanitizers/lsan.supp.
export_sanitizer_options() {
  local root="$1"
  export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:check_initialization_order=1:strict_init_order=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
}
