# Thin wrapper over CMake: the README's two commands.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

FUZZ_BUILD ?= build-fuzz

.PHONY: all setup configure build run test suite test-asan fuzz fuzz-smoke fuzz-long clean

all: build

setup:
	@bash scripts/setup

configure: setup
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Opens the bundled sample book in the reader.
run: build
	$(BUILD)/ombrel data/sample/ombrel-guide.fb2

# The suites, the same suites under the sanitizers, and a short run of every
# fuzz target over its seeds.
test: suite test-asan fuzz-smoke

# Twice JOBS slots: a suite's case takes two, a GUI case (mostly waiting for
# its window) one (tests/CMakeLists.txt).
suite: build
	cd $(BUILD) && ctest --output-on-failure -j $$(( 2 * $(JOBS) ))

# The same suites under address and undefined-behaviour sanitizers, built with
# -O1 and line tables only: half the compile time of -O2 -g, and the reports
# still name files and lines.
ASAN_FLAGS = -DOMBREL_SANITIZE=ON -DOMBREL_BUILD_BENCH=OFF \
	-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
test-asan:
	$(MAKE) suite BUILD=build-asan CMAKE_FLAGS='$(ASAN_FLAGS)'

# The fuzz targets: a clang project of their own (see fuzz/CMakeLists.txt).
fuzz: setup
	CC=clang CXX=clang++ cmake -S fuzz -B $(FUZZ_BUILD)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# Each target for about ten seconds over its seeds.
fuzz-smoke: fuzz
	cd $(FUZZ_BUILD) && ctest --output-on-failure -j $(JOBS)

# Each target for FUZZ_SECONDS (default ten minutes), JOBS at a time; the
# inputs that reach new code are merged into fuzz/seeds/ (commit them). Not
# part of `make test`.
FUZZ_SECONDS ?= 600
fuzz-long: fuzz
	bash scripts/fuzz-long $(FUZZ_SECONDS) $(JOBS) $(FUZZ_BUILD)

clean:
	rm -rf $(BUILD) build-asan $(FUZZ_BUILD)
