# Every target does its own set-up: a fresh Debian 12 machine needs nothing but `make`.
.PHONY: deps configure build run test bench fuzz clean format

JOBS ?= $(shell nproc)
SANITIZE ?= 0
ifeq ($(SANITIZE),1)
  BUILD ?= build-asan
  CMAKE_FLAGS += -DTUNX_SANITIZE=ON -DTUNX_BENCH=OFF
else
  BUILD ?= build
endif
CMAKE_FLAGS += -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTUNX_WERROR=ON

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) > /dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	cd songs && ../$(BUILD)/tunx

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: build
	@bash scripts/run-benchmarks $(BUILD)

# FUZZ_SECONDS per target (default 30), FUZZ_JOBS targets at a time: see scripts/run-fuzzers.
fuzz: deps
	@CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTUNX_FUZZ=ON -DTUNX_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
	@cmake --build build-fuzz -j $(JOBS)
	@bash scripts/run-fuzzers build-fuzz

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build build-asan build-fuzz
