# Thin front end over CMake so a newcomer needs only `make demo` and `make test`.
# Each target first makes sure the tools it needs are there (as root it
# installs them from Debian's archive), then configures and builds.
BUILD      ?= build
SAN_BUILD  ?= build-sanitize
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all build test test-sanitize demo clean install package bench fuzz fuzz-build fuzz-replay \
	fresh-check tools-build tools-tests tools-package

all: build

# Configured every time (a fraction of a second when nothing changed), so a
# tool installed since, GoogleTest say, is taken up. The hardening flags are
# the build's own (cmake/hardening.cmake), whatever tools are installed.
CONFIGURE = cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

# Each before the first cmake call of its target.
tools-build:
	@./scripts/ensure-tools.sh build
tools-tests:
	@./scripts/ensure-tools.sh tests
tools-package:
	@./scripts/ensure-tools.sh package

build: tools-build
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS)

test: tools-tests
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

test-sanitize: tools-tests
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCULLWARD_SANITIZE=ON
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

# The demo needs only the program and the sample-tree writer, not the tests.
demo: tools-build
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS) --target cullward cullward-sample
	./scripts/demo.sh $(BUILD)

# Timed runs on a 65,535-message area beside reference programs (a few minutes);
# BENCH_CPUS=0,1 runs them on those CPUs only.
BENCH_BUILD ?= build-bench
bench:
	BENCH_CPUS=$(BENCH_CPUS) ./bench/run_bench.sh $(BENCH_BUILD)

install: tools-build
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS) --target cullward cullward-docs
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

# build/cullward_<version>_<arch>.deb; needs only the program and its docs.
package: tools-package
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS) --target cullward cullward-docs
	cd $(BUILD) && cpack -G DEB

# `make demo` and `make test` on a fresh Debian 12 with only git and make, in
# a chroot under FRESH_DIR made by mmdebstrap (downloads from Debian's
# archive; needs root). Not part of .ci/run.
FRESH_DIR ?= build-fresh
fresh-check:
	@./scripts/ensure-tools.sh fresh
	./scripts/fresh-check.sh $(FRESH_DIR) $(JOBS)

clean:
	rm -rf $(BUILD) $(SAN_BUILD)

# libFuzzer targets (clang): `make fuzz` runs each for FUZZ_SECONDS, all at
# once; `make fuzz-replay` replays the kept corpora and runs each briefly.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 600
FUZZ_REPLAY_SECONDS ?= 30

fuzz-build:
	@./scripts/ensure-tools.sh fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCULLWARD_FUZZ=ON -DCULLWARD_TESTS=OFF -DCULLWARD_WERROR=OFF
	cmake --build $(FUZZ_BUILD) --target fuzz_targets -j $(JOBS)

fuzz: fuzz-build
	bash fuzz/run_fuzz.sh fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

fuzz-replay: fuzz-build
	bash fuzz/run_fuzz.sh replay $(FUZZ_BUILD) $(FUZZ_REPLAY_SECONDS)

# ---- Windows: cross-compiled with mingw-w64, tested under Wine ---------------
# build-windows/cullward.exe, linked statically (no MinGW DLL beside it). The
# tests are built with GoogleTest from Debian's sources (/usr/src/googletest)
# and run under Wine, with a prefix of their own (scripts/wine-run.sh).
WIN_BUILD ?= build-windows
WIN_FLAGS ?= -DCMAKE_BUILD_TYPE=Release

.PHONY: windows test-windows windows-package clean-windows

windows:
	@./scripts/ensure-tools.sh windows
	cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake $(WIN_FLAGS)
	cmake --build $(WIN_BUILD) -j $(JOBS) --target cullward

# The end-to-end comparison runs the Linux program beside the Windows one.
test-windows: build
	@./scripts/ensure-tools.sh windows-test
	cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake $(WIN_FLAGS)
	cmake --build $(WIN_BUILD) -j $(JOBS)
	cd $(WIN_BUILD) && WINEPREFIX=$(CURDIR)/$(WIN_BUILD)/wineprefix \
		ctest --output-on-failure -j $(JOBS)

windows-package: windows
	@./scripts/ensure-tools.sh windows-package
	./scripts/windows-package.sh $(WIN_BUILD)

clean-windows:
	rm -rf $(WIN_BUILD)

# 64-bit ARM (a Raspberry Pi with a 64-bit system), cross-compiled with
# Debian's g++-aarch64-linux-gnu; the tests run under qemu-user. On the Pi
# itself the plain `make` and `make test` do.
ARM64_BUILD ?= build-arm64
ARM64_BUILD_TYPE ?= RelWithDebInfo

.PHONY: arm64 test-arm64 arm64-build-types clean-arm64
# Configured once; again only when asked for another build type.
ARM64_CONFIGURE = if [ ! -f $(ARM64_BUILD)/CMakeCache.txt ]; then cmake -S . -B $(ARM64_BUILD) \
	-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64.cmake -DCMAKE_BUILD_TYPE=$(ARM64_BUILD_TYPE) \
	$(ARM64_CMAKE_FLAGS); \
	elif ! grep -qx 'CMAKE_BUILD_TYPE:STRING=$(ARM64_BUILD_TYPE)' $(ARM64_BUILD)/CMakeCache.txt; then \
	cmake -S . -B $(ARM64_BUILD) -DCMAKE_BUILD_TYPE=$(ARM64_BUILD_TYPE); fi

# The program and the sample-tree writer; GoogleTest's sources are needed only
# for the tests (without them they are left out of the build).
arm64:
	@./scripts/ensure-tools.sh arm64
	@$(ARM64_CONFIGURE)
	cmake --build $(ARM64_BUILD) -j $(JOBS) --target cullward cullward-sample

# Every test but those that need tmux, each under qemu-user, then headless
# runs on the demo's sample tree compared byte for byte with the x86-64
# program's. Configured again, so that GoogleTest's sources installed since
# `make arm64` are taken up.
test-arm64:
	@./scripts/ensure-tools.sh arm64-test
	@$(ARM64_CONFIGURE)
	cmake -S . -B $(ARM64_BUILD)
	cmake --build $(ARM64_BUILD) -j $(JOBS)
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS) --target cullward cullward-sample
	./scripts/cross-test.sh $(ARM64_BUILD) $(BUILD) $(JOBS)

# The other build types, built whole (tests too) but not run: the project's
# warnings are errors in each, and -O3 warns where -O2 does not.
ARM64_OTHER_TYPES ?= $(filter-out $(ARM64_BUILD_TYPE),Debug RelWithDebInfo Release)
arm64-build-types:
	@./scripts/ensure-tools.sh arm64-test
	@set -e; for type in $(ARM64_OTHER_TYPES); do \
		dir=$(ARM64_BUILD)-$$(echo $$type | tr A-Z a-z); \
		[ -f $$dir/CMakeCache.txt ] || cmake -S . -B $$dir \
			-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64.cmake -DCMAKE_BUILD_TYPE=$$type; \
		cmake --build $$dir -j $(JOBS); \
	done

clean-arm64:
	rm -rf $(ARM64_BUILD) $(ARM64_BUILD)-debug $(ARM64_BUILD)-relwithdebinfo $(ARM64_BUILD)-release
