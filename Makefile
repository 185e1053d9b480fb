# SPDX-License-Identifier: MIT
# Every target does its own set-up: a fresh Debian 12 machine needs nothing but `make`.
.PHONY: deps configure build run test bench fuzz clean format lint install install-files uninstall

JOBS ?= $(shell nproc)
SANITIZE ?= 0
ifeq ($(SANITIZE),1)
  BUILD ?= build-asan
  CMAKE_FLAGS += -DTUNX_SANITIZE=ON -DTUNX_BENCH=OFF
else
  BUILD ?= build
endif
CMAKE_FLAGS += -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTUNX_WERROR=ON

# `make install` puts the binary, its manual and the bundled songs under PREFIX (inside
# DESTDIR when packaging); `make uninstall` removes exactly those files.
PREFIX ?= /usr/local
SONGS := $(notdir $(wildcard songs/*.TN))
BIN_DIR = $(DESTDIR)$(PREFIX)/bin
MAN_DIR = $(DESTDIR)$(PREFIX)/share/man/man1
SONG_DIR = $(DESTDIR)$(PREFIX)/share/tunx/songs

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

install: build
	@$(MAKE) --no-print-directory install-files

# The copying alone, from a tree already built.
install-files:
	install -d $(BIN_DIR) $(MAN_DIR) $(SONG_DIR)
	install -m 755 $(BUILD)/tunx $(BIN_DIR)/tunx
	install -m 644 docs/tunx.1 $(MAN_DIR)/tunx.1
	install -m 644 $(addprefix songs/,$(SONGS)) $(SONG_DIR)

uninstall:
	rm -f $(BIN_DIR)/tunx $(MAN_DIR)/tunx.1 $(addprefix $(SONG_DIR)/,$(SONGS))
	-rmdir $(SONG_DIR) $(dir $(SONG_DIR)) 2>/dev/null || true

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

# The gates CI holds besides the tests: the sources as clang-format writes them, and
# clang-tidy's bug-finding checks (.clang-tidy) over the program's own sources.
lint: configure
	@JOBS=$(JOBS) bash scripts/lint $(BUILD)

clean:
	rm -rf build build-asan build-fuzz
