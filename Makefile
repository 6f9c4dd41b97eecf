# The two commands that do everything on a fresh machine: `make run` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps configure build test bench run clean format

deps:
	bash scripts/install-deps

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

configure: $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: deps
	$(MAKE) build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

bench: deps
	$(MAKE) build
	bash bench/run_all $(BUILD_DIR)

SAMPLE_LIBRARY := $(CURDIR)/samples/library
APP_SETTINGS := $(BUILD_DIR)/src/app/tolvaris_settings.json

run: deps
	$(MAKE) build
	$(BUILD_DIR)/src/cli/tolvaris-cli update "$(SAMPLE_LIBRARY)"
	@test -f "$(APP_SETTINGS)" || printf '{\n  "directory": "%s"\n}\n' "$(SAMPLE_LIBRARY)" > "$(APP_SETTINGS)"
	$(BUILD_DIR)/src/app/tolvaris

format:
	find src tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR)
