#!/usr/bin/env bash
# Installs, from Debian's archive, the tools a make target needs and the
# machine lacks, before the target's first cmake call. Only as root and only
# when something is missing.
#
# Two kinds of tools:
#   needed   the C++ compiler and CMake for every build, GoogleTest for the
#            tests, mmdebstrap for `make fresh-check`, the aarch64 cross
#            compiler for `make arm64` and with it GoogleTest's sources and
#            qemu-user for `make test-arm64`: when one is missing
#            and cannot be installed, this prints the one apt-get line that
#            installs them and fails, so make stops before building.
#   wanted   tmux for the terminal tests, setfacl (acl) for the tests of
#            kept ACLs, dpkg-shlibdeps (dpkg-dev) and file for the Debian
#            package, strace and systemd-analyze (systemd) for the checks of
#            the service's sandbox, lintian to check the package,
#            clang-format for the layout check, clang with libFuzzer for the
#            fuzz targets: when one is missing this says so and goes on, and
#            the steps that need it skip or fail with their own message.
# For the Windows build (needed): the mingw-w64 cross compiler; for its
# tests Wine and the GoogleTest sources (script(1) wanted); zip for its package.
#   ensure-tools.sh build | tests | package | lint | format | fuzz | fresh
#                   | windows | windows-package | windows-test | arm64 | arm64-test
set -u
needed=()
wanted=()

have() { command -v "$1" >/dev/null 2>&1; }

build_tools() {
    if [ -n "${CXX:-}" ]; then
        have "$CXX" || needed+=(g++)
    else
        have c++ || have g++ || needed+=(g++)
    fi
    have cmake || needed+=(cmake)
}
googletest() {
    local include
    for include in /usr/include /usr/local/include; do
        [ -f "$include/gtest/gtest.h" ] && return 0
    done
    needed+=(libgtest-dev)
}
package_tools() {
    # Only where dpkg is at home: elsewhere the package test skips.
    have dpkg-deb || return 0
    have dpkg-shlibdeps || wanted+=(dpkg-dev)
    have file || wanted+=(file)
}
sandbox_tools() {
    have strace || wanted+=(strace)
    have systemd-analyze || wanted+=(systemd)
}

check() {
    case "$1" in
        build)
            build_tools
            ;;
        tests)
            build_tools
            googletest
            have tmux || wanted+=(tmux)
            have setfacl || wanted+=(acl)
            package_tools
            sandbox_tools
            ;;
        package)
            build_tools
            package_tools
            ;;
        lint)
            have lintian || wanted+=(lintian)
            ;;
        format)
            have clang-format || wanted+=(clang-format)
            ;;
        fuzz)
            have clang++ || wanted+=(clang)
            ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
                wanted+=(libclang-rt-14-dev)
            ;;
        fresh)
            have mmdebstrap || needed+=(mmdebstrap)
            ;;
        windows)
            have cmake || needed+=(cmake)
            have x86_64-w64-mingw32-g++-posix || needed+=(g++-mingw-w64-x86-64-posix)
            ;;
        windows-package)
            have zip || needed+=(zip)
            ;;
        windows-test)
            have cmake || needed+=(cmake)
            have x86_64-w64-mingw32-g++-posix || needed+=(g++-mingw-w64-x86-64-posix)
            have wine || needed+=(wine64)
            [ -f /usr/src/googletest/CMakeLists.txt ] || needed+=(googletest)
            have script || wanted+=(bsdutils)
            ;;
        arm64)
            build_tools
            have aarch64-linux-gnu-g++ || needed+=(g++-aarch64-linux-gnu)
            ;;
        arm64-test)
            build_tools
            have aarch64-linux-gnu-g++ || needed+=(g++-aarch64-linux-gnu)
            [ -f /usr/src/googletest/CMakeLists.txt ] || needed+=(googletest)
            have qemu-aarch64-static || needed+=(qemu-user-static)
            ;;
        *)
            echo "usage: $0 build|tests|package|lint|format|fuzz|fresh|windows|windows-package|windows-test|arm64|arm64-test" >&2
            exit 2
            ;;
    esac
}

mode="${1:-tests}"
check "$mode"
if [ $((${#needed[@]} + ${#wanted[@]})) -gt 0 ] && [ "$(id -u)" -eq 0 ] && have apt-get; then
    all=("${needed[@]}" "${wanted[@]}")
    echo "installing ${all[*]} ..."
    if ! (apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${all[@]}") \
        >/dev/null 2>&1; then
        echo "note: could not install ${all[*]} from Debian's archive" >&2
    fi
    # What is still missing is judged as if it had never been tried.
    needed=()
    wanted=()
    check "$mode"
fi
# The line to run, as the user who reads it would type it.
install="apt-get install"
[ "$(id -u)" -eq 0 ] || install="sudo apt-get install"
if [ ${#needed[@]} -gt 0 ]; then
    echo "missing ${needed[*]}; install with: $install ${needed[*]}" >&2
    exit 1
fi
if [ ${#wanted[@]} -gt 0 ]; then
    echo "note: ${wanted[*]} not installed, so the steps that need it skip;" \
        "to run them too: $install ${wanted[*]}" >&2
fi
exit 0
