#!/usr/bin/env bash
# Installs, from Debian's archive, the tools a make target needs and the
# machine lacks: tmux for the terminal tests, dpkg-shlibdeps and file for the
# Debian package (built by `make package` and by its test), lintian to check
# it, clang-format for the layout check, clang with libFuzzer for the fuzz
# targets. Only as root and only when something is missing; otherwise it says
# what is missing and the steps that need it skip or fail with their own message.
# For the Windows build: the mingw-w64 cross compiler, and for its tests
# Wine, the GoogleTest sources and zip.
#   ensure-tools.sh tests | package | lint | format | fuzz | windows | windows-test
set -u
need=()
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
    windows)
        command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || need+=(g++-mingw-w64-x86-64-posix)
        command -v zip >/dev/null 2>&1 || need+=(zip)
        ;;
    windows-test)
        command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || need+=(g++-mingw-w64-x86-64-posix)
        command -v wine >/dev/null 2>&1 || need+=(wine64)
        [ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
        command -v script >/dev/null 2>&1 || need+=(bsdutils)
        ;;
esac
[ ${#need[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null 2>&1; then
    echo "note: ${need[*]} not installed (install it to run every test)" >&2
    exit 0
fi
echo "installing ${need[*]} ..."
if ! (apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}") \
    >/dev/null 2>&1; then
    echo "note: could not install ${need[*]}" >&2
fi
exit 0
