# The two commands of the README: `make run` and `make test`.
.PHONY: setup build run test bench fuzz clean

JOBS ?= $(shell nproc)
BUILD_TYPE ?= Release
CMAKE_FLAGS ?=

setup:
	@scripts/setup

build: setup
	npm run build
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

run: build
	scripts/run

test: setup
	scripts/test

bench: build
	scripts/bench

# The libFuzzer targets, each for FUZZ_SECONDS (make test runs them briefly).
FUZZ_SECONDS ?= 300
fuzz: setup
	fuzz/run.sh $(FUZZ_SECONDS)

clean:
	rm -rf build build-asan dist .stamps
