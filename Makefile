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

# Timed runs on a 65,535-message area beside reference programs (a few minutes);
# BENCH_CPUS=0,1 runs them on those CPUs only.
BENCH_BUILD ?= build-bench
bench:
	BENCH_CPUS=$(BENCH_CPUS) ./bench/run_bench.sh $(BENCH_BUILD)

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
