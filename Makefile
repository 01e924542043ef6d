# Thin wrapper over CMake: the README's two commands.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all setup configure build run test test-asan clean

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

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same suites under address and undefined-behaviour sanitizers.
test-asan:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DOMBREL_SANITIZE=ON -DOMBREL_BUILD_BENCH=OFF"

clean:
	rm -rf $(BUILD) build-asan
