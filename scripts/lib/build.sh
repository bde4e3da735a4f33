# Configure and build into build/ (or $TOVALIN_BUILD_DIR). Source this file.
build_tovalin() {
  local root="$1"
  BUILD_DIR="${TOVALIN_BUILD_DIR:-$root/build}"
  cmake -S "$root" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD_DIR" -j2
}
