#!/usr/bin/env bash
# Installs, from Debian's archive, the tools a make target needs and the
# machine lacks: tmux for the terminal tests, dpkg-shlibdeps and file for the
# Debian package (built by `make package` and by its test), lintian to check
# it, clang-format for the layout check, clang with libFuzzer for the fuzz
# targets, the aarch64 cross compiler, GoogleTest's sources and qemu-user for
# the arm64 build and its tests. Only as root and only when something is
# missing; otherwise it says what is missing and the steps that need it skip
# or fail with their own message.
#   ensure-tools.sh tests | package | lint | format | fuzz | arm64 | arm64-test
set -u
need=()
required=0
package_tools() {
    # Only where dpkg is at home: elsewhere the package test skips.
    command -v dpkg-deb >/dev/null 2>&1 || return 0
    command -v dpkg-shlibdeps >/dev/null 2>&1 || need+=(dpkg-dev)
    command -v file >/dev/null 2>&1 || need+=(file)
}
case "${1:-tests}" in
    tests)
        command -v tmux >/dev/null 2>&1 || need+=(tmux)
        command -v setfacl >/dev/null 2>&1 || need+=(acl)
        package_tools
        ;;
    package)
        package_tools
        ;;
    lint)
        command -v lintian >/dev/null 2>&1 || need+=(lintian)
        ;;
    format)
        command -v clang-format >/dev/null 2>&1 || need+=(clang-format)
        ;;
    fuzz)
        command -v clang++ >/dev/null 2>&1 || need+=(clang)
        ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
            need+=(libclang-rt-14-dev)
        ;;
    # The arm64 build cannot go on without its compiler: these stop the make
    # target when something is missing and cannot be installed.
    arm64 | arm64-test)
        required=1
        command -v aarch64-linux-gnu-g++ >/dev/null 2>&1 || need+=(g++-aarch64-linux-gnu)
        if [ "$1" = arm64-test ]; then
            [ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
            command -v qemu-aarch64-static >/dev/null 2>&1 || need+=(qemu-user-static)
        fi
        ;;
esac
[ ${#need[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null 2>&1; then
    if [ "$required" -eq 1 ]; then
        echo "error: ${need[*]} not installed; as root: apt-get install ${need[*]}" >&2
        exit 1
    fi
    echo "note: ${need[*]} not installed (install it to run every test)" >&2
    exit 0
fi
echo "installing ${need[*]} ..."
if ! (apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}") \
    >/dev/null 2>&1; then
    echo "note: could not install ${need[*]}" >&2
    [ "$required" -eq 1 ] && exit 1
fi
exit 0
