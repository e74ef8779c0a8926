# The two commands: `make run` sets up, builds and starts the utility; `make test` sets up, builds
# and runs every test suite.
BUILD ?= build

.PHONY: setup build test run bench format

setup:
	scripts/setup scripts/packages-build.txt

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j2

test:
	scripts/setup scripts/packages-build.txt scripts/packages-test.txt pack/packages.txt
	$(MAKE) build
	cd $(BUILD) && ctest --output-on-failure

run:
	scripts/setup scripts/packages-build.txt pack/packages.txt
	$(MAKE) build
	pack/run $(BUILD)/malvorin

bench:
	scripts/setup scripts/packages-build.txt scripts/packages-test.txt bench/packages.txt
	$(MAKE) build
	bench/run $(BUILD)

format:
	clang-format -i source/*.cpp source/*.h source/platform/*.cpp source/platform/*.h tests/*.cpp tests/*.h
