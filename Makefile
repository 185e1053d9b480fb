# SPDX-License-Identifier: MIT
# Every target does its own set-up: a fresh Debian 12 machine needs nothing but `make`.
.PHONY: deps deps-package deps-test configure configure-program program build run test bench fuzz \
        clean format lint install install-files uninstall deb

JOBS ?= $(shell nproc)
SANITIZE ?= 0
ifeq ($(SANITIZE),1)
  BUILD ?= build-asan
  CMAKE_FLAGS += -DTUNX_SANITIZE=ON -DTUNX_BENCH=OFF
else
  BUILD ?= build
  GATE_FLAGS += -DTUNX_BENCH=ON
endif
CMAKE_FLAGS += -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The project's own gates (test, lint, bench, fuzz) build everything and hold every warning as
# an error. `make run` and `make install` build the program alone, and a tree they configure
# first leaves the tests out and warnings as warnings, so that a newer compiler's new warning
# does not stop a user; a tree a gate has configured keeps the gate's settings.
GATE_FLAGS += -DTUNX_WERROR=ON -DTUNX_TESTS=ON
PROGRAM_FLAGS = $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DTUNX_WERROR=OFF -DTUNX_TESTS=OFF -DTUNX_BENCH=OFF)
# `make deb` builds in a tree of its own with Debian's hardening flags.
DEB_BUILD ?= build-deb

# `make install` puts the binary, its manual, the bundled songs and the shell completions
# under PREFIX (inside DESTDIR when packaging); `make uninstall` removes exactly those files.
PREFIX ?= /usr/local
SONGS := $(notdir $(wildcard songs/*.TN))
BIN_DIR = $(DESTDIR)$(PREFIX)/bin
MAN_DIR = $(DESTDIR)$(PREFIX)/share/man/man1
SONG_DIR = $(DESTDIR)$(PREFIX)/share/tunx/songs
BASH_DIR = $(DESTDIR)$(PREFIX)/share/bash-completion/completions
ZSH_DIR = $(DESTDIR)$(PREFIX)/share/zsh/site-functions
FISH_DIR = $(DESTDIR)$(PREFIX)/share/fish/vendor_completions.d
COMPLETIONS = $(BASH_DIR)/tunx $(ZSH_DIR)/_tunx $(FISH_DIR)/tunx.fish

# What the program and the player need; the package tools; everything the gates use.
deps:
	@bash scripts/install-deps

deps-package:
	@bash scripts/install-deps --package

deps-test:
	@bash scripts/install-deps --test

configure: deps-test
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) $(GATE_FLAGS) > /dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

configure-program: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) $(PROGRAM_FLAGS) > /dev/null

# The program alone: what `make run` and `make install` need.
program: configure-program
	@cmake --build $(BUILD) -j $(JOBS) --target tunx

run: program
	cd songs && ../$(BUILD)/tunx

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: build
	@bash scripts/run-benchmarks $(BUILD)

# FUZZ_SECONDS per target (default 30), FUZZ_JOBS targets at a time: see scripts/run-fuzzers.
fuzz: deps-test
	@CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTUNX_FUZZ=ON -DTUNX_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
	@cmake --build build-fuzz -j $(JOBS)
	@bash scripts/run-fuzzers build-fuzz

install: program
	@$(MAKE) --no-print-directory install-files

# The copying alone, from a tree already built. The completions go where each shell looks
# under /usr/local (and under any other PREFIX its configuration names).
install-files:
	install -d $(BIN_DIR) $(MAN_DIR) $(SONG_DIR) $(BASH_DIR) $(ZSH_DIR) $(FISH_DIR)
	install -m 755 $(BUILD)/tunx $(BIN_DIR)/tunx
	install -m 644 docs/tunx.1 $(MAN_DIR)/tunx.1
	install -m 644 $(addprefix songs/,$(SONGS)) $(SONG_DIR)
	install -m 644 completions/tunx.bash $(BASH_DIR)/tunx
	install -m 644 completions/_tunx $(ZSH_DIR)/_tunx
	install -m 644 completions/tunx.fish $(FISH_DIR)/tunx.fish

uninstall:
	rm -f $(BIN_DIR)/tunx $(MAN_DIR)/tunx.1 $(addprefix $(SONG_DIR)/,$(SONGS)) $(COMPLETIONS)
	-rmdir $(SONG_DIR) $(dir $(SONG_DIR)) 2>/dev/null || true

# The Debian package, in $(DEB_BUILD): the program built with the flags dpkg-buildflags gives,
# stripped, with its dependencies read by dpkg-shlibdeps (cmake/packaging.cmake).
deb: deps-package
	@export DEB_BUILD_MAINT_OPTIONS=hardening=+all && \
	 CXXFLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	 LDFLAGS="$$(dpkg-buildflags --get LDFLAGS)" \
	 cmake -S . -B $(DEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=None -DTUNX_TESTS=OFF -DTUNX_BENCH=OFF > /dev/null
	@cmake --build $(DEB_BUILD) -j $(JOBS)
	@cd $(DEB_BUILD) && cpack -G DEB > /dev/null
	@ls $(DEB_BUILD)/tunx_*.deb

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

# The gates CI holds besides the tests: the sources as clang-format writes them, clang-tidy's
# bug-finding checks (.clang-tidy) and include-what-you-use (.iwyu.imp) over the program's own
# sources.
lint: configure
	@JOBS=$(JOBS) bash scripts/lint $(BUILD)

clean:
	rm -rf build build-asan build-fuzz build-deb
