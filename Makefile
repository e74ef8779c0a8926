# SPDX-License-Identifier: MIT
# The two commands: `make run` sets up, builds and starts the utility; `make test` sets up, builds
# and runs every test suite. `make package` builds the Debian package into build-package/.
BUILD ?= build
BUILD_WIN ?= build-win
BUILD_ASAN ?= build-asan
# CMAKE_ARGS: more options for CMake, such as -DCMAKE_COMPILE_WARNING_AS_ERROR=ON (CI).
CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS) >/dev/null

.PHONY: setup build test check check-asan run bench format format-check lint package package-test \
    upgrade-test test-release windows test-windows

setup:
	scripts/setup scripts/packages-build.txt

build: setup
	$(CONFIGURE)
	cmake --build $(BUILD) -j2

test:
	scripts/setup scripts/packages-build.txt scripts/packages-test.txt pack/packages.txt
	$(MAKE) build
	cd $(BUILD) && ctest --output-on-failure

# The unit suites alone (CTest label "unit"), without the end-to-end suites (label "e2e").
check:
	scripts/setup scripts/packages-build.txt scripts/packages-test.txt
	$(MAKE) build
	cd $(BUILD) && ctest -L unit --output-on-failure

# The unit suites built with AddressSanitizer and UndefinedBehaviorSanitizer, in build folders of
# their own; any report fails the suite. tst_probe takes every free descriptor away while the
# utility's code runs, and UBSan's vptr check reads an object's memory through a pipe of its own
# first: with no descriptor for it (pipe2 fails with EMFILE) it reports sound objects ("object has
# invalid vptr", "memory cannot be printed"). So that suite is built once more without the vptr
# check, and runs from there only.
SANITIZE = -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
SANITIZE_CONFIGURE = cmake -S . -DCMAKE_BUILD_TYPE=Debug -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE)" \
	$(CMAKE_ARGS)
check-asan:
	scripts/setup scripts/packages-build.txt scripts/packages-test.txt
	$(SANITIZE_CONFIGURE) -B $(BUILD_ASAN) -DCMAKE_CXX_FLAGS="$(SANITIZE)" >/dev/null
	cmake --build $(BUILD_ASAN) -j2 --target unit_suites
	cd $(BUILD_ASAN) && ctest -L unit -E '^tst_probe$$' --output-on-failure
	$(SANITIZE_CONFIGURE) -B $(BUILD_ASAN)-novptr \
		-DCMAKE_CXX_FLAGS="$(SANITIZE) -fno-sanitize=vptr" >/dev/null
	cmake --build $(BUILD_ASAN)-novptr -j2 --target tst_probe
	cd $(BUILD_ASAN)-novptr && ctest -R '^tst_probe$$' --output-on-failure

# Builds only the utility, not the test suites and benchmarks.
run:
	scripts/setup scripts/packages-build.txt pack/packages.txt pack/packages-display.txt
	$(CONFIGURE)
	cmake --build $(BUILD) -j2 --target malvorin
	pack/run $(BUILD)/malvorin

bench:
	scripts/setup scripts/packages-build.txt scripts/packages-test.txt bench/packages.txt
	$(MAKE) build
	bench/run $(BUILD)

package:
	scripts/setup scripts/packages-build.txt packaging/packages.txt
	packaging/make-package build-package

# The Debian release (bookworm or trixie) of package-test and test-release: the machine's own
# unless given, as in make package-test DIST=trixie.
HOST_DIST := $(shell . /etc/os-release && echo $$VERSION_CODENAME)
DIST ?= $(HOST_DIST)

# The package built on release D (bookworm, trixie) in build-package/D: by make package when D is
# the machine's own release, otherwise in a fresh root of D; built again only when a file of the
# project has changed since (its stamp, .built, is older).
build-package/bookworm/.built build-package/trixie/.built: build-package/%/.built: $(wildcard $(shell git ls-files 2>/dev/null))
	scripts/setup tests/package/packages.txt
	if [ "$*" = "$(HOST_DIST)" ]; then \
		$(MAKE) package && mkdir -p build-package/$* && cp build-package/malvorin_*.deb build-package/$*/; \
	else \
		scripts/in-release $* build-package/$* make package; \
	fi
	touch $@

# The package built on release DIST, installed with apt's defaults into a fresh Debian of that
# release booted with systemd, and used there (needs root and Debian's mirror).
package-test: build-package/$(DIST)/.built
	bash tests/package/fresh_root_test.sh build-package $(DIST) build-package/$(DIST)

# A booted Debian 12 with the package and a pack in use, upgraded in place to 13.
upgrade-test: build-package/bookworm/.built build-package/trixie/.built
	bash tests/package/upgrade_test.sh build-package build-package/bookworm build-package/trixie

# make test, then make package, in a fresh minimal Debian of release DIST (debootstrap; needs root
# and Debian's mirror): the package is then package-test's, as long as no file changes.
test-release:
	scripts/setup tests/package/packages.txt
	scripts/in-release $(DIST) build-package/$(DIST) make test package CMAKE_ARGS="$(CMAKE_ARGS)"
	touch build-package/$(DIST)/.built

# Windows: the same sources cross-built with mingw-w64 against a Qt built once from Debian's source
# (kept in the user's cache), laid out in dist/windows; its suites run under Wine.
windows:
	scripts/setup scripts/packages-build.txt scripts/packages-windows.txt
	windows/build $(BUILD_WIN)

test-windows: windows
	scripts/setup scripts/packages-test.txt
	windows/test $(BUILD_WIN)

# Every C++ file of the project, the Windows side and the benchmarks included.
CXX_FILES = $(shell git ls-files '*.cpp' '*.h')

format:
	clang-format -i $(CXX_FILES)

format-check:
	scripts/setup scripts/packages-test.txt
	clang-format --dry-run --Werror $(CXX_FILES)

# Every shell script of the project, found by its first line ("#!/bin/sh", "#!/bin/bash"), and those
# only sourced, by their "# shellcheck shell=" line; .shellcheckrc has shellcheck follow what they
# source.
SHELL_FILES = $(shell git ls-files -z | xargs -0 awk \
	'FNR == 1 && /^[#]!(.*[\/ ])?(ba|da)?sh( |$$)/ { print FILENAME; nextfile } \
	FNR <= 5 && /^[#] shellcheck shell=/ { print FILENAME; nextfile } FNR > 5 { nextfile }')

lint:
	scripts/setup scripts/packages-test.txt
	shellcheck -S warning $(SHELL_FILES)
