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

# `make install` puts the files of cmake/install.list under PREFIX (inside DESTDIR when
# packaging); `make uninstall` removes exactly those files, and the program's own folder once
# it is empty. The package folders of the list are the Debian package's alone.
PREFIX ?= /usr/local
INSTALL_LIST = cmake/install.list
INSTALL_ROOT = $(DESTDIR)$(PREFIX)
DATA_DIR = $(INSTALL_ROOT)/share/tunx
INSTALL_ENTRIES = grep -v -e '^\#' -e '^[[:space:]]*$$' $(INSTALL_LIST)
# The copying shows each command, as make would, unless make is told to be silent (-s).
SAY = $(if $(findstring s,$(firstword -$(MAKEFLAGS))),:,echo)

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
	@$(INSTALL_ENTRIES) | while read -r source folder name package; do \
	  dir="$(INSTALL_ROOT)/$$folder"; \
	  $(SAY) "install -d $$dir" && install -d "$$dir" || exit 1; \
	  case "$$source" in \
	    */*) for file in $$source; do \
	           $(SAY) "install -m 644 $$file $$dir/$${name:-$${file##*/}}"; \
	           install -m 644 "$$file" "$$dir/$${name:-$${file##*/}}" || exit 1; \
	         done ;; \
	    *) $(SAY) "install -m 755 $(BUILD)/$$source $$dir/$${name:-$$source}"; \
	       install -m 755 "$(BUILD)/$$source" "$$dir/$${name:-$$source}" || exit 1 ;; \
	  esac; \
	done

uninstall:
	@$(INSTALL_ENTRIES) | while read -r source folder name package; do \
	  dir="$(INSTALL_ROOT)/$$folder"; \
	  case "$$source" in \
	    */*) for file in $$source; do rm -f "$$dir/$${name:-$${file##*/}}"; done ;; \
	    *) rm -f "$$dir/$${name:-$$source}" ;; \
	  esac; \
	done
	-rmdir $(DATA_DIR)/songs $(DATA_DIR) 2>/dev/null || true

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
