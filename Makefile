# Thin front end over CMake so a newcomer needs only `make demo` and `make test`.
BUILD      ?= build
SAN_BUILD  ?= build-sanitize
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all build test test-sanitize demo clean install package bench fuzz fuzz-build fuzz-replay

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	@./scripts/ensure-tools.sh tests
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

$(SAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCULLWARD_SANITIZE=ON

test-sanitize: $(SAN_BUILD)/CMakeCache.txt
	@./scripts/ensure-tools.sh tests
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# The demo needs only the program and the sample-tree writer, not the tests.
demo: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target cullward cullward-sample
	./scripts/demo.sh $(BUILD)

# Timed runs on a 65,535-message area beside reference programs (a few minutes).
BENCH_BUILD ?= build-bench
bench:
	./bench/run_bench.sh $(BENCH_BUILD)

install: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target cullward cullward-docs
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

# build/cullward_<version>_<arch>.deb; needs only the program and its docs.
package: $(BUILD)/CMakeCache.txt
	@./scripts/ensure-tools.sh package
	cmake --build $(BUILD) -j $(JOBS) --target cullward cullward-docs
	cd $(BUILD) && cpack -G DEB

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

# 64-bit ARM (a Raspberry Pi with a 64-bit system), cross-compiled with
# Debian's g++-aarch64-linux-gnu; the tests run under qemu-user. On the Pi
# itself the plain `make` and `make test` do.
ARM64_BUILD ?= build-arm64
ARM64_BUILD_TYPE ?= RelWithDebInfo

.PHONY: arm64 test-arm64 arm64-build-types clean-arm64
# Configured once; again only when asked for another build type.
ARM64_CONFIGURE = if [ ! -f $(ARM64_BUILD)/CMakeCache.txt ]; then cmake -S . -B $(ARM64_BUILD) \
	-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64.cmake -DCMAKE_BUILD_TYPE=$(ARM64_BUILD_TYPE) \
	$(if $(wildcard /usr/src/googletest/CMakeLists.txt),,-DCULLWARD_TESTS=OFF) $(ARM64_CMAKE_FLAGS); \
	elif ! grep -qx 'CMAKE_BUILD_TYPE:STRING=$(ARM64_BUILD_TYPE)' $(ARM64_BUILD)/CMakeCache.txt; then \
	cmake -S . -B $(ARM64_BUILD) -DCMAKE_BUILD_TYPE=$(ARM64_BUILD_TYPE); fi

# The program and the sample-tree writer; GoogleTest is needed only for the tests.
arm64:
	@./scripts/ensure-tools.sh arm64
	@$(ARM64_CONFIGURE)
	cmake --build $(ARM64_BUILD) -j $(JOBS) --target cullward cullward-sample

# Every test but those that need tmux, each under qemu-user, then headless
# runs on the demo's sample tree compared byte for byte with the x86-64
# program's. A tree `make arm64` configured without GoogleTest's sources is
# given its tests.
test-arm64:
	@./scripts/ensure-tools.sh arm64-test
	@$(ARM64_CONFIGURE)
	@grep -q '^CULLWARD_TESTS:BOOL=ON' $(ARM64_BUILD)/CMakeCache.txt || \
		cmake -S . -B $(ARM64_BUILD) -DCULLWARD_TESTS=ON
	cmake --build $(ARM64_BUILD) -j $(JOBS)
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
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
