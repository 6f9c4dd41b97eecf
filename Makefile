# The two commands that do everything on a fresh machine: `make run` and `make test`.
SHELL := /bin/bash
BUILD_DIR ?= build
CLANG_BUILD_DIR ?= build-clang
ASAN_BUILD_DIR ?= build-asan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# ccache, when installed, makes the second compiler's build cheap on every run.
LAUNCHER := $(if $(shell command -v ccache),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
CLANG_FORMAT ?= clang-format-14
SOURCES = find src tests bench \( -name '*.cpp' -o -name '*.h' \)

.PHONY: deps configure build test test-asan test-load test-cluster format-check clang-build fuzz tidy bench run clean format

deps:
	bash scripts/install-deps

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

configure: $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Formatting, the clang build of the engine and the CLI, then every test.
test: deps
	$(MAKE) format-check
	$(MAKE) build
	$(MAKE) clang-build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)
	@bash scripts/corpus-skips $(BUILD_DIR)
	bash tests/fuzz/run-fuzz $(CLANG_BUILD_DIR) $(FUZZ_TEST_SECONDS)

format-check:
	$(SOURCES) | xargs $(CLANG_FORMAT) --dry-run -Werror

# The engine, the CLI, the server, the benchmarks and the fuzz targets with
# clang (no window, no tests): the second compiler's warnings, at debug speed.
clang-build:
	cmake -S . -B $(CLANG_BUILD_DIR) -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 \
	  -DCMAKE_BUILD_TYPE=Debug -DTOLVARIS_BUILD_APP=OFF -DTOLVARIS_BUILD_TESTS=OFF \
	  -DTOLVARIS_BUILD_FUZZ=ON $(LAUNCHER)
	cmake --build $(CLANG_BUILD_DIR) -j $(JOBS)

# Each fuzz target for FUZZ_SECONDS on every core, seeded from the sample
# library; make test runs each for FUZZ_TEST_SECONDS on one core.
FUZZ_SECONDS ?= 600
FUZZ_TEST_SECONDS ?= 15
fuzz: deps
	$(MAKE) clang-build
	bash tests/fuzz/run-fuzz $(CLANG_BUILD_DIR) $(FUZZ_SECONDS) $(shell nproc)

# Every test under the address and undefined-behaviour sanitizers. Slow; not
# part of make test. Qt WebEngine's own destructor mismatch is switched off in
# the widget tests' main (tests/app/test_main.cpp), nowhere else.
test-asan: deps
	cmake -S . -B $(ASAN_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DTOLVARIS_SANITIZE=address,undefined -DTOLVARIS_BUILD_BENCH=OFF $(LAUNCHER)
	cmake --build $(ASAN_BUILD_DIR) -j $(JOBS)
	cd $(ASAN_BUILD_DIR) && \
	  ASAN_OPTIONS=detect_leaks=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

# The library server under load and attack at full size: 1,000 idle and 100
# dripping connections while 8 clients search, 8 chunked bodies of 128 MB.
# Not part of make test, which runs a short form of the same test.
test-load: deps
	$(MAKE) configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target tolvaris_server_load_tests
	TOLVARIS_LOAD=full $(BUILD_DIR)/tests/server/tolvaris_server_load_tests

# Three server instances behind haproxy (deploy/haproxy.cfg) on loopback: 30 s
# of searches from 16 clients while one instance is killed and restarted and
# a new store is published, then password guessing from one address. Not part
# of make test, which runs a few seconds of it.
CLUSTER_SECONDS ?= 30
test-cluster: deps
	$(MAKE) configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target tolvaris-server tolvaris-cli
	/usr/bin/python3 tests/cluster/cluster_test.py --server $(BUILD_DIR)/src/server/tolvaris-server \
	  --cli $(BUILD_DIR)/src/cli/tolvaris-cli --samples samples/library \
	  --config deploy/haproxy.cfg --seconds $(CLUSTER_SECONDS)

# The checks of .clang-tidy over the engine and the CLI (compile database of the main build).
tidy: build
	run-clang-tidy-14 -quiet -p $(BUILD_DIR) '/src/(model|store|index|search|output|client|server|cli)/'


bench: deps
	$(MAKE) build
	bash bench/run_all $(BUILD_DIR)

# The Debian package of the three programs: $(BUILD_DIR)/tolvaris_<version>_<arch>.deb,
# for `sudo apt install ./$(BUILD_DIR)/tolvaris_*.deb`.
.PHONY: package
package: deps
	$(MAKE) build
	cd $(BUILD_DIR) && cpack -G DEB

# That package installed and run on a clean Debian 12 chroot (root, network, minutes).
.PHONY: package-check
package-check: package
	bash scripts/package-check $(BUILD_DIR)

SAMPLE_LIBRARY := $(CURDIR)/samples/library
APP_SETTINGS := $(BUILD_DIR)/src/app/tolvaris_settings.json

run: deps
	$(MAKE) build
	$(BUILD_DIR)/src/cli/tolvaris-cli update "$(SAMPLE_LIBRARY)"
	@test -f "$(APP_SETTINGS)" || printf '{\n  "directory": "%s"\n}\n' "$(SAMPLE_LIBRARY)" > "$(APP_SETTINGS)"
	$(BUILD_DIR)/src/app/tolvaris

format:
	$(SOURCES) | xargs $(CLANG_FORMAT) -i

clean:
	rm -rf $(BUILD_DIR) $(CLANG_BUILD_DIR) $(ASAN_BUILD_DIR)
